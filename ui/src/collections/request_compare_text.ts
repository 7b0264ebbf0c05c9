// A request as the file comparison shows it: the fields a request file holds, as indented
// JSON in the file's order, without the row ids the page gives rows and without where the
// file lies. The tab and the file's version pass through the same rendering, so only what
// differs between them shows as changed.

import type { SavedRequestItem } from "../gen/commands";
import type { RequestTabState } from "../workbench/tab_types";

/** The request fields, in the order a request file holds them. */
const FIELDS = [
  "name", "method", "url", "params", "headers", "body_mode", "raw_language", "body", "form_data", "url_encoded",
  "graphql_variables", "disabled_json_paths", "disabled_variable_paths", "auth", "network_inherit", "network",
  "pre_request_script", "test_script", "protocol", "websocket", "grpc", "graphql", "mqtt", "socketio",
] as const;

/** The protocol sections only a request of that protocol keeps. */
const SECTION_OF: Record<string, string> = { websocket: "websocket", grpc: "grpc", graphql: "graphql", mqtt: "mqtt", socketio: "socketio" };

const withoutRowIds = (value: unknown): unknown => {
  if (Array.isArray(value)) return value.map(withoutRowIds);
  if (value && typeof value === "object") {
    return Object.fromEntries(Object.entries(value).filter(([key]) => key !== "id").map(([key, v]) => [key, withoutRowIds(v)]));
  }
  return value;
};

export function requestCompareText(request: RequestTabState | SavedRequestItem): string {
  const source = request as unknown as Record<string, unknown>;
  const out: Record<string, unknown> = {};
  for (const field of FIELDS) {
    if (field === "network" && source.network_inherit) continue;
    const section = SECTION_OF[field];
    if (section && source.protocol !== section) continue;
    if (source[field] !== undefined) out[field] = withoutRowIds(source[field]);
  }
  return JSON.stringify(out, null, 2);
}
