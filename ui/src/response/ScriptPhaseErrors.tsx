import { For } from "solid-js";
import { CircleX } from "lucide-solid";
import type { ScriptReport } from "../gen/commands";
import { phaseErrorTitle } from "./script_report";

/** One card per script phase that ended in an error: what happened, where, and the
 *  engine's text. */
export function ScriptPhaseErrors(props: { report: ScriptReport }) {
  const failed = () => props.report.phases.filter((p) => p.error !== null);
  return (
    <For each={failed()}>
      {(p) => (
        <div
          class="error-box shrink-0 rounded-xl p-3"
          data-testid="script-phase-error"
          data-phase={p.phase}
        >
          <div class="flex items-center gap-2">
            <CircleX size={15} class="shrink-0 text-error" />
            <span class="font-semibold text-primary" data-testid="script-phase-error-title">{phaseErrorTitle(p)}</span>
          </div>
          <pre class="mt-1.5 whitespace-pre-wrap break-words font-mono text-sm text-secondary" data-testid="script-phase-error-text">{p.error}</pre>
        </div>
      )}
    </For>
  );
}
