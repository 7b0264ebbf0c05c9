import { For, Show } from "solid-js";
import type { HttpExecutionResult, KeyValueRow } from "../gen/commands";

function HeaderTable(props: { title: string; rows: KeyValueRow[]; testId: string }) {
  return (
    <div>
      <h3 class="mb-1.5 text-sm font-semibold text-secondary">{props.title}</h3>
      <Show when={props.rows.length} fallback={<p class="text-sm text-muted">None</p>}>
        <table class="w-full table-fixed border-collapse text-sm" data-testid={props.testId}>
          <tbody>
            <For each={props.rows}>
              {(row) => (
                <tr class="border-b border-subtle align-top">
                  <td class="w-[34%] break-all py-1 pr-3 font-mono font-semibold text-primary">{row.key}</td>
                  <td class="break-all py-1 font-mono text-secondary">{row.value}</td>
                </tr>
              )}
            </For>
          </tbody>
        </table>
      </Show>
    </div>
  );
}

export function HeadersTab(props: { result: HttpExecutionResult }) {
  return (
    <div class="space-y-5">
      <HeaderTable title="Response headers" rows={props.result.headers} testId="response-headers" />
      <HeaderTable title="Request headers sent" rows={props.result.request_headers} testId="request-headers" />
    </div>
  );
}
