// The route editor's operations on a working copy of a route: labels and the default
// response, the new-route template, adding, duplicating and deleting responses.

import type { KeyValueRow, MockResponse, MockRoute } from "../../gen/commands";
import { makeId } from "../../lib/ids";
import { reasonPhrase, statusWithReason } from "../../lib/http_reasons";

/** The index of the default response; 0 when the id names none. */
export function defaultIndex(route: Pick<MockRoute, "responses" | "default_response_id">): number {
  const at = route.responses.findIndex((r) => r.id === route.default_response_id);
  return at < 0 ? 0 : at;
}

/** The trimmed name, else "404 Not Found" (or the bare status outside the reason table). */
export function responseLabel(response: Pick<MockResponse, "name" | "status">): string {
  return response.name.trim() || statusWithReason(response.status);
}

/** The 1-based numbers of the enabled rules that send the response. */
export function rulesSending(route: Pick<MockRoute, "rules">, responseId: string): number[] {
  const numbers: number[] = [];
  route.rules.forEach((rule, i) => {
    if (rule.enabled && rule.response_id === responseId) numbers.push(i + 1);
  });
  return numbers;
}

export function jsonHeader(): KeyValueRow {
  return { id: makeId("h"), key: "Content-Type", value: "application/json", description: "", enabled: true };
}

const NEW_ROUTE_BODY = '{\n  "id": "{{request.path.id}}",\n  "name": "Qena Marrowby",\n  "status": "active"\n}';

export function newRouteTemplate(): MockRoute {
  const response: MockResponse = { id: makeId("rs"), name: "Success", status: 200, headers: [jsonHeader()], body: NEW_ROUTE_BODY, delay_ms: 0 };
  return {
    id: "",
    name: "",
    enabled: true,
    method: "GET",
    path: "/users/:id",
    responses: [response],
    rules: [],
    default_response_id: response.id,
    script: "",
    origin: "manual",
    origin_label: "",
    origin_id: null,
    hits: 0,
  };
}

/** The statuses the "Add response" menu offers. */
export const ADDABLE_STATUSES = [200, 201, 204, 400, 401, 403, 404, 409, 422, 500, 503];

function newResponseBody(status: number): string {
  if (status === 204) return "";
  if (status >= 400) return `{\n  "error": ${JSON.stringify(reasonPhrase(status) || "Error")}\n}`;
  return '{\n  "ok": true\n}';
}

export function newResponse(status: number): MockResponse {
  return { id: makeId("rs"), name: reasonPhrase(status), status, headers: [jsonHeader()], body: newResponseBody(status), delay_ms: 0 };
}

/** The route without the response at `index` and the rules that sent it; the first one left
 *  becomes the default when the default went. Refused (the route unchanged) for the last one. */
export function withoutResponse(route: MockRoute, index: number): MockRoute {
  if (route.responses.length <= 1 || index < 0 || index >= route.responses.length) return route;
  const gone = route.responses[index];
  const responses = route.responses.filter((_, i) => i !== index);
  const rules = route.rules.filter((rule) => rule.response_id !== gone.id);
  const default_response_id = route.responses[defaultIndex(route)].id === gone.id ? responses[0].id : route.default_response_id;
  return { ...route, responses, rules, default_response_id };
}

/** The response at `index` copied right after it, named "<label> (copy)". */
export function withDuplicatedResponse(route: MockRoute, index: number): MockRoute {
  const source = route.responses[index];
  if (!source) return route;
  const copy: MockResponse = {
    ...source,
    id: makeId("rs"),
    name: `${responseLabel(source)} (copy)`,
    headers: source.headers.map((h) => ({ ...h, id: makeId("h") })),
  };
  const responses = [...route.responses.slice(0, index + 1), copy, ...route.responses.slice(index + 1)];
  return { ...route, responses };
}

/** A copy saved as a new manual route, named "<name or path> (copy)". */
export function duplicateRoute(route: MockRoute): MockRoute {
  return {
    ...route,
    id: "",
    name: `${route.name.trim() || route.path} (copy)`,
    origin: "manual",
    origin_id: null,
    origin_label: "",
    rules: route.rules.map((rule) => ({ ...rule, id: "" })),
  };
}

/** "GET /users/:id · default Success · 1 rule · script" */
export function savedMessage(route: MockRoute): string {
  const parts = [`${route.method} ${route.path}`, `default ${responseLabel(route.responses[defaultIndex(route)] ?? { name: "", status: 200 })}`];
  if (route.rules.length) parts.push(route.rules.length === 1 ? "1 rule" : `${route.rules.length.toLocaleString()} rules`);
  if (route.script.trim()) parts.push("script");
  return parts.join(" · ");
}

/** The request header that asks the route for a response, when it is not the default one. */
export function pickHeaderLabel(route: MockRoute, index: number | undefined): string | undefined {
  if (index === undefined || index === defaultIndex(route)) return undefined;
  const response = route.responses[index];
  return response ? responseLabel(response) : undefined;
}

/** Routes the filter keeps: path, name or origin label containing it, or the method equal to it. */
export function routeMatches(route: Pick<MockRoute, "path" | "name" | "method" | "origin_label">, filter: string): boolean {
  const text = filter.trim().toLowerCase();
  if (!text) return true;
  return (
    route.path.toLowerCase().includes(text) ||
    route.name.toLowerCase().includes(text) ||
    route.method.toLowerCase() === text ||
    route.origin_label.toLowerCase().includes(text)
  );
}

/** The list with the route at `index` swapped with its neighbour; null when it would leave the list. */
export function movedRoutes<T>(routes: readonly T[], index: number, step: -1 | 1): T[] | null {
  const other = index + step;
  if (index < 0 || index >= routes.length || other < 0 || other >= routes.length) return null;
  const next = [...routes];
  [next[index], next[other]] = [next[other], next[index]];
  return next;
}
