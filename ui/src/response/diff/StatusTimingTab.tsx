// Both sides' status, request and body facts side by side, then the timing phases with
// bars on one scale and B's difference from A.

import { For, Show } from "solid-js";
import type { DiffSideSummary, ResponseDiffReport } from "../../gen/commands";
import { formatBytes, formatDuration } from "../../lib/format";
import { statusText, timeDifference, type TimeTone } from "./diff_texts";

interface FactRow {
  name: string;
  value: (s: DiffSideSummary) => string;
  /** Highlighted when A and B differ. */
  compare: boolean;
}

const FACTS: FactRow[] = [
  { name: "Status", value: statusText, compare: true },
  { name: "Method", value: (s) => s.method, compare: true },
  { name: "URL", value: (s) => s.url, compare: true },
  { name: "Environment", value: (s) => s.environment_name ?? "—", compare: true },
  { name: "HTTP version", value: (s) => s.http_version || "—", compare: true },
  { name: "Content-Type", value: (s) => s.content_type || "—", compare: true },
  { name: "Body size", value: (s) => formatBytes(s.body_size_bytes), compare: true },
  {
    name: "Source",
    value: (s) => (s.source_kind === "history" ? "History entry" : s.source_kind === "proxy" ? "Captured exchange" : "Response"),
    compare: false,
  },
  { name: "Started", value: (s) => s.started_at, compare: false },
];

export const TONE_CLASS: Record<TimeTone, string> = {
  muted: "text-muted",
  slower: "text-[var(--badge-rose-text)]",
  faster: "text-[var(--badge-lime-text)]",
};

export const HISTORY_TIMING_NOTE = "History entries only record the total time.";

export function StatusTimingTab(props: { report: ResponseDiffReport }) {
  const r = () => props.report;
  const largest = () => Math.max(1, ...r().timing.flatMap((t) => [t.left_us ?? 0, t.right_us ?? 0]));
  const width = (us: number | null) => `${Math.max(1, ((us ?? 0) / largest()) * 100)}%`;
  const bar = (us: number | null, colour: string) => (
    <div class="flex items-center gap-2">
      <span class="w-20 shrink-0 text-right font-mono">{us === null ? "—" : formatDuration(us)}</span>
      <Show when={us !== null}>
        <span class="h-1.5 rounded-full" style={{ width: width(us), background: colour, "max-width": "calc(100% - 5.5rem)" }} />
      </Show>
    </div>
  );
  return (
    <div class="min-h-0 flex-1 space-y-4 overflow-auto" data-testid="diff-status">
      <table class="w-full table-fixed border-collapse text-sm">
        <thead class="text-left text-secondary">
          <tr>
            <th class="w-36 px-3 py-1.5" />
            <th class="truncate px-3 py-1.5 font-medium">A · {r().left.label}</th>
            <th class="truncate px-3 py-1.5 font-medium">B · {r().right.label}</th>
          </tr>
        </thead>
        <tbody>
          <For each={FACTS}>
            {(f) => {
              const a = () => f.value(r().left);
              const b = () => f.value(r().right);
              const differs = () => f.compare && a() !== b();
              return (
                <tr class="border-t border-subtle" classList={{ "bg-[var(--badge-yellow-bg)]": differs() }} data-testid="diff-fact-row" data-differs={differs() ? "" : undefined}>
                  <td class="px-3 py-1.5 text-secondary">{f.name}</td>
                  <td class="break-all px-3 py-1.5 font-mono">{a()}</td>
                  <td class="break-all px-3 py-1.5 font-mono">{b()}</td>
                </tr>
              );
            }}
          </For>
        </tbody>
      </table>
      <div class="space-y-2">
        <h3 class="text-md font-semibold">Timing</h3>
        <Show when={!r().left.timing || !r().right.timing}>
          <p class="text-sm text-secondary" data-testid="diff-timing-note">{HISTORY_TIMING_NOTE}</p>
        </Show>
        <table class="w-full table-fixed border-collapse text-sm">
          <thead class="text-left text-secondary">
            <tr>
              <th class="w-40 px-3 py-1.5 font-medium">Phase</th>
              <th class="px-3 py-1.5 font-medium">A</th>
              <th class="px-3 py-1.5 font-medium">B</th>
              <th class="w-28 px-3 py-1.5 text-right font-medium">B − A</th>
            </tr>
          </thead>
          <tbody>
            <For each={r().timing}>
              {(t) => {
                const d = () => timeDifference(t.left_us, t.right_us);
                return (
                  <tr class="border-t border-subtle" classList={{ "font-semibold": t.phase === "Total" }} data-testid="diff-timing-row">
                    <td class="px-3 py-1.5">{t.phase}</td>
                    <td class="px-3 py-1.5">{bar(t.left_us, "var(--accent-primary)")}</td>
                    <td class="px-3 py-1.5">{bar(t.right_us, "var(--phase-tls)")}</td>
                    <td class={`px-3 py-1.5 text-right font-mono ${TONE_CLASS[d().tone]}`} data-testid="diff-timing-delta">
                      {d().text}
                    </td>
                  </tr>
                );
              }}
            </For>
          </tbody>
        </table>
      </div>
    </div>
  );
}
