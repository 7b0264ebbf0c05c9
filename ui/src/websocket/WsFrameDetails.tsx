// The details pane of the WebSocket log: one frame with its payload, or the handshake of
// the connection with its timing, TLS and both header lists.

import { Show } from "solid-js";
import { Copy, X } from "lucide-solid";
import type { WsConnectInfo, WsFrame } from "../gen/commands";
import { copyTextWithFallback } from "../bridge/plugins";
import { formatDuration } from "../lib/format";
import { shortDuration } from "../response/stream/stream_format";
import { HeaderCard } from "../ui/HeaderCard";
import { Pill } from "../ui/Pill";
import { frameBody, hexToBase64, KIND_LABELS, preciseTime } from "./ws_texts";

export function FrameDetails(props: { frame: WsFrame; onReuse: (frame: WsFrame) => void; onClose: () => void }) {
  const f = () => props.frame;
  const textual = () => f().kind === "text" || f().kind === "close";
  const body = () => frameBody(f());
  const line = () => {
    const parts = [preciseTime(f().at_ms), ` · +${shortDuration(f().delta_ms)}`, ` · ${f().size.toLocaleString("en-US")} bytes`];
    if (f().rtt_us != null) parts.push(` · round trip ${shortDuration(f().rtt_us! / 1000)}`);
    if (f().note) parts.push(` · ${f().note}`);
    return parts.join("");
  };
  return (
    <div class="flex min-h-0 flex-col gap-2 p-3 text-sm">
      <div class="flex items-center gap-2">
        <span class="font-semibold">#{f().seq}</span>
        <Pill colour={f().direction === "sent" ? "lime" : "blue"}>{f().direction === "sent" ? "Sent" : "Received"}</Pill>
        <Pill colour="neutral">{KIND_LABELS[f().kind]}</Pill>
        <span class="flex-1" />
        <Show when={f().kind === "text" || f().kind === "binary"}>
          <button class="btn btn-sm" title="Put this payload in the composer" onClick={() => props.onReuse(f())} data-testid="ws-reuse">
            Reuse
          </button>
        </Show>
        <button class="btn btn-sm" title="Copy payload" onClick={() => void copyTextWithFallback(textual() ? body() : f().hex)}>
          <Copy size={12} /> Copy
        </button>
        <button class="icon-btn" title="Close details" aria-label="Close details" onClick={() => props.onClose()}>
          <X size={14} />
        </button>
      </div>
      <div class="break-words font-mono text-xs text-secondary" data-testid="ws-detail-line">{line()}</div>
      <Show when={f().data_truncated || f().hex_truncated}>
        <p class="text-xs text-muted">
          {f().data_truncated ? "Showing the first 64 KB of the text." : "Showing the first 4 KB as hex."}
        </p>
      </Show>
      <pre class="whitespace-pre-wrap break-all rounded-lg bg-panel p-2 font-mono text-code" data-testid="ws-detail-body">{body()}</pre>
      <Show when={!textual() && f().hex && !f().hex_truncated}>
        <div class="text-xs font-semibold text-secondary">Base64</div>
        <pre class="whitespace-pre-wrap break-all rounded-lg bg-panel p-2 font-mono text-code">{hexToBase64(f().hex)}</pre>
      </Show>
    </div>
  );
}

function pathOf(url: string): string {
  try {
    const u = new URL(url);
    return u.pathname + u.search;
  } catch {
    return url;
  }
}

export function HandshakeDetails(props: { info: WsConnectInfo; onClose: () => void }) {
  const i = () => props.info;
  const timing = () => {
    const t = i().timing;
    const parts = [`DNS ${formatDuration(t.dns_lookup_us)}`, `TCP ${formatDuration(t.tcp_connect_us)}`];
    if (t.proxy_tunnel_us > 0) parts.push(`Proxy ${formatDuration(t.proxy_tunnel_us)}`);
    if (i().tls) parts.push(`TLS ${formatDuration(t.tls_handshake_us)}`);
    parts.push(`Upgrade ${formatDuration(t.upgrade_us)}`);
    return parts.join(" · ");
  };
  const tlsLine = () => {
    const tls = i().tls;
    if (!tls) return "";
    const parts = [tls.protocol_version, tls.cipher_suite, tls.verified ? "verified" : "NOT verified"];
    const first = tls.chain[0];
    if (first) parts.push(`${first.common_name} (expires ${first.not_after.slice(0, 10)})`);
    return parts.join(" · ");
  };
  return (
    <div class="flex min-h-0 flex-col gap-2 p-3 text-sm" data-testid="ws-handshake">
      <div class="flex items-center gap-2">
        <span class="font-semibold">Handshake</span>
        <span class="flex-1" />
        <button class="icon-btn" title="Close details" aria-label="Close details" onClick={() => props.onClose()}>
          <X size={14} />
        </button>
      </div>
      <div class="break-words font-mono text-xs text-secondary">
        {`${i().status_code} ${i().status_text} · ${i().remote_addr} · open ${formatDuration(i().timing.total_us)}`}
      </div>
      <div class="font-mono text-xs text-secondary" data-testid="ws-handshake-timing">{timing()}</div>
      <Show when={i().tls}>
        {(tls) => (
          <div class="font-mono text-xs" classList={{ "text-error": !tls().verified, "text-secondary": tls().verified }} title={tls().verification_error ?? undefined}>
            {tlsLine()}
          </div>
        )}
      </Show>
      <div class="grid min-h-0 grid-cols-2 gap-2">
        <HeaderCard title={`Request · GET ${pathOf(i().url)}`} rows={i().request_headers} testId="ws-header-card" />
        <HeaderCard title={`Response · ${i().status_code} ${i().status_text}`} rows={i().response_headers} testId="ws-header-card" />
      </div>
    </div>
  );
}
