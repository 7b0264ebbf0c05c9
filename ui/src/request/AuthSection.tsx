import { For } from "solid-js";
import type { AuthType, RequestTabState } from "../gen/commands";
import { AUTH_TYPE_LABELS } from "../workbench/tab_defaults";
import { setActiveTabAuthType } from "../workbench/tab_actions";

/** The scheme choice; each scheme's own fields belong to the auth editor. */
export function AuthSection(props: { tab: RequestTabState }) {
  return (
    <div class="flex items-center gap-3">
      <label class="text-md text-secondary" for={`auth-type-${props.tab.id}`}>
        Type
      </label>
      <select
        id={`auth-type-${props.tab.id}`}
        class="field w-64 text-md"
        value={props.tab.auth.type}
        onChange={(e) => setActiveTabAuthType(e.currentTarget.value as AuthType)}
      >
        <For each={Object.entries(AUTH_TYPE_LABELS)}>{([id, label]) => <option value={id}>{label}</option>}</For>
      </select>
    </div>
  );
}
