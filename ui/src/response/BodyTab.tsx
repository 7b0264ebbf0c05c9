import { createSignal, lazy, Match, Show, Suspense, Switch } from "solid-js";
import type { HttpExecutionResult } from "../gen/commands";
import { formatBytes } from "../lib/format";
import { isTabSaved } from "../workbench/tab_actions";
import { parsedBody } from "./body_parse";
import { ResponseBodyView } from "./large_body/ResponseBodyView";
import { TreeChainActions } from "./TreeChainActions";
import { requestIdOf } from "../workbench/tab_identity";
import { tabsState } from "../workbench/tabs_store";

/** The saved request the tab shows (its own id for a tab that is gone). */
const requestIdOfTab = (tabId: string) => requestIdOf(tabsState.tabs.find((t) => t.id === tabId) ?? { id: tabId });

// The tree and its list virtualiser load when the tree is first shown.
const JsonTreeView = lazy(() => import("./JsonTreeView").then((m) => ({ default: m.JsonTreeView })));

/** The body: Pretty (the preview the result carries) or Tree for a complete JSON body. */
export function BodyTab(props: { tabId: string; result: HttpExecutionResult }) {
  const [mode, setMode] = createSignal<"pretty" | "tree">("pretty");
  const parsed = () => parsedBody(props.result);
  const showTree = () => mode() === "tree" && parsed() !== undefined && !props.result.body_is_binary;
  return (
    <div class="flex h-full min-h-0 flex-col gap-2">
      <Show when={parsed() && !props.result.body_is_binary}>
        <div class="flex shrink-0 items-center gap-3">
          <div class="inline-flex rounded-lg border border-button p-0.5 text-sm" role="radiogroup" aria-label="Body view">
            <button role="radio" aria-checked={mode() === "pretty"} class="rounded-md px-2.5 py-0.5" classList={{ "bg-tertiary font-semibold": mode() === "pretty" }} onClick={() => setMode("pretty")}>
              Pretty
            </button>
            <button role="radio" aria-checked={mode() === "tree"} class="rounded-md px-2.5 py-0.5" classList={{ "bg-tertiary font-semibold": mode() === "tree" }} onClick={() => setMode("tree")} data-testid="tree-mode">
              Tree
            </button>
          </div>
          <span class="truncate text-sm text-muted">
            {isTabSaved(props.tabId)
              ? "Tree: hover a value to chain it into another request."
              : "Save this request to a collection to chain its values into other requests."}
          </span>
        </div>
      </Show>
      <div class="min-h-0 flex-1">
        <Switch>
          <Match when={showTree()}>
            <div class="h-full rounded-xl border border-subtle py-1">
              <Suspense>
                <JsonTreeView
                  value={parsed()!.value}
                  actions={isTabSaved(props.tabId) ? (row) => <TreeChainActions tabId={props.tabId} requestId={requestIdOfTab(props.tabId)} row={row} /> : undefined}
                />
              </Suspense>
            </div>
          </Match>
          <Match when={props.result.body_is_binary}>
            <p class="text-md text-secondary">
              Binary response ({formatBytes(props.result.body_size_bytes)}, {props.result.content_type || "unknown type"}). Open{" "}
              <b>Raw Wire → Hex + ASCII</b> to inspect the bytes.
            </p>
          </Match>
          <Match when={props.result.body_size_bytes === 0}>
            <p class="text-md text-secondary">Empty response body</p>
          </Match>
          <Match when={true}>
            <Show keyed when={props.result.execution_id}>
              {(executionId) => <BodyOrFallback executionId={executionId} result={props.result} />}
            </Show>
          </Match>
        </Switch>
      </div>
    </div>
  );
}

/** The large body view of the execution; when it cannot be opened, the preview the result
 *  carries, under a note with the engine's message. */
function BodyOrFallback(props: { executionId: string; result: HttpExecutionResult }) {
  const [failure, setFailure] = createSignal<string | null>(null);
  return (
    <Show when={failure()} fallback={<ResponseBodyView executionId={props.executionId} onOpenFailed={setFailure} />}>
      {(message) => (
        <div class="flex h-full min-h-0 flex-col gap-1.5">
          <p class="shrink-0 text-xs text-muted" data-testid="body-view-note">
            {message()}
            {props.result.body_preview_truncated ? ` Showing the first 256 KB of ${formatBytes(props.result.body_size_bytes)}.` : ""}
          </p>
          <pre class="min-h-0 flex-1 overflow-auto whitespace-pre-wrap break-all rounded-xl border border-subtle bg-panel p-3 font-mono text-code" data-testid="body-preview">
            {props.result.body_preview}
          </pre>
        </div>
      )}
    </Show>
  );
}
