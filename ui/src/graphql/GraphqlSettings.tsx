// The Settings sub-tab of a GraphQL tab: where the schema comes from, the subscription
// address and its connection params, and the request's network settings.

import { Show } from "solid-js";
import type { GraphqlSchemaSource } from "../gen/commands";
import type { RequestTabState } from "../workbench/tab_types";
import { openDialog } from "../bridge/plugins";
import { showPickerFailed } from "../ui/picker_failed";
import { CodeEditor } from "../editor/CodeEditor";
import { TemplatedInput } from "../editor/TemplatedInput";
import { NetworkSection } from "../request/NetworkSection";
import { setActiveGraphqlField } from "../workbench/tab_actions";

const SOURCES: [GraphqlSchemaSource, string][] = [
  ["introspection", "Introspection query sent to the endpoint"],
  ["sdl_file", "SDL file (for servers with introspection turned off)"],
];

/** Asks for one schema file; the chosen path becomes the tab's SDL source. A dialog that
 *  cannot open says so in a toast. */
async function chooseSchemaFile(): Promise<void> {
  let chosen: string | string[] | null;
  try {
    chosen = await openDialog({
      directory: false,
      multiple: false,
      filters: [{ name: "GraphQL schema", extensions: ["graphql", "graphqls", "gql", "sdl"] }],
    });
  } catch (error) {
    showPickerFailed(error);
    return;
  }
  const path = Array.isArray(chosen) ? chosen[0] : chosen;
  if (!path) return;
  setActiveGraphqlField("schema_file", path);
  setActiveGraphqlField("schema_source", "sdl_file");
}

export function GraphqlSettings(props: { tab: RequestTabState }) {
  const gql = () => props.tab.graphql;
  const code = (text: string) => <code class="font-mono">{text}</code>;
  return (
    <div class="space-y-5 text-md" data-testid="gql-settings">
      <fieldset class="space-y-1.5">
        <legend class="mb-1.5 text-sm font-semibold">Schema</legend>
        {SOURCES.map(([value, label]) => (
          <label class="flex items-center gap-2 text-sm">
            <input
              type="radio"
              name={`gql-schema-source-${props.tab.id}`}
              checked={gql().schema_source === value}
              onChange={() => setActiveGraphqlField("schema_source", value)}
              data-testid={`gql-source-${value}`}
            />
            {label}
          </label>
        ))}
        <Show when={gql().schema_source === "sdl_file"}>
          <div class="flex items-center gap-2 pt-1">
            <input
              class="field !h-8 min-w-0 flex-1 font-mono text-code"
              placeholder="C:\path\to\schema.graphql"
              aria-label="Schema file"
              value={gql().schema_file}
              onInput={(e) => setActiveGraphqlField("schema_file", e.currentTarget.value)}
              data-testid="gql-schema-file"
            />
            <button class="btn btn-sm" onClick={() => void chooseSchemaFile()}>
              Choose…
            </button>
          </div>
        </Show>
      </fieldset>
      <div class="space-y-2">
        <div class="text-sm font-semibold">Subscriptions</div>
        <p class="text-sm text-secondary">
          Subscriptions run over WebSocket ({code("graphql-transport-ws")}, or the legacy {code("graphql-ws")}). Leave the URL empty to use the
          endpoint with {code("ws(s)://")}.
        </p>
        <TemplatedInput
          variant="url"
          ariaLabel="Subscription URL"
          testId="gql-subscription-url"
          placeholder="wss://example.com/graphql (optional)"
          value={gql().subscription_url}
          onChange={(v) => setActiveGraphqlField("subscription_url", v)}
        />
        <p class="text-sm text-secondary">Connection params: the {code("connection_init")} payload (JSON), where many servers expect auth.</p>
        <Show when={props.tab.id} keyed>
          {(_id) => (
            <CodeEditor
              class="h-32"
              value={gql().connection_params}
              onChange={(v) => setActiveGraphqlField("connection_params", v)}
              language="json"
              ariaLabel="Connection params"
              placeholder={'{"authorization": "Bearer {{token}}"}'}
              toggles={{
                disabled: gql().disabled_connection_paths ?? [],
                onChange: (paths) => setActiveGraphqlField("disabled_connection_paths", paths),
              }}
            />
          )}
        </Show>
      </div>
      <div>
        <div class="mb-1.5 text-sm font-semibold">Network</div>
        <NetworkSection tab={props.tab} />
      </div>
    </div>
  );
}
