// The environments section of the side panel: the create form, one row per environment,
// and where secret values are kept.

import { For, Show } from "solid-js";
import { Check, Plus } from "lucide-solid";
import { confirmAction } from "../bridge/plugins";
import { switchEnvironment } from "../workbench/engine_actions";
import { shellState } from "../workbench/shell_store";
import { openEnvironmentEditor } from "./environment_actions";
import { environmentState, setEnvironmentState, shownEnvironment } from "./environment_store";
import { keychainOwnName } from "./environment_texts";
import { NewEnvironmentForm } from "./NewEnvironmentForm";
import type { EnvironmentDetail } from "../gen/commands";

/** The section's header action: shows or hides the create form. */
export function NewEnvironmentButton() {
  return (
    <button
      class="icon-btn !h-6 !w-6"
      aria-label="New Environment"
      title="New Environment"
      aria-expanded={environmentState.createFormOpen}
      onClick={() => setEnvironmentState("createFormOpen", !environmentState.createFormOpen)}
    >
      <Plus size={15} />
    </button>
  );
}

/** Opening another environment while the editor holds unsaved edits asks first. */
async function openRow(id: string): Promise<void> {
  const editorShown = shellState.mainViewMode === "environment";
  const leaving = editorShown && environmentState.editorDirty && shownEnvironment()?.id !== id;
  if (leaving && !(await confirmAction("Unsaved environment", "The open environment has unsaved changes. Discard them?", "Discard"))) return;
  await openEnvironmentEditor(id);
}

export function EnvironmentList() {
  const editedId = () => (shellState.mainViewMode === "environment" ? shownEnvironment()?.id : undefined);
  return (
    <div class="flex flex-col">
      <Show when={environmentState.createFormOpen}>
        <NewEnvironmentForm onClose={() => setEnvironmentState("createFormOpen", false)} />
      </Show>
      <ul class="py-1" data-testid="environment-list">
        <For each={environmentState.environmentDetails}>
          {(env) => <EnvironmentRow env={env} edited={editedId() === env.id} />}
        </For>
      </ul>
      <p class="px-4 py-3 text-sm text-muted">
        Values marked secret are stored in the OS keychain ({keychainOwnName(navigator.userAgent)}); YAML / SQLite only keep a
        $keychain: reference.
      </p>
    </div>
  );
}

function EnvironmentRow(props: { env: EnvironmentDetail; edited: boolean }) {
  return (
    <li
      class="group relative flex items-center"
      classList={{ "bg-tertiary": props.edited }}
      data-testid="environment-row"
      data-env-id={props.env.id}
    >
      <button
        class="flex min-w-0 flex-1 items-center gap-2 py-2 pl-4 pr-10 text-left text-md hover:bg-hover"
        aria-current={props.edited ? "true" : undefined}
        onClick={() => void openRow(props.env.id)}
      >
        <span
          class="h-2.5 w-2.5 shrink-0 rounded-full"
          classList={{ "border border-strong": !props.env.color }}
          style={props.env.color ? { background: props.env.color } : undefined}
        />
        <span class="min-w-0 flex-1 truncate" classList={{ "font-semibold": props.env.is_active }}>
          {props.env.name}
        </span>
        <span class="text-xs text-muted">{props.env.variables.length} vars</span>
      </button>
      <span class="absolute right-3 flex w-5 justify-center">
        <Show
          when={props.env.is_active}
          fallback={
            <button
              class="icon-btn !h-5 !w-5 opacity-0 focus-visible:opacity-100 group-hover:opacity-100"
              title="Set as active environment"
              aria-label={`Set ${props.env.name} as active environment`}
              onClick={() => void switchEnvironment(props.env.id)}
            >
              <Check size={13} />
            </button>
          }
        >
          <span title="Active environment" data-testid="active-mark">
            <Check size={14} class="text-accent" />
          </span>
        </Show>
      </span>
    </li>
  );
}
