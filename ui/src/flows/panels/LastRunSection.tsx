// What a node did in the run on display: its state, detail and error, the iteration
// chips of a node inside a For Each, and its output in a read-only JSON editor.

import { createEffect, createSignal, For, on, onCleanup, Show } from "solid-js";
import { CodeEditor } from "../../editor/CodeEditor";
import { copyThroughPage } from "../../bridge/plugins";
import { Pill } from "../../ui/Pill";
import type { BadgeColour } from "../../workbench/pills";
import { flowRunState } from "../flow_run_store";
import { nodeRunLine } from "./panel_texts";

/** Runs `task` once the page is idle; answers the function that calls it off. No deadline:
 *  a page kept busy by a run's events makes the editor once they let up, since making it
 *  earlier lays out, inside the editor's first read of the page's selection, every card
 *  change the coming frame would lay out anyway. */
function whenIdle(task: () => void): () => void {
  if (typeof requestIdleCallback === "function") {
    const handle = requestIdleCallback(task);
    return () => cancelIdleCallback(handle);
  }
  const timer = setTimeout(task, 0);
  return () => clearTimeout(timer);
}

const STATE_COLOURS: Record<string, BadgeColour> = { running: "blue", success: "lime", failed: "rose", skipped: "neutral", idle: "neutral" };

export function LastRunSection(props: { nodeId: string }) {
  const record = () => flowRunState.nodeRuns[props.nodeId];
  /** The iteration picked (its index in the records), or null for the latest. */
  const [picked, setPicked] = createSignal<number | null>(null);
  createEffect(on([() => props.nodeId, () => flowRunState.shownRunId], () => setPicked(null)));
  const shown = () => {
    const r = record();
    if (!r) return null;
    const at = picked();
    const it = at !== null ? r.iterations[at] : undefined;
    if (!it) return { state: r.state, detail: r.detail, output: r.output, error: r.error, durationMs: r.durationMs, port: r.port, truncated: r.outputTruncated };
    return { state: it.state, detail: it.detail, output: it.output, error: it.error, durationMs: null, port: null, truncated: false };
  };
  const editorKey = () => {
    const s = shown();
    if (!s || s.output === null) return null;
    return `${props.nodeId}|${flowRunState.shownRunId}|${picked()}|${s.output.length}`;
  };
  // While a run goes on, the output's editor is made once the page is next idle: made inside
  // the frame that shows the record, the editor's first read of the page would lay out every
  // card the frame changed before the frame itself does, and made in the task right after it,
  // its making and first measure hold back the frames that follow the run on the canvas.
  const [editorFor, setEditorFor] = createSignal<string | null>(null);
  createEffect(
    on(editorKey, (key) => {
      if (key === null || flowRunState.runState !== "running") {
        setEditorFor(key);
        return;
      }
      onCleanup(whenIdle(() => setEditorFor(key)));
    }),
  );
  return (
    <section class="flex flex-col gap-2" data-testid="flow-last-run">
      <div class="flex items-center justify-between">
        <h4 class="text-xs font-semibold uppercase tracking-wider text-secondary">Last run</h4>
        <Show when={shown()?.output != null}>
          <button class="text-xs text-accent hover:underline" onClick={() => void copyThroughPage(shown()?.output ?? "").catch(() => {})}>
            Copy
          </button>
        </Show>
      </div>
      <Show when={shown()} fallback={<p class="text-sm text-muted">Not run yet. Click Run Flow.</p>}>
        {(s) => (
          <>
            <p class="flex min-w-0 flex-wrap items-center gap-1.5 text-xs text-secondary" data-testid="flow-last-run-line">
              <Pill colour={STATE_COLOURS[s().state] ?? "neutral"} testId="flow-last-run-state">
                {s().state.toUpperCase()}
              </Pill>
              <span class="min-w-0 break-words">{nodeRunLine(s())}</span>
            </p>
            <Show when={(record()?.iterations.length ?? 0) > 0}>
              <div class="flex flex-wrap gap-1" role="group" aria-label="Iterations" data-testid="flow-iterations">
                <button class="pill cursor-pointer" classList={{ "pill-blue": picked() === null, "pill-neutral": picked() !== null }} onClick={() => setPicked(null)}>
                  Last
                </button>
                <For each={record()?.iterations ?? []}>
                  {(it, i) => (
                    <button
                      class="pill cursor-pointer"
                      classList={{ "pill-blue": picked() === i(), "pill-rose": picked() !== i() && it.state === "failed", "pill-neutral": picked() !== i() && it.state !== "failed" }}
                      onClick={() => setPicked(i())}
                    >
                      {`#${it.iteration + 1}`}
                    </button>
                  )}
                </For>
              </div>
            </Show>
            <Show when={s().error}>
              <p class="select-text break-words text-xs text-error" data-testid="flow-last-run-error">
                {s().error}
              </p>
            </Show>
            <Show when={editorFor()} keyed>
              {(_key) => <CodeEditor value={shown()?.output ?? ""} language="json" readOnly ariaLabel="Node output" class="h-[220px]" testId="flow-node-output" />}
            </Show>
            <Show when={s().truncated}>
              <p class="text-xs text-muted">The output was cut at 64 KB for display; templates use the full value.</p>
            </Show>
          </>
        )}
      </Show>
    </section>
  );
}
