// The selected exchange: its head and actions, then the request, the response and the
// timing (a tunnel shows what is known of it instead).

import { createSignal, For, Match, Show, Switch } from "solid-js";
import { Copy, GitCompareArrows, Lock, Trash2 } from "lucide-solid";
import type { ProxyBodyView, ProxyExchangeDetail } from "../gen/commands";
import { copyWithToast } from "../ui/copy_with_toast";
import { CodeEditor } from "../editor/CodeEditor";
import { formatBytes, formatMillis } from "../lib/format";
import { methodColour } from "../workbench/pills";
import { KeyValueRows } from "../ui/KeyValueRows";
import { Pill } from "../ui/Pill";
import { SubTabStrip } from "../ui/SubTabStrip";
import { deleteProxyExchange, openExchangeAsRequest, proxyState, setProxyGuideOpen } from "./proxy_store";
import { compareExchange, comparePick } from "./proxy_compare";
import { exchangeAsCurl } from "./proxy_texts";
import { isCredentialHeader, timingBars, viewerHeight, viewerLanguage } from "./proxy_view";
import { StatusCellView } from "./TrafficTable";

type DetailTab = "request" | "response" | "timing";

/** The tab stays as chosen while other exchanges are selected. */
const [detailTab, setDetailTab] = createSignal<DetailTab>("response");

function localTime(iso: string): string {
  const at = Date.parse(iso);
  return Number.isNaN(at) ? iso : new Date(at).toLocaleTimeString("en-GB", { hour12: false });
}

/** `recreateKey` makes a new viewer when it changes; another exchange only changes its text. */
function BodyBlock(props: { title: string; body: ProxyBodyView; contentType: string; recreateKey: string }) {
  const head = () =>
    `${props.contentType || "no Content-Type"}${props.body.content_encoding ? ` · ${props.body.content_encoding}` : ""} · ${formatBytes(props.body.size)}`;
  return (
    <section class="flex flex-col gap-2" data-testid="proxy-body-block">
      <div class="flex items-center gap-2">
        <h3 class="text-sm font-semibold">{props.title}</h3>
        <span class="min-w-0 flex-1 truncate text-xs text-muted">{head()}</span>
        <Show when={props.body.size > 0 && !props.body.is_binary}>
          <button class="text-xs text-accent hover:underline" onClick={() => copyWithToast(props.body.text, "body")}>
            Copy body
          </button>
        </Show>
      </div>
      <Show when={props.body.size > 0} fallback={<p class="text-sm text-muted">No body.</p>}>
        <Show when={props.body.decode_error}>
          <p class="text-xs text-error">{props.body.decode_error}</p>
        </Show>
        <Show when={props.body.json_error}>
          <p class="text-xs text-error">{props.body.json_error}</p>
        </Show>
        <Show when={props.body.xml_error}>
          <p class="text-xs text-error" data-testid="proxy-body-xml-error">
            {props.body.xml_error}
          </p>
        </Show>
        <Show when={props.body.stored < props.body.size}>
          <p class="text-xs text-secondary" data-testid="proxy-body-kept">
            Only the first {formatBytes(props.body.stored)} of {formatBytes(props.body.size)} were kept.
          </p>
        </Show>
        <Show when={props.body.truncated}>
          <p class="text-xs text-secondary" data-testid="proxy-body-truncated">
            {props.body.is_binary ? "Showing the first 4 KB as hex." : "Showing the first 256 KB."}
          </p>
        </Show>
        <Show when={props.recreateKey} keyed>
          {(_key) => (
            <div style={{ height: `${viewerHeight(props.body.text)}px` }}>
              <CodeEditor
                value={props.body.text}
                language={viewerLanguage(props.body, props.contentType)}
                readOnly
                templates={false}
                ariaLabel={props.title}
                class="h-full"
                testId="proxy-body-viewer"
              />
            </div>
          )}
        </Show>
      </Show>
    </section>
  );
}

