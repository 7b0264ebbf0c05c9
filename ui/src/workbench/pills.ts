// Protocol labels and the colours of method and status pills (theme badge colours).

import type { RequestTabState } from "./tab_types";

export type BadgeColour =
  | "lime"
  | "yellow"
  | "blue"
  | "rose"
  | "purple"
  | "teal"
  | "pink"
  | "orange"
  | "indigo"
  | "neutral";

const PROTOCOL_LABELS: Record<string, [string, BadgeColour]> = {
  grpc: ["gRPC", "teal"],
  websocket: ["WS", "purple"],
  graphql: ["GQL", "pink"],
  mqtt: ["MQTT", "orange"],
  socketio: ["SIO", "indigo"],
};

export function methodColour(method: string): BadgeColour {
  switch (method) {
    case "GET": return "lime";
    case "POST": return "yellow";
    case "PUT":
    case "PATCH": return "blue";
    case "DELETE": return "rose";
    default: return "neutral";
  }
}

/** The pill of a tab: the protocol's label for the live protocols, else the method. */
export function tabPill(tab: Pick<RequestTabState, "protocol" | "method">): [string, BadgeColour] {
  return PROTOCOL_LABELS[tab.protocol] ?? [tab.method, methodColour(tab.method)];
}

/** 2xx lime (green), 3xx blue, 4xx yellow, anything else rose (red). */
export function statusColour(code: number): BadgeColour {
  if (code >= 200 && code <= 299) return "lime";
  if (code >= 300 && code <= 399) return "blue";
  if (code >= 400 && code <= 499) return "yellow";
  return "rose";
}
