// The Response, Metadata and Connection sub-tabs of the gRPC response view.

import { For, Show, type JSX } from "solid-js";
import { Copy } from "lucide-solid";
import type { GrpcStreamMessage, KeyValueRow } from "../gen/commands";
import { copyTextWithFallback } from "../bridge/plugins";
import { CodeEditor } from "../editor/CodeEditor";
import { formatBytes, formatDuration } from "../lib/format";
import type { GrpcCallModel } from "./grpc_call_store";
import {
  connectPhases,
  deadlineText,
  grouped,
  messageTotals,
  protocolText,
  responseEmptyText,
  shortTypeName,
  UNKNOWN_DETAIL,
} from "./grpc_texts";

function copyOf(m: GrpcStreamMessage): string {
  return m.decode_error !== null ? `${m.decode_error}\n\n${m.hex}` : m.json;
}

export function ResponseTab(props: { call: GrpcCallModel | undefined; streamingOutput: boolean; onLatest: () => void }) {
  const last = () => props.call?.lastReceived() ?? null;
  const outputType = () => props.call?.info()?.output_type ?? "";
  const received = () => props.call?.stats().received_messages ?? 0;
  const details = () => props.call?.result()?.status.details ?? [];
  const empty = () => {
    const c = props.call;
    return responseEmptyText(c ? c.status() : null, c?.result()?.status.code ?? null);
  };
  return (
    <div class="absolute inset-0 flex flex-col overflow-auto" data-testid="grpc-response-tab">
      <Show
        when={last()}
        fallback={
          <div
            class="flex flex-col items-center justify-center gap-1 p-6 text-center"
            classList={{ "flex-1": details().length === 0 }}
            data-testid="grpc-response-empty"
          >
            <p class="text-body font-semibold text-primary">{empty()}</p>
            <Show when={!props.call}>
              <p class="text-md text-secondary">Pick a method and click Invoke (Ctrl+Enter).</p>
            </Show>
          </div>
        }
      >
        {(m) => (
          <div class="flex min-h-0 flex-1 flex-col gap-2 p-3">
            <div class="flex shrink-0 items-center gap-2">
              <span class="text-md font-semibold" title={outputType() || undefined}>
                {outputType() ? shortTypeName(outputType()) : "Response"}
              </span>
              <Show when={props.streamingOutput && received() > 1}>
                <button class="btn btn-sm" title="See every message in the Stream tab" onClick={() => props.onLatest()} data-testid="grpc-latest">
                  {`latest of ${grouped(received())}`}
                </button>
              </Show>
              <Show when={m().json_truncated}>
                <span class="text-xs text-muted">first 1 MB shown</span>
              </Show>
              <span class="flex-1" />
              <button class="btn btn-sm" title="Copy JSON" onClick={() => void copyTextWithFallback(copyOf(m()))}>
                <Copy size={12} /> Copy
              </button>
            </div>
            <Show
              when={m().decode_error === null}
              fallback={
                <div class="space-y-2 text-sm">
                  <p class="text-error">{m().decode_error}</p>
                  <pre class="whitespace-pre-wrap break-all rounded-lg bg-panel p-2 font-mono text-code">{m().hex || "(empty)"}</pre>
                </div>
              }
            >
              {/* One editor follows the newest message; each new one replaces its text. */}
              <CodeEditor
                class="min-h-32 flex-1"
                value={m().json}
                language="json"
                readOnly
                templates={false}
                ariaLabel="gRPC response message (JSON)"
                testId="grpc-response-json"
              />
            </Show>
          </div>
        )}
      </Show>
      <Show when={details().length > 0}>
        <div class="shrink-0 space-y-2 p-3" data-testid="grpc-details">
          <div class="text-sm font-semibold">Error details (grpc-status-details-bin)</div>
          <For each={details()}>
            {(d) => (
              <div class="rounded-lg border border-subtle p-2 text-sm" data-testid="grpc-detail">
                <div class="mb-1 break-all font-mono text-xs text-secondary">{d.type_url}</div>
                <pre class="whitespace-pre-wrap break-all font-mono text-code">{d.json ?? `${grouped(d.size)}${UNKNOWN_DETAIL}`}</pre>
              </div>
            )}
          </For>
        </div>
      </Show>
    </div>
  );
}

