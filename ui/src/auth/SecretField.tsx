// A password, token, key or secret. A saved secret is a keychain reference: it shows as a
// pill, its value only on request; "Change" clears it for a new value. A reference to a
// secret of another owner is not read here: it shows as such, with Replace and no Show.
// Any other value is edited masked (password input with an eye), as {{variables}} text, or
// as a PEM text area.

import { Eye, EyeOff, Lock } from "lucide-solid";
import { createEffect, createSignal, Match, on, Show, Switch } from "solid-js";
import { TemplatedInput } from "../editor/TemplatedInput";
import { NotReadableSecret, OTHER_OWNER_SECRET_TEXT, OTHER_OWNER_SECRET_TITLE } from "../ui/NotReadableSecret";
import { revealAuthSecret } from "../workbench/auth_actions";
import type { RequestTabState } from "../workbench/tab_types";
import { isKeychainReference } from "./auth_rules";

export type SecretFieldKind = "password" | "templated" | "textarea";

export interface SecretFieldProps {
  value: string;
  onChange: (value: string) => void;
  kind: SecretFieldKind;
  ariaLabel: string;
  placeholder?: string;
  readOnly?: boolean;
  /** The templated field's chain button (Bearer token, API key value). */
  chainButton?: boolean;
  /** The reference is not read here (another owner's secret, an entry not in the keychain,
   *  an id two files hold): it is neither read nor sent, and only a new value of its own
   *  can take its place. */
  otherOwner?: boolean;
  /** Why it is not read here, in the engine's words. */
  notReadableTitle?: string;
  /** The request tab whose field this is: its own entry is the one revealed. */
  revealTab?: RequestTabState;
}

export function SecretField(props: SecretFieldProps) {
  const [revealed, setRevealed] = createSignal<string | null>(null);
  const [plain, setPlain] = createSignal(false);
  // A shown secret belongs to the reference it was read for.
  createEffect(on(() => props.value, () => setRevealed(null), { defer: true }));

  const toggleReveal = async () => {
    if (revealed() !== null) {
      setRevealed(null);
      return;
    }
    const reference = props.value;
    const secret = await revealAuthSecret(reference, props.revealTab ?? null);
    // The value may have changed while the keychain answered.
    if (secret !== null && props.value === reference) setRevealed(secret);
  };
  const change = () => {
    setRevealed(null);
    props.onChange("");
  };

  return (
    <Switch>
      <Match when={props.otherOwner && isKeychainReference(props.value)}>
        <NotReadableSecret
          text={OTHER_OWNER_SECRET_TEXT}
          title={props.notReadableTitle ?? OTHER_OWNER_SECRET_TITLE}
          onReplace={props.readOnly ? undefined : change}
          testId="secret-other-owner"
        />
      </Match>
      <Match when={isKeychainReference(props.value)}>
        <div class="flex min-w-0 flex-wrap items-center gap-2" data-testid="secret-field">
          <span class="pill pill-teal" title={props.value} data-testid="keychain-pill">
            <Lock size={12} aria-hidden="true" /> Stored in OS keychain
          </span>
          <Show when={revealed() !== null}>
            <code
              class="max-w-80 truncate rounded-md border border-subtle bg-panel px-2 py-0.5 font-mono text-code select-all"
              title={revealed()!}
              data-testid="revealed-secret"
            >
              {revealed()}
            </code>
          </Show>
          <button type="button" class="btn btn-sm" onClick={() => void toggleReveal()}>
            <Show when={revealed() !== null} fallback={<><Eye size={14} aria-hidden="true" /> Show</>}>
              <EyeOff size={14} aria-hidden="true" /> Hide
            </Show>
          </button>
          <Show when={!props.readOnly}>
            <button type="button" class="btn btn-sm" title="Clear and type a new value" onClick={change}>
              Change
            </button>
          </Show>
        </div>
      </Match>
      <Match when={props.kind === "textarea"}>
        <textarea
          class="field !h-28 w-full resize-y py-2 font-mono text-code"
          aria-label={props.ariaLabel}
          placeholder={props.placeholder}
          spellcheck={false}
          autocomplete="off"
          readOnly={props.readOnly}
          value={props.value}
          onInput={(e) => props.onChange(e.currentTarget.value)}
        />
      </Match>
      <Match when={props.kind === "templated"}>
        <TemplatedInput
          variant="url"
          value={props.value}
          onChange={props.onChange}
          ariaLabel={props.ariaLabel}
          placeholder={props.placeholder}
          readOnly={props.readOnly}
          chainButton={props.chainButton}
        />
      </Match>
      <Match when={props.kind === "password"}>
        <div class="relative flex min-w-0 flex-1 items-center">
          <input
            type={plain() ? "text" : "password"}
            class="field w-full pr-10 text-md"
            aria-label={props.ariaLabel}
            placeholder={props.placeholder}
            spellcheck={false}
            autocomplete="off"
            readOnly={props.readOnly}
            value={props.value}
            onInput={(e) => props.onChange(e.currentTarget.value)}
          />
          <button
            type="button"
            class="icon-btn absolute right-1"
            title={plain() ? "Hide" : "Show"}
            aria-label={plain() ? "Hide" : "Show"}
            onClick={() => setPlain(!plain())}
          >
            <Show when={plain()} fallback={<Eye size={14} aria-hidden="true" />}>
              <EyeOff size={14} aria-hidden="true" />
            </Show>
          </button>
        </div>
      </Match>
    </Switch>
  );
}
