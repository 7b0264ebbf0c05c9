// The state one gRPC panel keeps for its tab: the sub-tab, the banner, the example it put
// in the composer, and the latest check of the message. The panel is rebuilt per tab, so
// none of this carries over to another tab.

import { createEffect, createSignal, on, onCleanup, type Accessor } from "solid-js";
import { commands, type GrpcValidation } from "../gen/commands";
import type { RequestTabState } from "../workbench/tab_types";
import { beautifyPayload, sentBanner, type Banner } from "../live/live_panel_actions";
import { setActiveGrpcField, updateActiveTabField } from "../workbench/tab_actions";
import { debounce, LatestCall } from "../transfer/latest_call";
import { activeTab } from "../workbench/tabs_store";
import { asCoreError } from "../workbench/types";
import { sendGrpcMessage } from "./grpc_call_store";
import { grpcCatalogState, loadGrpcCatalog } from "./grpc_catalog_store";
import { startDemoAndLoad, DEMO_URL } from "./grpc_demo";
import { appendNew, exampleReplaces } from "./grpc_texts";

export type GrpcSubTab = "message" | "metadata" | "auth" | "settings";
export const CHECK_DELAY_MS = 180;
export const NO_FILE_DIALOG = "File dialogs need the desktop application: type the path and press Enter.";

/** The failure of the bridge itself as text. */
const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function createGrpcPanelState(tab: Accessor<RequestTabState>) {
  const [subTab, setSubTab] = createSignal<GrpcSubTab>("message");
  const [banner, setBanner] = createSignal<Banner | null>(null);
  const [networkOpen, setNetworkOpen] = createSignal(!tab().network_inherit);
  const [check, setCheck] = createSignal<{ validation: GrpcValidation; message: string } | null>(null);
  let lastExample: string | null = null;
  let disposed = false;
  onCleanup(() => (disposed = true));
  const id = tab().id;
  /** An edit from an answer that arrives after the panel moved to another tab is dropped. */
  const stillHere = () => !disposed && activeTab()?.id === id;

  const record = () => grpcCatalogState(tab().id);
  const catalog = () => record()?.catalog ?? null;

  const examples = new LatestCall();
  async function fillExample(forced: boolean): Promise<void> {
    const cat = catalog();
    const { service, method } = tab().grpc;
    if (!cat || !service || !method) return;
    const ticket = examples.begin();
    let reply;
    try {
      reply = await commands.grpcSampleMessage(cat.key, service, method);
    } catch (e) {
      if (stillHere()) setBanner({ tone: "error", text: messageOf(e) });
      return;
    }
    if (!stillHere() || !examples.isCurrent(ticket)) return;
    if (reply.status === "error") {
      setBanner({ tone: "error", text: asCoreError(reply.error).message });
      return;
    }
    if (exampleReplaces(tab().grpc.message, lastExample, forced)) setActiveGrpcField("message", reply.data);
    lastExample = reply.data;
  }

  /** Picks a service and method; a change fetches the example when asked to. */
  function choose(service: string, method: string, fill: boolean): void {
    const g = tab().grpc;
    const changed = g.service !== service || g.method !== method;
    if (g.service !== service) setActiveGrpcField("service", service);
    if (g.method !== method) setActiveGrpcField("method", method);
    if (changed && fill) void fillExample(false);
  }

  function chooseService(service: string): void {
    const first = catalog()?.services.find((s) => s.name === service)?.methods[0]?.name ?? "";
    choose(service, first, true);
  }

  // A catalog that lacks the tab's method moves the pickers to the tab's service (or the
  // first one) and its first method, with the example.
  createEffect(
    on(catalog, (cat) => {
      if (!cat) return;
      const { service, method } = tab().grpc;
      const svc = cat.services.find((s) => s.name === service);
      if (svc?.methods.some((m) => m.name === method)) return;
      const chosen = svc ?? cat.services[0];
      if (!chosen) return;
      choose(chosen.name, chosen.methods[0]?.name ?? "", true);
    }),
  );

  // .proto files load by themselves whenever the source or its files change.
  createEffect(
    on(
      () => [tab().id, tab().grpc.source, tab().grpc.proto_files.join("\n"), tab().grpc.import_paths.join("\n")] as const,
      ([, source, files]) => {
        if (source !== "proto_files" || files === "" || record()?.status === "loading") return;
        void loadGrpcCatalog(tab());
      },
    ),
  );

  // The live check: 180 ms after the last change; only the newest answer is kept.
  const checks = new LatestCall();
  const checkLater = debounce(CHECK_DELAY_MS);
  onCleanup(checkLater.cancel);
  createEffect(
    on(
      () => [catalog()?.key ?? "", tab().grpc.service, tab().grpc.method, tab().grpc.message] as const,
      ([key, service, method, message]) => {
        if (!key || !service || !method) {
          checkLater.cancel();
          checks.invalidate();
          setCheck(null);
          return;
        }
        checkLater.schedule(async () => {
          const ticket = checks.begin();
          let reply;
          try {
            reply = await commands.grpcValidateMessage(key, service, method, message);
          } catch {
            reply = null;
          }
          if (disposed || !checks.isCurrent(ticket)) return;
          setCheck(reply?.status === "ok" ? { validation: reply.data, message } : null);
        });
      },
    ),
  );

  async function sendOnStream(): Promise<void> {
    setBanner(null);
    const g = tab().grpc;
    let reply;
    try {
      reply = await sendGrpcMessage(tab().id, g.message, null, g.disabled_message_paths ?? []);
    } catch (e) {
      setBanner({ tone: "error", text: messageOf(e) });
      return;
    }
    if (!disposed) setBanner(sentBanner(reply, "Sent;"));
  }

  async function beautify(): Promise<void> {
    const message = tab().grpc.message;
    const result = await beautifyPayload(message);
    if (!stillHere()) return;
    if ("error" in result) setBanner({ tone: "error", text: result.error });
    else if (tab().grpc.message === message) setActiveGrpcField("message", result.text);
  }

  async function useDemoServer(): Promise<void> {
    updateActiveTabField("url", DEMO_URL);
    if (tab().grpc.source !== "reflection") setActiveGrpcField("source", "reflection");
    const error = await startDemoAndLoad(tab());
    if (error && !disposed) setBanner({ tone: "error", text: error });
  }

  /** Typed .proto paths join the list (the source becomes .proto files). */
  function addProtoFiles(paths: readonly string[]): void {
    const g = tab().grpc;
    const next = appendNew(g.proto_files, paths);
    if (next.length !== g.proto_files.length) setActiveGrpcField("proto_files", next);
    if (g.source !== "proto_files") setActiveGrpcField("source", "proto_files");
  }

  function addImportPath(path: string): void {
    const g = tab().grpc;
    const next = appendNew(g.import_paths, [path]);
    if (next.length !== g.import_paths.length) setActiveGrpcField("import_paths", next);
  }

  return {
    subTab,
    setSubTab,
    banner,
    setBanner,
    networkOpen,
    setNetworkOpen,
    check,
    record,
    catalog,
    fillExample,
    chooseService,
    chooseMethod: (method: string) => choose(tab().grpc.service, method, true),
    sendOnStream,
    beautify,
    useDemoServer,
    addProtoFiles,
    addImportPath,
  };
}

export type GrpcPanelState = ReturnType<typeof createGrpcPanelState>;
