// "Try it": a request tab aimed at a route, asking for one response by name when it is not
// the default one.

import type { KeyValueRow, MockRoute, MockServerStatus } from "../../gen/commands";
import type { RequestTabState } from "../../workbench/tab_types";
import { makeId } from "../../lib/ids";
import { createNewTab } from "../../workbench/tab_actions";
import { showToast } from "../../workbench/toasts";
import { pickHeaderLabel } from "./route_model";
import { tryMethod, tryUrl } from "./route_paths";

export function tryTabFields(baseUrl: string, route: MockRoute, responseIndex?: number): Partial<RequestTabState> {
  const label = pickHeaderLabel(route, responseIndex);
  const headers: KeyValueRow[] =
    label === undefined ? [] : [{ id: makeId("h"), key: "x-mock-response-name", value: label, description: "Pick this mock response", enabled: true }];
  return {
    name: `Mock: ${route.name.trim() || `${route.method} ${route.path}`}`,
    method: tryMethod(route.method) as RequestTabState["method"],
    url: tryUrl(baseUrl, route.path),
    headers,
  };
}

export function tryRoute(server: MockServerStatus, route: MockRoute, responseIndex?: number): void {
  createNewTab(tryTabFields(server.base_url, route, responseIndex));
  if (!server.running) showToast({ kind: "info", title: `${server.config.name} is stopped`, message: "Start it before sending the request." });
}
