import { For, Show } from "solid-js";
import type { StreamTelemetryEvent } from "../workbench/types";
import { Pill } from "../ui/Pill";

export function TimelineTab(props: { events: StreamTelemetryEvent[] }) {
  return (
    <Show when={props.events.length} fallback={<p class="text-md text-secondary">No phase events were received.</p>}>
      <ol class="space-y-1" data-testid="timeline">
        <For each={props.events}>
          {(e) => (
            <li class="flex items-center gap-2 text-sm" data-testid="timeline-row">
              <Pill colour="blue" class="w-12 justify-center">#{e.seq}</Pill>
              <span class="w-28 shrink-0 truncate font-semibold text-primary">{e.phase}</span>
              <span class="min-w-0 flex-1 truncate text-secondary" title={e.message}>{e.message}</span>
              <Pill colour="neutral" class="font-mono">{e.timestamp_ms}</Pill>
            </li>
          )}
        </For>
      </ol>
    </Show>
  );
}
