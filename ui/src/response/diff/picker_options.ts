// What the compare pickers offer and which pair they preselect.

import type { DiffSource, EnvironmentDetail, HistoryEntryRecord, HttpExecutionResult } from "../../gen/commands";
import type { RequestTabState } from "../../workbench/tab_types";
import { historyCompareLabel } from "../../history/history_texts";
import { formatDuration } from "../../lib/format";

export interface PickerOption {
  value: string;
  label: string;
  source: DiffSource;
  /** "{method} {url}": two options of the same request share it. */
  requestText: string;
  group: "tabs" | "history";
  status: number;
  /** When a tab's send started, or when a history entry was recorded (milliseconds since
   *  the epoch; NaN when the text does not read). */
  at: number;
}


export function tabOption(tab: Pick<RequestTabState, "name">, result: HttpExecutionResult): PickerOption {
  return {
    value: `exec:${result.execution_id}`,
    label: `${tab.name} · ${result.status_code} · ${formatDuration(result.timing.total_us)}`,
    source: { kind: "execution", execution_id: result.execution_id, label: tab.name },
    requestText: `${result.method} ${result.final_url}`,
    group: "tabs",
    status: result.status_code,
    at: Date.parse(result.started_at),
  };
}

export function historyOption(entry: HistoryEntryRecord): PickerOption {
  const label = historyCompareLabel(entry);
  return {
    value: `hist:${entry.id}`,
    label,
    source: { kind: "history", entry_id: entry.id, label },
    requestText: `${entry.method} ${entry.url}`,
    group: "history",
    status: entry.status_code,
    at: Date.parse(entry.created_at),
  };
}

/** The history entry that holds the same response as `a`: `a` itself, or for a tab's
 *  response the entry its send recorded (the earliest of that request and status recorded
 *  since the send started; the list runs newest first). */
function entryOf(options: readonly PickerOption[], a: PickerOption): PickerOption | undefined {
  if (a.group === "history") return a;
  return options.filter((o) => o.group === "history" && o.requestText === a.requestText && o.status === a.status && o.at >= a.at).at(-1);
}

/** A: the tab's own response, else the first option. B: another response of the same
 *  request from the history, the one before A's: the newest entry of the request that is
 *  not A's own (when A's own is listed; otherwise the second entry of the request, or the
 *  only one), else the first option that is not A's response. The two never show the
 *  same response: a tab's response and the entry its send recorded are one response. */
export function defaultPair(options: readonly PickerOption[], ownValue: string | null): { a: string | null; b: string | null } {
  const a = options.find((o) => o.value === ownValue) ?? options[0];
  if (!a) return { a: null, b: null };
  const own = entryOf(options, a);
  const same = options.filter((o) => o.group === "history" && o.requestText === a.requestText);
  const match = own ? same.find((o) => o !== own) : same.length > 1 ? same[1] : same[0];
  const b = match ?? options.find((o) => o !== a && o !== own);
  return { a: a.value, b: b?.value ?? null };
}

/** A: the first environment named like staging, else the active one, else the first.
 *  B: the first named like production other than A, else the first other than A. */
export function defaultEnvironments(list: readonly Pick<EnvironmentDetail, "id" | "name" | "is_active">[]): { a: string | null; b: string | null } {
  const named = (part: string, except?: string) => list.find((e) => e.id !== except && e.name.toLowerCase().includes(part));
  const a = named("stag") ?? list.find((e) => e.is_active) ?? list[0];
  if (!a) return { a: null, b: null };
  const b = named("prod", a.id) ?? list.find((e) => e.id !== a.id);
  return { a: a.id, b: b?.id ?? null };
}
