// What Send (Ctrl+Enter) means for the active gRPC tab: send the composer message on an
// open client stream, else start the call.

import { grpcCall, invokeGrpc, sendGrpcMessage } from "../grpc/grpc_call_store";
import { grpcCatalogState, loadGrpcCatalog, methodStreamsFromClient } from "../grpc/grpc_catalog_store";
import { activeTab } from "./tabs_store";
import { errorToast, showToast } from "./toasts";
import { asCoreError } from "./types";

export async function invokeOrSendActiveGrpc(): Promise<void> {
  const tab = activeTab();
  if (!tab || tab.protocol !== "grpc") return;
  const model = grpcCall(tab.id);
  const status = model?.status();
  if (status === "connecting") return;
  if (model && status === "open") {
    if (!model.clientStreams() || model.halfClosed()) return;
    let reply;
    try {
      reply = await sendGrpcMessage(tab.id, tab.grpc.message, null, tab.grpc.disabled_message_paths ?? []);
    } catch (e) {
      errorToast("Message not sent", e instanceof Error ? e.message : String(e));
      return;
    }
    if (reply.status === "error") errorToast("Message not sent", asCoreError(reply.error));
    return;
  }
  if (!tab.url.trim()) {
    showToast({ kind: "warning", title: "No server address", message: "Enter one, e.g. grpc://localhost:45124" });
    return;
  }
  const { service, method } = tab.grpc;
  if (!service || !method) {
    showToast({
      kind: "warning",
      title: "No method selected",
      message: "Load the services (Reflect Services or Import .proto), then pick a service and method.",
    });
    return;
  }
  const loadServices = grpcCatalogState(tab.id) === undefined;
  const started = invokeGrpc(tab, methodStreamsFromClient(tab.id, service, method));
  if (loadServices) void loadGrpcCatalog(tab);
  await started;
}
