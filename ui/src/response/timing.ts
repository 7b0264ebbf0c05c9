// The phases of the timing waterfall, their offsets and the scale.

import type { HttpExecutionResult } from "../gen/commands";

export interface Phase {
  key: string;
  label: string;
  hint: string;
  us: number;
  colour: string;
  offset: number;
}

/** Kept phases in drawing order with their offsets. dns, tcp, send, wait and download
 *  are always kept; tls is dropped without TLS details; the rest only when above 0. */
export function keptPhases(result: HttpExecutionResult): Phase[] {
  const t = result.timing;
  const tls = result.tls;
  const all: Omit<Phase, "offset">[] = [
    { key: "auth", label: "Auth Challenge", hint: "401 round-trip answered by Digest auth", us: t.auth_us ?? 0, colour: "var(--phase-redirect)" },
    { key: "redirect", label: "Redirects", hint: "Earlier redirect hops", us: t.redirect_us, colour: "var(--phase-redirect)" },
    { key: "dns", label: "DNS Lookup", hint: result.dns?.source ?? "", us: t.dns_lookup_us, colour: "var(--phase-dns)" },
    { key: "tcp", label: "TCP Connect", hint: result.dns?.connected_addr ?? "", us: t.tcp_connect_us, colour: "var(--phase-tcp)" },
    { key: "proxy", label: "Proxy Tunnel", hint: result.dns?.via_proxy ?? "", us: t.proxy_tunnel_us, colour: "var(--phase-proxy)" },
    { key: "tls", label: "TLS Handshake", hint: tls?.protocol_version ?? "", us: t.tls_handshake_us, colour: "var(--phase-tls)" },
    { key: "send", label: "Request Sent", hint: `${result.request_body_bytes} B body`, us: t.request_write_us, colour: "var(--phase-send)" },
    { key: "wait", label: "Waiting (TTFB)", hint: "Server processing", us: t.ttfb_us, colour: "var(--phase-wait)" },
    { key: "download", label: "Content Download", hint: `${result.encoded_body_size_bytes} B on the wire`, us: t.content_download_us, colour: "var(--phase-download)" },
  ];
  const always = new Set(["dns", "tcp", "send", "wait", "download"]);
  const kept = all.filter((p) => (p.key === "tls" ? tls != null && p.us > 0 : always.has(p.key) || p.us > 0));
  let offset = 0;
  return kept.map((p) => {
    const phase = { ...p, offset };
    offset += p.us;
    return phase;
  });
}

export function timelineScale(totalUs: number, phases: readonly Phase[]): number {
  return Math.max(totalUs, phases.reduce((sum, p) => sum + p.us, 0), 1);
}

export function share(value: number, scale: number): number {
  return Math.max(0, (value / scale) * 100);
}
