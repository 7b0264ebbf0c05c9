import { createSignal, lazy, Match, Show, Suspense, Switch } from "solid-js";
import type { HttpExecutionResult } from "../gen/commands";
import { formatBytes } from "../lib/format";
import { isTabSaved } from "../workbench/tab_actions";
import { unavailableText } from "../workbench/unavailable";
import { parsedBody } from "./body_parse";
import { CodeEditor } from "../editor/CodeEditor";

function previewLanguage(result: HttpExecutionResult): string {
  if (result.body_is_json) return "json";
  const type = result.content_type.toLowerCase();
  if (type.includes("html")) return "html";
  if (type.includes("xml")) return "xml";
  if (type.includes("javascript")) return "javascript";
  if (type.includes("yaml")) return "yaml";
  return "text";
}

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
                <JsonTreeView value={parsed()!.value} />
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
            <div class="flex h-full min-h-0 flex-col gap-1.5">
              <Show when={props.result.body_preview_truncated}>
                <p class="shrink-0 text-xs text-muted" data-testid="body-view-note">
                  {unavailableText("The full body view")} Showing the first 256 KB of {formatBytes(props.result.body_size_bytes)}.
                </p>
              </Show>
              <CodeEditor
                class="min-h-0 flex-1"
                testId="body-preview"
                ariaLabel="Response body"
                value={props.result.body_preview}
                language={previewLanguage(props.result)}
                readOnly
                templates={false}
              />
            </div>
          </Match>
        </Switch>
      </div>
    </div>
  );
}
