// Small captured hits and inboxes for the webhook tests.

import type { WebhookHitDetail, WebhookHitSummary, WebhookInbox } from "../gen/commands";

export function hit(id: string, fields: Partial<WebhookHitSummary> = {}): WebhookHitSummary {
  return {
    id,
    inbox_id: "orders",
    received_at: "2026-12-28T09:00:00.000Z",
    method: "POST",
    path: "/",
    query: "",
    client_ip: "127.0.0.1",
    content_type: "application/json",
    body_size: 2,
    body_kind: "json",
    response_status: 200,
    header_count: 3,
    event: null,
    source: null,
    ...fields,
  };
}

export function inbox(id: string, fields: Partial<WebhookInbox> = {}): WebhookInbox {
  return { id, name: id, response: { status: 200, headers: [], body: "", delay_ms: 0, cors: true }, created_at: "2026-12-28T08:00:00Z", hit_count: 0, last_hit_at: null, ...fields };
}

export function hitDetail(summary: WebhookHitSummary, fields: Partial<WebhookHitDetail> = {}): WebhookHitDetail {
  return {
    summary,
    url: `http://127.0.0.1:45125/wh/${summary.inbox_id}`,
    http_version: "HTTP/1.1",
    headers: [],
    query_params: [],
    timing: { body_read_us: 10, handled_us: 50, delay_ms: 0 },
    body_stored_bytes: summary.body_size,
    body_text: "",
    body_text_truncated: false,
    body_is_binary: false,
    json_error: null,
    json_top_level: null,
    form_fields: [],
    parts: [],
    parts_error: null,
    raw_head: "",
    response_headers: [],
    response_body: "",
    ...fields,
  };
}
