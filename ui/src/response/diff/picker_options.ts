// What the compare pickers offer and which pair they preselect.

import type { DiffSource, EnvironmentDetail, HistoryEntryRecord, HttpExecutionResult, RequestTabState } from "../../gen/commands";
import { historyCompareLabel } from "../../history/history_texts";
import { formatDuration } from "../../lib/format";

export interface PickerOption {
  value: string;
  label: string;
  source: DiffSource;
  /** "{method} {url}": two options of the same request share it. */
  requestText: string;
  group: "tabs" | "history";
}


export function tabOption(tab: Pick<RequestTabState, "name">, result: HttpExecutionResult): PickerOption {
  return {
    value: `exec:${result.execution_id}`,
    label: `${tab.name} · ${result.status_code} · ${formatDuration(result.timing.total_us)}`,
    source: { kind: "execution", execution_id: result.execution_id, label: tab.name },
    requestText: `${result.method} ${result.final_url}`,
    group: "tabs",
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
  };
}

/** A: the tab's own response, else the first option. B: the second history option of
 *  the same request (the first when there is only one), else the first other option. */
export function defaultPair(options: readonly PickerOption[], ownValue: string | null): { a: string | null; b: string | null } {
  const a = options.find((o) => o.value === ownValue) ?? options[0];
  if (!a) return { a: null, b: null };
  const same = options.filter((o) => o.group === "history" && o.requestText === a.requestText);
  const match = same.length > 1 ? same[1] : same[0];
  const b = match && match.value !== a.value ? match : options.find((o) => o.value !== a.value);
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
