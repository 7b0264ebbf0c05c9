import { Show } from "solid-js";
import type { StreamProgress } from "../../gen/commands";
import { formatBytes } from "../../lib/format";
import { elapsedTime } from "./stream_format";

/** Download mode: how far the body has come, how fast, and how long is left. */
export function StreamDownload(props: { live: boolean; progress: StreamProgress; closeMessage: string; remaining: number | null }) {
  const p = () => props.progress;
  return (
    <div class="flex flex-1 flex-col items-center justify-center gap-3 text-sm" data-testid="stream-download">
      <div class="text-lg font-semibold" data-testid="download-percent">
        {p().percent === null ? "Downloading…" : `${p().percent!.toFixed(1)}%`}
      </div>
      <div class="font-mono text-secondary" data-testid="download-bytes">
        {formatBytes(p().wire_bytes)}
        {p().total_bytes !== null ? ` / ${formatBytes(p().total_bytes!)}` : ""}
      </div>
      <div class="h-2 w-full max-w-md overflow-hidden rounded-full bg-tertiary">
        <Show
          when={p().percent !== null}
          fallback={<div class="h-full w-full rounded-full bg-accent" classList={{ "download-indeterminate": props.live, "opacity-40": !props.live }} data-testid="download-bar" />}
        >
          <div class="h-full rounded-full bg-accent" style={{ width: `${Math.min(100, p().percent!)}%` }} />
        </Show>
      </div>
      <div class="flex gap-6 text-secondary">
        <span>Speed <b class="font-mono text-primary">{props.live ? `${formatBytes(Math.round(p().speed_bps))}/s` : "—"}</b></span>
        <span>Average <b class="font-mono text-primary">{formatBytes(Math.round(p().avg_bps))}/s</b></span>
        <Show
          when={props.live}
          fallback={<span>Took <b class="font-mono text-primary">{elapsedTime(p().elapsed_ms)}</b></span>}
        >
          <span>Remaining <b class="font-mono text-primary">{props.remaining === null ? "—" : elapsedTime(props.remaining * 1000)}</b></span>
        </Show>
      </div>
      <Show when={!props.live}>
        <p class="text-secondary">{props.closeMessage}</p>
      </Show>
    </div>
  );
}
