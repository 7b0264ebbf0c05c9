import { Show } from "solid-js";
import { Eye, EyeOff, Lock, Trash2 } from "lucide-solid";
import * as Switch from "@kobalte/core/switch";
import type { EnvironmentVariable } from "../gen/commands";
import type { VariableField } from "./editor_draft";
import { NotReadableSecret } from "../ui/NotReadableSecret";
import { UNREADABLE_SECRET_TEXT } from "./environment_texts";

const UNREADABLE_SECRET_TITLE =
  "This keychain holds no value for this secret. Saving keeps it as stored for the keychain that has it; Replace enters a new value.";

export const VARIABLE_GRID = "grid grid-cols-[2rem_minmax(0,1fr)_minmax(0,1.25fr)_11rem_minmax(0,1fr)_2rem] items-center gap-x-1";

const CELL =
  "h-7.5 w-full min-w-0 rounded-md border border-transparent bg-transparent px-2 font-mono text-code text-primary outline-none placeholder:text-muted hover:border-button focus:border-focus";

/** One variable: enabled box, key, value (masked for a secret), the secret switch,
 *  description and delete. Every edit goes through `onChange`. */
export function VariableRow(props: {
  variable: EnvironmentVariable;
  duplicate: boolean;
  revealed: boolean;
  /** The keychain could not give its value: shown as such, never as an empty text to edit. */
  unreadable: boolean;
  lockTitle: string;
  onChange: (field: VariableField, value: string | boolean) => void;
  onToggleReveal: () => void;
  onReplace: () => void;
  onDelete: () => void;
}) {
  const v = () => props.variable;
  return (
    <div
      class={`${VARIABLE_GRID} border-b border-subtle py-1`}
      classList={{ "opacity-50": !v().enabled }}
      data-testid="variable-row"
      data-variable-id={v().id}
    >
      <span class="flex justify-center">
        <input
          type="checkbox"
          class="h-3.5 w-3.5 accent-accent"
          checked={v().enabled}
          aria-label={v().enabled ? "Disable variable" : "Enable variable"}
          title={v().enabled ? "Enabled: click to disable" : "Disabled: requests do not see it"}
          onChange={(e) => props.onChange("enabled", e.currentTarget.checked)}
        />
      </span>
      <input
        class={CELL}
        classList={{ "!text-error": props.duplicate }}
        value={v().key}
        aria-label="Variable name"
        placeholder="VARIABLE_NAME"
        spellcheck={false}
        autocomplete="off"
        readOnly={props.unreadable}
        title={
          props.unreadable
            ? UNREADABLE_SECRET_TITLE
            : props.duplicate
              ? "Another enabled variable has this name"
              : undefined
        }
        data-cell="key"
        onInput={(e) => props.onChange("key", e.currentTarget.value)}
      />
      <span class="flex min-w-0 items-center gap-0.5">
        <Show
          when={!props.unreadable}
          fallback={
            <NotReadableSecret
              text={UNREADABLE_SECRET_TEXT}
              title={UNREADABLE_SECRET_TITLE}
              onReplace={() => props.onReplace()}
              testId="secret-unreadable"
              class="px-2"
            />
          }
        >
          <input
            class={CELL}
            type={v().is_secret && !props.revealed ? "password" : "text"}
            value={v().value}
            aria-label="Value"
            placeholder={v().is_secret ? "secret value" : "value"}
            spellcheck={false}
            autocomplete="off"
            data-cell="value"
            onInput={(e) => props.onChange("value", e.currentTarget.value)}
          />
        </Show>
        <Show when={v().is_secret && !props.unreadable}>
          <button
            class="icon-btn shrink-0"
            aria-label={props.revealed ? "Hide value" : "Show value"}
            title={props.revealed ? "Hide value" : "Show value"}
            onClick={() => props.onToggleReveal()}
          >
            <Show when={props.revealed} fallback={<Eye size={14} />}>
              <EyeOff size={14} />
            </Show>
          </button>
          <span class="flex h-7 w-5 shrink-0 items-center justify-center text-secondary" title={props.lockTitle} data-testid="secret-lock">
            <Lock size={13} />
          </span>
        </Show>
      </span>
      <Switch.Root
        class="switch flex cursor-pointer items-center gap-2 px-1 text-sm text-secondary"
        checked={v().is_secret}
        disabled={props.unreadable}
        onChange={(on) => props.onChange("is_secret", on)}
      >
        <Switch.Input aria-label="Secret" />
        <Switch.Control class="switch-track">
          <Switch.Thumb class="switch-thumb" />
        </Switch.Control>
        <span class="truncate" onClick={() => !props.unreadable && props.onChange("is_secret", !v().is_secret)}>
          {v().is_secret ? "Secret (keychain)" : "Plain"}
        </span>
      </Switch.Root>
      <input
        class={`${CELL} !font-sans`}
        value={v().description}
        aria-label="Description"
        placeholder="Add a description"
        data-cell="description"
        onInput={(e) => props.onChange("description", e.currentTarget.value)}
      />
      <button class="icon-btn" aria-label="Delete variable" title="Delete variable" onClick={() => props.onDelete()}>
        <Trash2 size={14} />
      </button>
    </div>
  );
}
