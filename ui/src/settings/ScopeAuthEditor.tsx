// The auth editor of a collection or folder, bound to the settings view's copy.

import { For, Show } from "solid-js";
import type { AuthConfig, AuthType } from "../gen/commands";
import type { EffectiveAuth } from "../collections/lookups";
import { AUTH_TYPE_LABELS } from "../workbench/tab_defaults";

export interface ScopeAuthEditorProps {
  auth: AuthConfig;
  onType: (type: AuthType) => void;
  onField: (section: string, field: string, value: unknown) => void;
  allowInherit: boolean;
  inherited: EffectiveAuth | null;
  oauthLabel: string;
}

export function ScopeAuthEditor(props: ScopeAuthEditorProps) {
  const types = () => (Object.keys(AUTH_TYPE_LABELS) as AuthType[]).filter((t) => props.allowInherit || t !== "inherit");
  return (
    <div class="space-y-3" data-testid="scope-auth-editor">
      <div class="grid grid-cols-[150px_minmax(0,1fr)] items-center gap-3">
        <label class="text-md text-secondary" for="scope-auth-type">
          Auth type
        </label>
        <select
          id="scope-auth-type"
          aria-label="Auth type"
          class="field !h-8 w-64 text-md"
          value={props.auth.type}
          onChange={(e) => props.onType(e.currentTarget.value as AuthType)}
        >
          <For each={types()}>{(id) => <option value={id}>{AUTH_TYPE_LABELS[id]}</option>}</For>
        </select>
      </div>
      <Show when={props.auth.type === "inherit" && props.inherited}>
        {(inherited) => (
          <p class="text-md text-secondary">
            Uses {AUTH_TYPE_LABELS[inherited().auth.type ?? "none"]} from <b class="text-primary">{inherited().source}</b>.
          </p>
        )}
      </Show>
    </div>
  );
}
