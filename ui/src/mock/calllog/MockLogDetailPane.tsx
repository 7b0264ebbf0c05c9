// One log row in full: what came in (headers, body, path parameters), what the route script
// printed and what went out. Every text shows as text.

import { For, Show, type JSX } from "solid-js";
import type { ChaosLogEntry } from "../../gen/commands";
import { formatBytes, formatMillis } from "../../lib/format";
import { DetailKeyValues } from "./DetailKeyValues";
import { ChaosActionPills, LogStatusPill, MethodPill } from "./LogPills";
import { hasChaos, scriptLineStands } from "./log_format";
import { logDetail } from "./log_selection";

function Block(props: { title: string; children: JSX.Element; testId?: string }) {
  return (
    <section class="flex flex-col gap-1" data-testid={props.testId}>
      <h3 class="text-xs font-semibold uppercase tracking-wider text-secondary">{props.title}</h3>
      {props.children}
    </section>
  );
}

function Code(props: { text: string; maxHeight: number; testId?: string }) {
  return (
    <pre
      class="select-text overflow-auto whitespace-pre-wrap break-all rounded-md bg-panel p-2 font-mono text-xs"
      style={{ "max-height": `${props.maxHeight}px` }}
      data-testid={props.testId}
    >
      {props.text}
    </pre>
  );
}

export function MockLogDetailPane(props: { hint: string; accepts?: (entry: ChaosLogEntry) => boolean }) {
  const shown = () => {
    const detail = logDetail.detail;
    if (!detail) return null;
    return !props.accepts || props.accepts(detail.entry) ? detail : null;
  };
  return (
    <Show
      when={shown()}
      fallback={
        <p class="select-text p-4 text-sm text-muted" data-testid="log-detail-hint">
          {logDetail.detailError ?? props.hint}
        </p>
      }
    >
      {(detail) => {
        const entry = () => detail().entry;
        const truncated = (title: string, cut: boolean) => (cut ? `${title} (first 64 KB)` : title);
        return (
          <div class="flex flex-col gap-3 overflow-auto p-3 text-sm" data-testid="log-detail">
            <div class="flex flex-col gap-1">
              <div class="flex flex-wrap items-center gap-2">
                <MethodPill method={entry().method} />
                <LogStatusPill entry={entry()} />
                <span class="text-xs text-muted">
                  {`${formatMillis(entry().duration_ms)} · ${formatBytes(entry().response_size)} · from ${entry().client_ip}`}
                </span>
              </div>
              <p class="select-text break-all font-mono text-xs" data-testid="log-detail-url">
                {entry().url}
              </p>
              <Show when={entry().route_name}>
                <p class="text-xs text-secondary">
                  {`Route ${entry().route_name}${entry().response_name ? ` → response ${entry().response_name}` : ""}`}
                </p>
              </Show>
              <Show when={entry().note}>
                <p class="select-text text-xs" classList={{ "text-error": hasChaos(entry()), "text-secondary": !hasChaos(entry()) }} data-testid="log-detail-note">
                  {entry().note}
                </p>
              </Show>
              <Show when={entry().chaos.length}>
                <div class="flex flex-wrap gap-1">
                  <ChaosActionPills actions={entry().chaos} />
                </div>
              </Show>
            </div>
            <Show when={detail().script_logs.length}>
              <Block title="Route script output" testId="log-detail-script">
                <pre class="select-text overflow-auto rounded-md bg-panel p-2 font-mono text-xs" style={{ "max-height": "220px" }}>
                  <For each={detail().script_logs}>
                    {(line) => <div classList={{ "text-error": scriptLineStands(line) }}>{line}</div>}
                  </For>
                </pre>
              </Block>
            </Show>
            <Show when={detail().path_params.length}>
              <Block title="Path parameters">
                <DetailKeyValues rows={detail().path_params} empty="" />
              </Block>
            </Show>
            <Block title="Request headers" testId="log-detail-request-headers">
              <DetailKeyValues rows={detail().request_headers} empty="No headers" />
            </Block>
            <Show when={detail().request_body}>
              <Block title={truncated("Request body", detail().request_body_truncated)} testId="log-detail-request-body">
                <Code text={detail().request_body} maxHeight={220} />
              </Block>
            </Show>
            <Block title="Response headers" testId="log-detail-response-headers">
              <DetailKeyValues
                rows={detail().response_headers}
                empty={entry().status === null ? "No response: the connection was dropped." : "No headers"}
              />
            </Block>
            <Show when={detail().response_body}>
              <Block title={truncated("Response body", detail().response_body_truncated)} testId="log-detail-response-body">
                <Code text={detail().response_body} maxHeight={320} />
              </Block>
            </Show>
          </div>
        );
      }}
    </Show>
  );
}
