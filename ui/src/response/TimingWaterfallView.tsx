import { For, Show } from "solid-js";
import type { HttpExecutionResult } from "../gen/commands";
import { formatDuration } from "../lib/format";
import { Pill } from "../ui/Pill";
import { keptPhases, share, timelineScale } from "./timing";

export function TimingWaterfallView(props: { result: HttpExecutionResult }) {
  const phases = () => keptPhases(props.result);
  const scale = () => timelineScale(props.result.timing.total_us, phases());
  const ips = () => props.result.dns?.resolved_ips.length ?? 0;
  return (
    <div class="space-y-4 text-sm" data-testid="timing-view">
      <div>
        <div class="mb-1.5 flex items-center justify-between">
          <span class="font-semibold text-primary">Timing waterfall</span>
          <span class="font-mono text-secondary">Total {formatDuration(props.result.timing.total_us)}</span>
        </div>
        <div class="flex h-2.5 w-full overflow-hidden rounded-full bg-tertiary">
          <For each={phases()}>
            {(p) => <span style={{ width: `${share(p.us, scale())}%`, background: p.colour }} title={`${p.label}: ${formatDuration(p.us)}`} />}
          </For>
        </div>
      </div>
      <div>
        <For each={phases()}>
          {(p) => (
            <div class="grid grid-cols-[150px_1fr_96px] items-center gap-3 border-b border-subtle py-1.5" data-testid="timing-row">
              <div class="min-w-0">
                <div class="flex items-center gap-1.5">
                  <span class="h-2.5 w-2.5 shrink-0 rounded-sm" style={{ background: p.colour }} />
                  <span class="truncate text-primary">{p.label}</span>
                </div>
                <Show when={p.hint}>
                  <div class="truncate pl-4 text-xs text-muted">{p.hint}</div>
                </Show>
              </div>
              <div class="relative h-2 rounded-full bg-tertiary">
                <span
                  class="absolute top-0 h-2 rounded-full"
                  style={{
                    left: `${share(p.offset, scale())}%`,
                    width: p.us > 0 ? `max(2px, ${share(p.us, scale())}%)` : "0",
                    background: p.colour,
                  }}
                />
              </div>
              <span class="text-right font-mono text-secondary">{formatDuration(p.us)}</span>
            </div>
          )}
        </For>
        <div class="grid grid-cols-[150px_1fr_96px] items-center gap-3 py-1.5 font-semibold">
          <span>Total</span>
          <span class="text-xs font-normal text-secondary">
            {props.result.http_version} · {ips()} resolved IP{ips() === 1 ? "" : "s"} · fresh connection per request
          </span>
          <span class="text-right font-mono">{formatDuration(props.result.timing.total_us)}</span>
        </div>
      </div>
      <Show when={props.result.redirects.length}>
        <div class="rounded-xl border border-subtle p-3">
          <div class="mb-1.5 font-semibold">Redirect chain</div>
          <For each={props.result.redirects}>
            {(hop) => (
              <div class="flex items-center gap-2 py-0.5">
                <Pill colour="blue">{hop.status_code}</Pill>
                <span class="min-w-0 truncate font-mono text-secondary">
                  {hop.method} {hop.url} → {hop.location}
                </span>
              </div>
            )}
          </For>
        </div>
      </Show>
    </div>
  );
}
