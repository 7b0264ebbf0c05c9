// Small captured exchanges for the proxy tests.

import type { ProxyBodyView, ProxyExchangeDetail, ProxyExchangeSummary } from "../gen/commands";

export function exchange(seq: number, fields: Partial<ProxyExchangeSummary> = {}): ProxyExchangeSummary {
  return {
    id: `x${seq}`,
    seq,
    started_at: "2026-12-28T09:00:00.000Z",
    method: "GET",
    scheme: "http",
    host: "api.local",
    port: 80,
    path: `/items/${seq}`,
    url: `http://api.local/items/${seq}`,
    state: "complete",
    status: 200,
    request_content_type: "",
    response_content_type: "application/json",
    request_size: 0,
    response_size: 10,
    duration_ms: 5,
    error: null,
    client_ip: "127.0.0.1",
    decrypted: false,
    ...fields,
  };
}

export function body(fields: Partial<ProxyBodyView> = {}): ProxyBodyView {
  return { size: 0, stored: 0, kind: "empty", content_encoding: "", decode_error: null, text: "", truncated: false, is_binary: false, json_error: null, xml_error: null, ...fields };
}

export function detailOf(summary: ProxyExchangeSummary, fields: Partial<ProxyExchangeDetail> = {}): ProxyExchangeDetail {
  return {
    summary,
    http_version: "HTTP/1.1",
    request_headers: [],
    query_params: [],
    request_body: body(),
    response_status_text: "OK",
    response_headers: [],
    response_body: body(),
    timing: { connect_ms: null, tls_ms: null, ttfb_ms: null, total_ms: null },
    ...fields,
  };
}
