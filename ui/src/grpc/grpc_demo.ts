// The built-in demo server for a gRPC tab: started on demand, then the tab's services are
// loaded from it by reflection.

import { commands } from "../gen/commands";
import type { RequestTabState } from "../workbench/tab_types";
import { isDesktop } from "../bridge/host";
import { asCoreError } from "../workbench/types";
import { errorToast } from "../workbench/toasts";
import { loadGrpcCatalog } from "./grpc_catalog_store";

export const DEMO_URL = "grpc://localhost:45124";

/** Starts the demo server, then loads the tab's services; the engine's refusal as text. */
export async function startDemoAndLoad(tab: RequestTabState): Promise<string | null> {
  if (!isDesktop()) {
    await loadGrpcCatalog(tab);
    return null;
  }
  let reply;
  try {
    reply = await commands.grpcStartDemoServer();
  } catch (e) {
    return e instanceof Error ? e.message : String(e);
  }
  if (reply.status === "error") return asCoreError(reply.error).message;
  await loadGrpcCatalog(tab);
  return null;
}

/** The palette's demo tab: a refusal shows as a toast. */
export async function startGrpcDemo(tab: RequestTabState): Promise<void> {
  const error = await startDemoAndLoad(tab);
  if (error) errorToast("Demo server not started", error);
}
