import { Show } from "solid-js";
import { GitCompare, LockOpen } from "lucide-solid";
import type { HttpExecutionResult } from "../gen/commands";
import { formatBytes, formatDuration } from "../lib/format";
import { statusColour } from "../workbench/pills";
import { Pill } from "../ui/Pill";
import { testsPill } from "./script_report";
import { openComparePicker } from "./diff/diff_store";

export function StatusLine(props: { result: HttpExecutionResult; tabId: string; onTestsPill: () => void }) {
  const tls = () => props.result.tls;
  const tests = () => testsPill(props.result.scripts);
  return (
    <div class="flex flex-wrap items-center gap-2 text-sm" data-testid="status-line">
      <Show when={tests()}>
        {(pill) => (
          <button class="rounded-full" title="Test results" data-testid="tests-pill-button" onClick={() => props.onTestsPill()}>
            <Pill colour={pill().colour} testId="tests-pill" class="!text-sm">
              {pill().text}
            </Pill>
          </button>
        )}
      </Show>
      <Pill colour={statusColour(props.result.status_code)} testId="status-pill" class="!text-sm">
        {props.result.status_code} {props.result.status_text}
      </Pill>
      <span class="font-mono text-secondary" title="Total time" data-testid="total-time">
        {formatDuration(props.result.timing.total_us)}
      </span>
      <span class="font-mono text-secondary" title="Decoded body size" data-testid="body-size">
        {formatBytes(props.result.body_size_bytes)}
      </span>
      <Pill colour="blue" testId="http-version">{props.result.http_version}</Pill>
      <Show when={tls()?.verified === false}>
        <Pill colour="rose" title="Certificate not verified">
          <LockOpen size={12} />
        </Pill>
      </Show>
      <button
        class="btn btn-sm ml-auto"
        title="Compare this response with another tab's response or a History entry"
        onClick={() => openComparePicker(props.tabId)}
      >
        <GitCompare size={13} /> Compare
      </button>
    </div>
  );
}