function TimingBlock(props: { detail: ProxyExchangeDetail }) {
  const laid = () => timingBars(props.detail.timing, props.detail.summary.duration_ms);
  return (
    <section class="flex flex-col gap-2" data-testid="proxy-timing">
      <div class="flex items-center justify-between">
        <h3 class="text-sm font-semibold">Timing</h3>
        <span class="text-xs tabular-nums text-secondary">{formatMillis(laid().total)}</span>
      </div>
      <For each={laid().bars}>
        {(bar) => (
          <div class="grid grid-cols-[110px_1fr_64px] items-center gap-2 text-xs" data-testid="proxy-timing-row">
            <span class="text-secondary">{bar.label}</span>
            <div class="relative h-2.5 rounded-full bg-tertiary">
              <Show when={bar.width > 0}>
                <span
                  class="absolute top-0 h-full rounded-full"
                  style={{ left: `${bar.left}%`, width: `${bar.width}%`, background: bar.colour }}
                  data-testid="proxy-timing-bar"
                />
              </Show>
            </div>
            <span class="text-right tabular-nums">{Math.round(bar.ms)} ms</span>
          </div>
        )}
      </For>
      <p class="text-xs text-muted" data-testid="proxy-timing-note">
        Measured by the proxy from the moment the request arrived; {props.detail.http_version} from the client.
      </p>
    </section>
  );
}

function TunnelBlock(props: { detail: ProxyExchangeDetail }) {
  return (
    <section class="flex flex-col gap-2 rounded-panel border border-subtle bg-panel p-3 text-sm" data-testid="proxy-tunnel">
      <h3 class="font-semibold">Encrypted HTTPS tunnel</h3>
      <p class="text-secondary">
        The client opened a tunnel to {props.detail.summary.host}:{props.detail.summary.port}. It was passed through without decryption, so only its size and
        duration are known.
      </p>
      <p class="text-secondary">
        To see the requests inside, turn on Decrypt HTTPS in the sidebar and trust the Corvanite Root CA on the client (see the setup guide).
      </p>
      <button class="self-start text-accent hover:underline" onClick={() => setProxyGuideOpen(true)}>
        Open the setup guide
      </button>
    </section>
  );
}

/** Picks this response for a comparison, or compares it with the one picked before. */
function CompareButton(props: { summary: ProxyExchangeDetail["summary"] }) {
  const other = () => {
    const first = comparePick();
    return first && first.id !== props.summary.id ? first : null;
  };
  return (
    <button
      class="btn btn-sm"
      classList={{ "!border-accent": comparePick()?.id === props.summary.id }}
      title={other() ? `Compare this response with #${other()!.seq}'s` : "Pick this response, then another exchange to compare it with"}
      onClick={() => compareExchange(props.summary)}
      data-testid="proxy-compare"
    >
      <GitCompareArrows size={12} />
      {other() ? `Compare with #${other()!.seq}` : "Compare…"}
    </button>
  );
}

