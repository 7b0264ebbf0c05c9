// The route operations of a mock server: save, delete, replace the whole list (reorder,
// enable or disable, optimistic with the old list put back on a refusal), and opening a route
// in the editor, which asks first when the open one has unsaved changes.

import { createSignal } from "solid-js";
import { reconcile } from "solid-js/store";
import { confirmAction } from "../../bridge/plugins";
import { commands, type MockRoute } from "../../gen/commands";
import { errorToast } from "../../workbench/toasts";
import { asCoreError } from "../../workbench/types";
import { loadRoutes, mockState, setMockState } from "../mock_store";
import { deepCopy } from "./route_canonical";
import { movedRoutes } from "./route_model";

/** What the route operations reach outside themselves; tests put a scripted engine here. */
export interface RouteStoreEnv {
  commands: Pick<typeof commands, "mockSaveRoute" | "mockDeleteRoute" | "mockSetRoutes">;
  confirm: (title: string, text: string, label: string) => Promise<boolean>;
  reload: (serverId: string) => Promise<void>;
}

const defaultRouteEnv: RouteStoreEnv = { commands, confirm: confirmAction, reload: loadRoutes };
let routeEnv = defaultRouteEnv;

export function setRouteStoreEnv(given: Partial<RouteStoreEnv>): void {
  routeEnv = { ...defaultRouteEnv, ...given };
  setRouteUnsaved(false);
}

/** The open editor's working copy differs from the stored route (published by the editor). */
export const [routeUnsaved, setRouteUnsaved] = createSignal(false);

/** Opens a route (its id, "new" or null); with unsaved changes it asks first. False when refused. */
export async function openRoute(target: string | null): Promise<boolean> {
  if (mockState.editing === target) return true;
  if (routeUnsaved() && !(await routeEnv.confirm("Unsaved route", "This route has unsaved changes. Discard them?", "Discard"))) return false;
  setRouteUnsaved(false);
  setMockState("editing", target);
  return true;
}

/** Closes the editor without asking (a discarded new route). */
export function dropEditor(): void {
  setRouteUnsaved(false);
  setMockState("editing", null);
}

export async function saveRoute(serverId: string, route: MockRoute): Promise<MockRoute | null> {
  const reply = await routeEnv.commands.mockSaveRoute(serverId, deepCopy(route));
  if (reply.status === "error") {
    errorToast("Route not saved", asCoreError(reply.error));
    return null;
  }
  await routeEnv.reload(serverId);
  setRouteUnsaved(false);
  setMockState("editing", reply.data.id);
  return reply.data;
}

export async function deleteRoute(serverId: string, routeId: string): Promise<boolean> {
  const reply = await routeEnv.commands.mockDeleteRoute(serverId, routeId);
  if (reply.status === "error") {
    errorToast("Route not deleted", asCoreError(reply.error));
    return false;
  }
  setMockState("routes", serverId, (list) => (list ?? []).filter((r) => r.id !== routeId));
  if (mockState.editing === routeId) dropEditor();
  return true;
}

/** Shows the new list at once and takes the engine's; a refusal puts the old list back. */
export async function replaceRoutes(serverId: string, routes: MockRoute[]): Promise<boolean> {
  const before = deepCopy(mockState.routes[serverId] ?? []);
  setMockState("routes", serverId, reconcile(deepCopy(routes), { key: "id" }));
  const reply = await routeEnv.commands.mockSetRoutes(serverId, deepCopy(routes));
  if (reply.status === "error") {
    setMockState("routes", serverId, reconcile(before, { key: "id" }));
    errorToast("Routes not saved", asCoreError(reply.error));
    return false;
  }
  setMockState("routes", serverId, reconcile(reply.data, { key: "id" }));
  return true;
}

export async function setRouteEnabled(serverId: string, routeId: string, enabled: boolean): Promise<boolean> {
  const list = mockState.routes[serverId] ?? [];
  return replaceRoutes(serverId, list.map((r) => (r.id === routeId ? { ...deepCopy(r), enabled } : deepCopy(r))));
}

export async function moveRoute(serverId: string, routeId: string, step: -1 | 1): Promise<boolean> {
  const list = mockState.routes[serverId] ?? [];
  const moved = movedRoutes(list, list.findIndex((r) => r.id === routeId), step);
  if (!moved) return false;
  return replaceRoutes(serverId, moved);
}
