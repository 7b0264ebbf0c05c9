import type { HttpExecutionResult } from "../gen/commands";
import { formatBytes } from "../lib/format";

/** The request and response heads as they went over the wire, with the byte counts. */
export function WireTab(props: { result: HttpExecutionResult }) {
  const w = () => props.result.wire;
  return (
    <div class="space-y-3 text-sm">
      <p class="text-secondary">
        Sent {formatBytes(w().bytes_sent)} · received {formatBytes(w().bytes_received)}
        {w().truncated ? " · capture truncated" : ""}
      </p>
      <div>
        <div class="mb-1 font-semibold">Request head</div>
        <pre class="overflow-auto whitespace-pre-wrap break-all rounded-xl border border-subtle bg-panel p-3 font-mono">{w().request_head}</pre>
      </div>
      <div>
        <div class="mb-1 font-semibold">Response head</div>
        <pre class="overflow-auto whitespace-pre-wrap break-all rounded-xl border border-subtle bg-panel p-3 font-mono">{w().response_head}</pre>
      </div>
    </div>
  );
}
