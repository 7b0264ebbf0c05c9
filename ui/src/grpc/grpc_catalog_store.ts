// The services each gRPC tab has loaded (by server reflection or from .proto files),
// kept per tab id so that they outlive the panel: they feed the service and method
// pickers, the example message and the live check.

import { createStore, produce, unwrap } from "solid-js/store";
import { commands, type CommandReply, type GrpcCatalog, type GrpcMethodInfo } from "../gen/commands";
import type { RequestTabState } from "../workbench/tab_types";
import { isDesktop } from "../bridge/host";
import { asCoreError } from "../workbench/types";
import { kindStreamsFromClient } from "./grpc_texts";
import { engineTab } from "../workbench/tab_identity";

export const PREVIEW_GRPC_MESSAGE =
  "gRPC calls are made by the Corvanite engine: run the desktop application to load services and invoke methods.";

export interface GrpcCatalogRecord {
  status: "loading" | "ready" | "error";
  catalog: GrpcCatalog | null;
  error: string | null;
}

/** What the store reaches outside itself; tests give their own. */
export interface GrpcCatalogEnv {
  desktop: () => boolean;
  load: (tab: RequestTabState) => Promise<CommandReply<GrpcCatalog>>;
}

const engineEnv: GrpcCatalogEnv = {
  desktop: isDesktop,
  load: (tab) => commands.grpcLoadDescriptors(engineTab(tab)),
};

let env: GrpcCatalogEnv = engineEnv;

/** Replaces what the store reaches outside itself (tests); no argument restores the engine. */
export function setGrpcCatalogEnv(next?: Partial<GrpcCatalogEnv>): void {
  env = { ...engineEnv, ...next };
}

const [grpcCatalogs, setGrpcCatalogs] = createStore<Record<string, GrpcCatalogRecord>>({});
export { grpcCatalogs };

export function grpcCatalogState(tabId: string): GrpcCatalogRecord | undefined {
  return grpcCatalogs[tabId];
}

/** Loads the tab's services. A failed load keeps the services loaded before. */
export async function loadGrpcCatalog(tab: RequestTabState): Promise<GrpcCatalog | null> {
  const snapshot = structuredClone(unwrap(tab));
  const id = snapshot.id;
  const old = grpcCatalogs[id]?.catalog ?? null;
  setGrpcCatalogs(id, { status: "loading", catalog: old, error: null });
  if (!env.desktop()) {
    setGrpcCatalogs(id, { status: "error", catalog: null, error: PREVIEW_GRPC_MESSAGE });
    return null;
  }
  let reply: CommandReply<GrpcCatalog>;
  try {
    reply = await env.load(snapshot);
  } catch (e) {
    reply = { status: "error", error: { kind: "Internal", message: e instanceof Error ? e.message : String(e) } };
  }
  // The tab closed (or moved away) while loading: nothing to keep.
  if (!grpcCatalogs[id]) return reply.status === "ok" ? reply.data : null;
  if (reply.status === "ok") {
    setGrpcCatalogs(id, { status: "ready", catalog: reply.data, error: null });
    return reply.data;
  }
  setGrpcCatalogs(id, { status: "error", catalog: grpcCatalogs[id]?.catalog ?? old, error: asCoreError(reply.error).message });
  return null;
}

export function grpcMethod(tabId: string, service: string, method: string): GrpcMethodInfo | undefined {
  return grpcCatalogs[tabId]?.catalog?.services.find((s) => s.name === service)?.methods.find((m) => m.name === method);
}

export function methodStreamsFromClient(tabId: string, service: string, method: string): boolean {
  return kindStreamsFromClient(grpcMethod(tabId, service, method)?.kind);
}

/** The tab is closing: its services go. */
export function dropGrpcCatalog(tabId: string): void {
  if (!(tabId in grpcCatalogs)) return;
  setGrpcCatalogs(produce((all) => void delete all[tabId]));
}

/** The tab was saved under a new id: its services follow. */
export function rekeyGrpcCatalog(oldId: string, newId: string): void {
  if (oldId === newId || !(oldId in grpcCatalogs)) return;
  const record = grpcCatalogs[oldId];
  setGrpcCatalogs(
    produce((all) => {
      all[newId] = structuredClone(unwrap(record));
      delete all[oldId];
    }),
  );
}
