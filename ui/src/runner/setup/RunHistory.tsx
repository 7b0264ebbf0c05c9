// "Run history": the stored runs of this collection (or of all), newest first; a click
// opens one, a hover shows its delete button, "Clear history" asks first. A run that has
// finished while its record waits for the database is listed at once, with the engine's
// word for it, and as stored once the record is written.

import { createSignal, For, onCleanup, Show } from "solid-js";
import { Clock, History, Trash2 } from "lucide-solid";
import type { DataRunListItem } from "../../gen/commands";
import { confirmAction } from "../../bridge/plugins";
import { durationText, listedRuns, plural, relativeTime, statusDot, unstoredNote } from "../runner_derive";
import { clearRunHistory, deleteStoredRun, openStoredRun, runnerState, setHistoryScope } from "../runner_store";
import { CARD, LINK_BUTTON, STATUS_DOT_COLOURS } from "../runner_classes";

const CHIP = "rounded-full border px-2 py-0.5 text-xs";

export function historyCounts(item: DataRunListItem): { text: string; tests: string | null; testsFailed: boolean } {
  const total = item.tests_passed + item.tests_failed;
  return {
    text: `${plural(item.rows_done, "iteration")} · ${plural(item.requests_sent, "request")}`,
    tests: total > 0 ? `${item.tests_passed}/${total} tests` : null,
    testsFailed: item.tests_failed > 0,
  };
}

export function RunHistory() {
  const [now, setNow] = createSignal(Date.now());
  const timer = setInterval(() => setNow(Date.now()), 30_000);
  onCleanup(() => clearInterval(timer));
  const clear = async () => {
    const message = runnerState.historyAll ? "Delete every saved run?" : "Delete the saved runs of this collection?";
    if (await confirmAction("Clear run history", message, "Clear")) await clearRunHistory();
  };
  const listed = () => listedRuns(runnerState.history, runnerState.unstored, runnerState.historyAll ? null : runnerState.collectionId || null);
  const chip = (active: boolean) => `${CHIP} ${active ? "border-accent bg-accent text-white" : "border-subtle text-secondary hover:bg-hover"}`;
  return (
    <section aria-label="Run history" class={`${CARD} flex min-h-0 flex-col`} data-testid="run-history">
      <header class="flex items-center gap-2 border-b border-subtle px-3 py-2">
        <History size={15} class="text-secondary" />
        <h2 class="text-md font-semibold text-primary">Run history</h2>
        <span class="ml-auto flex gap-1">
          <button class={chip(!runnerState.historyAll)} aria-pressed={!runnerState.historyAll} onClick={() => setHistoryScope(false)}>
            This collection
          </button>
          <button class={chip(runnerState.historyAll)} aria-pressed={runnerState.historyAll} onClick={() => setHistoryScope(true)}>
            All
          </button>
        </span>
      </header>
      <Show when={listed().length > 0} fallback={<p class="p-3 text-sm text-secondary">No runs yet. Finished runs are saved here.</p>}>
        <ul class="max-h-96 overflow-auto">
          <For each={listed()}>
            {(item) => {
              const counts = () => historyCounts(item);
              const note = () => unstoredNote(runnerState.unstored, runnerState.history, item.run_id);
              return (
                <li
                  class="group flex cursor-pointer items-start gap-2 border-b border-subtle px-3 py-2 hover:bg-hover"
                  classList={{ "bg-tertiary": runnerState.run?.runId === item.run_id }}
                  data-testid="run-history-entry"
                  data-status={statusDot(item)}
                  data-record={note() === null ? "stored" : "unstored"}
                  onClick={() => void openStoredRun(item.run_id)}
                >
                  <span
                    class="mt-1.5 size-2 shrink-0 rounded-full"
                    data-testid="run-status-dot"
                    style={{ background: STATUS_DOT_COLOURS[statusDot(item)] }}
                  />
                  <span class="flex min-w-0 flex-1 flex-col">
                    <span class="flex items-baseline gap-2">
                      <span class="min-w-0 flex-1 truncate text-md text-primary">{item.scope_label}</span>
                      <span class="shrink-0 text-xs text-muted">{relativeTime(item.started_at, now())}</span>
                    </span>
                    <span class="text-xs text-secondary">
                      {counts().text}
                      <Show when={counts().tests}>
                        {" · "}
                        <span classList={{ "text-error": counts().testsFailed }}>{counts().tests}</span>
                      </Show>
                      {` · ${durationText(item.duration_ms)}`}
                    </span>
                    <span class="truncate text-xs text-muted">{[item.environment_name, item.dataset_source].filter(Boolean).join(" · ")}</span>
                    <Show when={note()}>
                      <span class="mt-0.5 flex items-start gap-1 text-xs text-[var(--badge-yellow-text)]" data-testid="run-history-unstored">
                        <Clock size={12} class="mt-0.5 shrink-0" />
                        <span>{note()}</span>
                      </span>
                    </Show>
                  </span>
                  <button
                    class="icon-btn invisible group-hover:visible"
                    classList={{ hidden: note() !== null }}
                    aria-label="Delete this run"
                    title="Delete this run"
                    onClick={(e) => {
                      e.stopPropagation();
                      void deleteStoredRun(item.run_id);
                    }}
                  >
                    <Trash2 size={13} />
                  </button>
                </li>
              );
            }}
          </For>
        </ul>
      </Show>
      <div class="px-3 py-2 text-sm">
        <button class={LINK_BUTTON} onClick={() => void clear()} data-testid="run-history-clear">
          Clear history
        </button>
      </div>
    </section>
  );
}