function ExchangeView(props: { detail: ProxyExchangeDetail }) {
  const s = () => props.detail.summary;
  const connect = () => s().method === "CONNECT";
  return (
    <div class="flex flex-col gap-3 p-4" data-testid="proxy-detail">
      <div class="flex min-w-0 items-center gap-2">
        <Pill colour={methodColour(s().method)}>{s().method}</Pill>
        <span class="min-w-0 flex-1 select-text truncate font-mono text-sm" title={s().url} data-testid="proxy-detail-url">
          {s().url}
        </span>
      </div>
      <div class="flex flex-wrap items-center gap-x-3 gap-y-1 text-xs text-secondary">
        <StatusCellView row={s()} />
        <Show when={!connect() && props.detail.response_status_text}>
          <span>{props.detail.response_status_text}</span>
        </Show>
        <Show when={s().duration_ms !== null}>
          <span>{formatMillis(s().duration_ms)}</span>
        </Show>
        <span title="Request / response body size">
          ↑ {formatBytes(s().request_size)} ↓ {formatBytes(s().response_size)}
        </span>
        <Show when={s().decrypted}>
          <span class="flex items-center gap-1 text-accent" data-testid="proxy-detail-decrypted">
            <Lock size={11} />
            Decrypted
          </span>
        </Show>
        <span>from {s().client_ip}</span>
        <span>{localTime(s().started_at)}</span>
      </div>
      <Show when={s().error}>
        <p class="select-text text-sm text-error">{s().error}</p>
      </Show>
      <Show when={!connect()}>
        <div class="flex flex-wrap items-center gap-2">
          <button class="btn btn-sm btn-primary" onClick={() => void openExchangeAsRequest(s().id, true)}>
            Save to Collection
          </button>
          <button class="btn btn-sm" onClick={() => void openExchangeAsRequest(s().id, false)}>
            Open in Request Builder
          </button>
          <button class="btn btn-sm" title="Copy as cURL" onClick={() => copyWithToast(exchangeAsCurl(props.detail), "cURL")}>
            <Copy size={12} />
            cURL
          </button>
          <CompareButton summary={s()} />
          <button class="icon-btn ml-auto hover:!text-error" title="Remove from the log" aria-label="Remove from the log" onClick={() => void deleteProxyExchange(s().id)}>
            <Trash2 size={14} />
          </button>
        </div>
      </Show>
      <Show when={!connect()} fallback={<TunnelBlock detail={props.detail} />}>
        <SubTabStrip
          items={[
            { id: "request", label: `Request (${props.detail.request_headers.length})` },
            { id: "response", label: `Response (${props.detail.response_headers.length})` },
            { id: "timing", label: "Timing" },
          ]}
          active={detailTab()}
          onSelect={setDetailTab}
          testPrefix="proxy-detail"
          class="!px-0"
        />
        <Switch>
          <Match when={detailTab() === "request"}>
            <Show when={props.detail.query_params.length}>
              <section data-testid="proxy-query">
                <h3 class="mb-1 text-sm font-semibold">Query ({props.detail.query_params.length})</h3>
                <KeyValueRows rows={props.detail.query_params} keyHead="Parameter" empty="" />
              </section>
            </Show>
            <section>
              <h3 class="mb-1 text-sm font-semibold">Headers</h3>
              <KeyValueRows
                rows={props.detail.request_headers}
                keyHead="Header"
                empty="No headers."
                testId="proxy-request-headers"
                masked={isCredentialHeader}
              />
            </section>
            <BodyBlock title="Request body" body={props.detail.request_body} contentType={s().request_content_type} recreateKey="request" />
          </Match>
          <Match when={detailTab() === "response"}>
            <Show
              when={s().status !== null}
              fallback={<p class="text-sm text-muted">{s().state === "failed" ? "No response." : "Waiting for the response…"}</p>}
            >
              <section>
                <h3 class="mb-1 text-sm font-semibold">Headers</h3>
                <KeyValueRows rows={props.detail.response_headers} keyHead="Header" empty="No headers." testId="proxy-response-headers" />
              </section>
              <BodyBlock title="Response body" body={props.detail.response_body} contentType={s().response_content_type} recreateKey={s().state} />
            </Show>
          </Match>
          <Match when={detailTab() === "timing"}>
            <TimingBlock detail={props.detail} />
          </Match>
        </Switch>
      </Show>
    </div>
  );
}

export function ExchangeDetailPane() {
  return (
    <Switch fallback={<p class="p-6 text-center text-sm text-muted">Select a captured exchange to inspect its request and response.</p>}>
      <Match when={proxyState.detailError}>
        <p class="select-text p-4 text-sm text-error" data-testid="proxy-detail-error">
          {proxyState.detailError}
        </p>
      </Match>
      <Match when={proxyState.detailLoading && !proxyState.detail}>
        <p class="p-6 text-center text-sm text-muted">Loading…</p>
      </Match>
      <Match when={proxyState.detail}>{(detail) => <ExchangeView detail={detail()} />}</Match>
    </Switch>
  );
}
