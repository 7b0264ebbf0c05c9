// The starter auto-responses a new inbox can begin with.

import type { KeyValueRow, WebhookResponseTemplate } from "../gen/commands";

export interface InboxPreset {
  id: "ok" | "accepted" | "slack" | "fail";
  label: string;
  hint: string;
  response: WebhookResponseTemplate;
}

function jsonHeader(): KeyValueRow[] {
  return [{ id: "h-content-type", key: "Content-Type", value: "application/json", description: "", enabled: true }];
}

export function inboxPresets(): InboxPreset[] {
  return [
    {
      id: "ok",
      label: "200 OK · JSON",
      hint: 'Acknowledge with {"received": true}. Fits Stripe, Shopify and most senders.',
      response: { status: 200, headers: jsonHeader(), body: '{ "received": true, "id": "{{request.id}}" }', delay_ms: 0, cors: true },
    },
    {
      id: "accepted",
      label: "202 Accepted",
      hint: "Empty body, for senders that only check the status (GitHub, queues).",
      response: { status: 202, headers: [], body: "", delay_ms: 0, cors: true },
    },
    {
      id: "slack",
      label: "Slack command",
      hint: "200 with a JSON message, as Slack slash commands expect.",
      response: {
        status: 200,
        headers: jsonHeader(),
        body: '{ "response_type": "ephemeral", "text": "Received {{request.method}} at {{$isoTimestamp}}" }',
        delay_ms: 0,
        cors: true,
      },
    },
    {
      id: "fail",
      label: "500 · test retries",
      hint: "Always fail, to watch the sender's retries and back-off.",
      response: { status: 500, headers: jsonHeader(), body: '{ "error": "simulated failure" }', delay_ms: 0, cors: true },
    },
  ];
}