function KvTable(props: { title: string; rows: KeyValueRow[]; empty: string; testId: string }) {
  return (
    <div data-testid={props.testId}>
      <div class="mb-1.5 text-sm font-semibold">{props.title}</div>
      <Show when={props.rows.length > 0} fallback={<p class="text-sm text-secondary">{props.empty}</p>}>
        <table class="w-full table-fixed border-collapse text-sm">
          <thead>
            <tr class="text-left text-xs text-muted">
              <th class="w-2/5 border-b border-subtle py-1 pr-2 font-medium">Key</th>
              <th class="border-b border-subtle py-1 font-medium">Value</th>
            </tr>
          </thead>
          <tbody>
            <For each={props.rows}>
              {(row) => (
                <tr data-testid="grpc-kv-row">
                  <td class="break-all border-b border-subtle py-1 pr-2 align-top font-mono">{row.key}</td>
                  <td class="break-all border-b border-subtle py-1 align-top font-mono">{row.value}</td>
                </tr>
              )}
            </For>
          </tbody>
        </table>
      </Show>
    </div>
  );
}

export function MetadataTab(props: { call: GrpcCallModel | undefined }) {
  const closed = () => props.call?.status() === "closed";
  return (
    <div class="absolute inset-0 overflow-auto p-3" data-testid="grpc-metadata">
      <Show when={props.call} fallback={<p class="text-md text-secondary">Response headers and trailers appear here after a call.</p>}>
        {(c) => (
          <div class="space-y-4">
            <KvTable
              title="Headers"
              rows={c().headers() ?? []}
              empty={closed() ? "None (trailers-only response)." : "Not received yet."}
              testId="grpc-headers"
            />
            <KvTable
              title="Trailers"
              rows={c().result()?.trailers ?? []}
              empty={closed() ? "None." : "Arrive when the call ends."}
              testId="grpc-trailers"
            />
            <KvTable
              title="Request metadata (sent)"
              rows={c().info()?.request_metadata ?? []}
              empty="Not sent yet."
              testId="grpc-request-metadata"
            />
          </div>
        )}
      </Show>
    </div>
  );
}

function Row(props: { label: string; children: JSX.Element }) {
  return (
    <tr>
      <th class="w-36 border-b border-subtle py-1.5 pr-3 text-left align-top font-medium text-secondary">{props.label}</th>
      <td class="break-all border-b border-subtle py-1.5 align-top font-mono" data-label={props.label}>{props.children}</td>
    </tr>
  );
}

export function ConnectionTab(props: { call: GrpcCallModel | undefined }) {
  const info = () => props.call?.info() ?? null;
  return (
    <div class="absolute inset-0 overflow-auto p-3" data-testid="grpc-connection">
      <Show when={info()} fallback={<p class="text-md text-secondary">Connection details appear once a call starts.</p>}>
        {(i) => (
          <div class="space-y-4">
            <table class="w-full table-fixed border-collapse text-sm">
              <tbody>
                <Row label="Method">{i().path}</Row>
                <Row label="Types">{`${i().input_type} → ${i().output_type}`}</Row>
                <Row label="Server">{i().url}</Row>
                <Row label="Remote address">{i().remote_addr}</Row>
                <Row label="Protocol">{protocolText(i().tls)}</Row>
                <Row label="Connect">
                  {formatDuration(i().timing.total_us)}
                  <span class="text-muted">{` (${connectPhases(i().timing, !!i().tls, formatDuration)})`}</span>
                </Row>
                <Row label="Deadline">{deadlineText(i().deadline_ms)}</Row>
                <Show when={props.call?.stats()}>
                  {(s) => (
                    <>
                      <Row label="Sent">{messageTotals(s().sent_messages, formatBytes(s().sent_bytes))}</Row>
                      <Row label="Received">{messageTotals(s().received_messages, formatBytes(s().received_bytes))}</Row>
                    </>
                  )}
                </Show>
              </tbody>
            </table>
            <Show when={i().tls}>
              {(t) => (
                <div>
                  <div class="mb-1.5 text-sm font-semibold">TLS</div>
                  <table class="w-full table-fixed border-collapse text-sm">
                    <tbody>
                      <Row label="Version">{t().protocol_version}</Row>
                      <Row label="Cipher suite">{t().cipher_suite}</Row>
                      <Row label="SNI">{t().sni}</Row>
                      <Row label="Verified">
                        {t().verified ? (
                          <span class="text-[var(--badge-lime-text)]">Yes</span>
                        ) : (
                          <span class="text-error">{`No: ${t().verification_error ?? ""}`}</span>
                        )}
                      </Row>
                      <For each={t().chain}>
                        {(cert) => (
                          <Row label={`Certificate ${cert.position}`}>{`${cert.common_name} (expires ${cert.not_after.slice(0, 10)})`}</Row>
                        )}
                      </For>
                    </tbody>
                  </table>
                </div>
              )}
            </Show>
          </div>
        )}
      </Show>
    </div>
  );
}
