import { Show } from "solid-js";
import { Terminal } from "lucide-solid";
import type { ScriptConsoleEntry, ScriptReport } from "../gen/commands";
import { EmptyState } from "../ui/EmptyState";
import { MeasuredList } from "../ui/MeasuredList";
import { ScriptPhaseErrors } from "./ScriptPhaseErrors";
import { consoleLevelColour, phaseName } from "./script_report";

/** Estimated height of a console row (px) and the rows drawn beyond the visible ones. */
const CONSOLE_ROW_PX = 24;
const CONSOLE_OVERSCAN = 15;

function ConsoleRow(props: { entry: ScriptConsoleEntry }) {
  return (
    <div
      class="flex items-start gap-2 border-b border-subtle px-1 py-0.5 font-mono text-sm"
      style={{ color: consoleLevelColour(props.entry.level) }}
      data-testid="script-console-row"
      data-level={props.entry.level}
    >
      <span class="w-24 shrink-0 font-sans text-muted">{phaseName(props.entry.phase)}</span>
      <span class="w-12 shrink-0 font-semibold">{props.entry.level.toUpperCase()}</span>
      <span class="min-w-0 flex-1 whitespace-pre-wrap [overflow-wrap:anywhere]" data-testid="script-console-message">{props.entry.message}</span>
    </div>
  );
}

function EmptyConsole() {
  return (
    <EmptyState icon={<Terminal size={20} />} title="Console is empty" testId="script-console-empty">
      <code class="font-mono text-sm">console.log(...)</code> calls from the pre-request and post-response scripts appear here.
    </EmptyState>
  );
}

/** The Console sub-tab: the phase errors, then every console line of the scripts in
 *  order, coloured by level; messages are shown as text with their line breaks. */
export function ScriptConsoleView(props: { report: ScriptReport | null | undefined }) {
  const shown = () => {
    const r = props.report;
    return r && (r.console.length > 0 || r.phases.some((p) => p.error !== null)) ? r : null;
  };
  return (
    <Show when={shown()} fallback={<EmptyConsole />}>
      {(report) => (
        <div class="flex h-full min-h-0 flex-col gap-2" data-testid="script-console">
          <ScriptPhaseErrors report={report()} />
          <MeasuredList
            items={report().console}
            estimate={CONSOLE_ROW_PX}
            overscan={CONSOLE_OVERSCAN}
            testId="script-console-list"
            row={(entry) => <ConsoleRow entry={entry} />}
          />
        </div>
      )}
    </Show>
  );
}
