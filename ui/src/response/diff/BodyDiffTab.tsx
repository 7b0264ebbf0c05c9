// The body notes, the two side headers and the text diff (or the binary verdict).

import { For, lazy, Show, Suspense } from "solid-js";
import { TriangleAlert } from "lucide-solid";
import type { DiffSideSummary, ResponseDiffReport } from "../../gen/commands";
import { environmentState } from "../../environments/environment_store";
import { formatBytes, formatDuration } from "../../lib/format";
import { statusColour } from "../../workbench/pills";
import { Pill } from "../../ui/Pill";
import { Spinner } from "../../ui/Spinner";
import type { DiffNavigation, DiffTexts } from "./diff_session";
import { statusText } from "./diff_texts";

// The merge view and its editor are fetched the first time a body diff is shown.
const DiffTextEditor = lazy(() => import("./DiffTextEditor"));

function SideHeader(props: { letter: "A" | "B"; side: DiffSideSummary }) {
  const colour = () => {
    const name = props.side.environment_name;
    return name ? environmentState.environmentDetails.find((e) => e.name === name)?.color ?? null : null;
  };
  return (
    <div class="flex min-w-0 flex-1 items-center gap-2 text-sm" data-testid={`diff-side-${props.letter}`}>
      <span class="flex h-5 w-5 shrink-0 items-center justify-center rounded-full bg-tertiary text-xs font-semibold">{props.letter}</span>
      <Show when={colour()}>
        <span class="h-2 w-2 shrink-0 rounded-full" style={{ background: colour()! }} />
      </Show>
      <span class="min-w-0 truncate font-medium" title={props.side.label} data-testid="diff-side-label">
        {props.side.label}
      </span>
      <Pill colour={statusColour(props.side.status_code)}>{statusText(props.side)}</Pill>
      <span class="shrink-0 font-mono text-secondary">{formatDuration(props.side.total_us)}</span>
      <span class="shrink-0 font-mono text-secondary">{formatBytes(props.side.body_size_bytes)}</span>
    </div>
  );
}

export function BodyDiffTab(props: { report: ResponseDiffReport; texts: DiffTexts; onReady: (n: DiffNavigation) => void }) {
  const body = () => props.report.body;
  return (
    <div class="flex min-h-0 flex-1 flex-col gap-2" data-testid="diff-body">
      <For each={body().notes}>
        {(note) => (
          <div class="flex items-start gap-2 text-sm text-secondary">
            <TriangleAlert size={14} class="mt-0.5 shrink-0 text-[var(--badge-yellow-text)]" />
            <span>{note}</span>
          </div>
        )}
      </For>
      <div class="flex gap-4">
        <SideHeader letter="A" side={props.report.left} />
        <SideHeader letter="B" side={props.report.right} />
      </div>
      <Show
        when={body().mode !== "binary"}
        fallback={
          <p class="rounded-xl border border-subtle p-4 text-md text-secondary">
            {body().identical ? "The binary bodies are byte-for-byte identical." : "The binary bodies differ (see the note above)."}
          </p>
        }
      >
        <Suspense fallback={<Spinner />}>
          <DiffTextEditor left={props.texts.left} right={props.texts.right} body={body()} onReady={props.onReady} />
        </Suspense>
      </Show>
    </div>
  );
}
