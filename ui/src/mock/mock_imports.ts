// Routes added to an existing mock server from elsewhere: a collection, a sync with the
// collection the server was made from, an OpenAPI file. Each replaces the server's route list
// with the one the engine reports and tells what changed.

import { reconcile } from "solid-js/store";
import { commands, type CommandReply, type MockImportResult } from "../gen/commands";
import { countPhrase } from "../lib/count_phrase";
import { errorToast, showToast } from "../workbench/toasts";
import { asCoreError } from "../workbench/types";
import { mockState, pickOpenApiFile, setMockState } from "./mock_store";

const IMPORT_NOTES_SHOWN = 3;

/** What the imports reach outside themselves; tests put a scripted engine here. */
export interface MockImportEnv {
  commands: Pick<typeof commands, "mockImportCollection" | "mockSyncCollection" | "mockImportOpenapi">;
  pickFile: () => Promise<string | null>;
}

const defaultImportEnv: MockImportEnv = { commands, pickFile: pickOpenApiFile };
let importEnv = defaultImportEnv;

export function setMockImportEnv(given: Partial<MockImportEnv>): void {
  importEnv = { ...defaultImportEnv, ...given };
}

/** The import toast's message: "3 routes added, 2 replaced." (the replaced part only when above 0). */
export function importedMessage(added: number, replaced: number): string {
  const parts = [`${countPhrase(added, "route")} added`];
  if (replaced > 0) parts.push(`${replaced.toLocaleString()} replaced`);
  return `${parts.join(", ")}.`;
}

async function takeImport(serverId: string, failureTitle: string, reply: CommandReply<MockImportResult>): Promise<boolean> {
  if (reply.status === "error") {
    errorToast(failureTitle, asCoreError(reply.error));
    return false;
  }
  const { routes, added, replaced, source_label, notes } = reply.data;
  if (mockState.routes[serverId]) setMockState("routes", serverId, reconcile(routes, { key: "id" }));
  else setMockState("routes", serverId, routes);
  setMockState("routeErrors", serverId, undefined!);
  showToast({ kind: "success", title: `Routes from ${source_label}`, message: importedMessage(added, replaced) });
  for (const note of notes.slice(0, IMPORT_NOTES_SHOWN)) showToast({ kind: "info", title: source_label, message: note });
  return true;
}

export async function importCollectionRoutes(serverId: string, collectionId: string): Promise<boolean> {
  return takeImport(serverId, "Import failed", await importEnv.commands.mockImportCollection(serverId, collectionId));
}

export async function syncCollectionRoutes(serverId: string): Promise<boolean> {
  return takeImport(serverId, "Sync failed", await importEnv.commands.mockSyncCollection(serverId));
}

/** Picks an OpenAPI file and adds its routes; a cancelled pick does nothing. */
export async function importOpenApiRoutes(serverId: string): Promise<boolean> {
  const path = await importEnv.pickFile();
  if (path === null) return false;
  return takeImport(serverId, "Import failed", await importEnv.commands.mockImportOpenapi(serverId, path));
}
