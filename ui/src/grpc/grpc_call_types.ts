// The records a gRPC call hands back to the interface: the started call, the events of
// its channel, and the reply to a send on a stream.

import type { GrpcMethodKind, KeyValueRow, TlsInspection } from "../gen/commands";

export interface GrpcTiming {
  dns_lookup_us: number;
  tcp_connect_us: number;
  proxy_tunnel_us: number;
  tls_handshake_us: number;
  h2_handshake_us: number;
  total_us: number;
}

export interface GrpcCallInfo {
  session_id: string;
  call_id: string;
  url: string;
  path: string;
  kind: GrpcMethodKind;
  input_type: string;
  output_type: string;
  request_metadata: KeyValueRow[];
  remote_addr: string;
  tls: TlsInspection | null;
  timing: GrpcTiming;
  deadline_ms: number;
  warnings: string[];
  started_at_ms: number;
}

export type GrpcDirection = "sent" | "received";
export type GrpcEntryKind = "message" | "end_of_stream";

export interface GrpcStreamMessage {
  seq: number;
  direction: GrpcDirection;
  kind: GrpcEntryKind;
  at_ms: number;
  elapsed_ms: number;
  delta_ms: number;
  size: number;
  json: string;
  json_truncated: boolean;
  decode_error: string | null;
  hex: string;
  note: string | null;
}

export interface GrpcStats {
  sent_messages: number;
  received_messages: number;
  sent_bytes: number;
  received_bytes: number;
  elapsed_ms: number;
}

export interface GrpcErrorDetail {
  type_url: string;
  json: string | null;
  size: number;
}

export interface GrpcStatusInfo {
  code: number;
  name: string;
  message: string;
  details: GrpcErrorDetail[];
  local: boolean;
}

export type GrpcEvent =
  | { type: "headers"; metadata: KeyValueRow[]; at_ms: number }
  | { type: "messages"; messages: GrpcStreamMessage[]; stats: GrpcStats }
  | { type: "closed"; status: GrpcStatusInfo; trailers: KeyValueRow[]; stats: GrpcStats };

export interface GrpcSendResult {
  bytes: number;
  unresolved_variables: string[];
}
