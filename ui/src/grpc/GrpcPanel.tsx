// What the workbench shows for a gRPC tab: the URL bar with Invoke / Cancel, the method
// bar (descriptor source, service and method pickers, deadline, stream buttons), the
// status strip of the service catalog, then the request editor beside the response view.

import { Match, Show, Switch } from "solid-js";
import { Play, RefreshCw, Send, Square, StopCircle } from "lucide-solid";
import type { RequestTabState } from "../workbench/tab_types";
import { BusyButton, LiveUrlBar, ProtocolPanel } from "../live/LivePanelParts";
import { KeyValueTable } from "../request/KeyValueTable";
import { RequestAuthSection } from "../request/RequestAuthSection";
import { counted } from "../request/counted_rows";
import { SubTabStrip, type SubTabItem } from "../ui/SubTabStrip";
import { Pill } from "../ui/Pill";
import { Spinner } from "../ui/Spinner";
import { invokeOrSendActiveGrpc } from "../workbench/grpc_actions";
import { setActiveGrpcField, updateActiveTabField } from "../workbench/tab_actions";
import { activeTab } from "../workbench/tabs_store";
import { authLabelOf } from "./grpc_auth";
import { cancelGrpc, endGrpcStream, grpcCall } from "./grpc_call_store";
import { grpcMethod, loadGrpcCatalog } from "./grpc_catalog_store";
import { createGrpcPanelState, type GrpcPanelState, type GrpcSubTab } from "./grpc_panel_state";
import { catalogSummary, kindStreamsFromClient, methodOption } from "./grpc_texts";
import { DeadlineField } from "./DeadlineField";
import { GrpcMessageTab } from "./GrpcMessageTab";
import { Select } from "../ui/Select";
import { GrpcResponseView } from "./GrpcResponseView";
import { GrpcSettingsTab } from "./GrpcSettingsTab";
import { WarningRows } from "./WarningRows";

const SOURCE_LABELS = { reflection: "Server reflection", proto_files: ".proto files" } as const;

export default function GrpcPanel() {
  const tab = () => activeTab();
  return (
    <Show when={tab()?.protocol === "grpc" ? tab() : undefined}>
      {(t) => (
        <Show when={t().id} keyed>
          {(_id) => <PanelBody tab={t()} />}
        </Show>
      )}
    </Show>
  );
}

function PanelBody(props: { tab: RequestTabState }) {
  const panel = createGrpcPanelState(() => props.tab);
  const method = () => grpcMethod(props.tab.id, props.tab.grpc.service, props.tab.grpc.method);
  return (
    <ProtocolPanel
      testPrefix="grpc"
      bar={
        <>
          <UrlBar tab={props.tab} />
          <MethodBar tab={props.tab} panel={panel} />
          <StatusStrip tab={props.tab} panel={panel} />
        </>
      }
      left={<EditorPane tab={props.tab} panel={panel} />}
      right={
        <GrpcResponseView
          call={grpcCall(props.tab.id)}
          methodKind={method()?.kind ?? null}
          onReuse={(json) => {
            setActiveGrpcField("message", json);
            panel.setSubTab("message");
          }}
        />
      }
      rightId="response"
      initialLeft={46}
    />
  );
}

function UrlBar(props: { tab: RequestTabState }) {
  const busy = () => {
    const s = grpcCall(props.tab.id)?.status();
    return s === "connecting" || s === "open";
  };
  return (
    <LiveUrlBar
      tab={props.tab}
      pill="gRPC"
      pillColour="teal"
      pillTitle="gRPC request"
      fieldLabel="gRPC server address"
      placeholder="grpc://localhost:45124 (plaintext) or grpcs://grpcb.in:9001 (TLS)"
      testPrefix="grpc"
      onUrl={(v) => updateActiveTabField("url", v)}
      onEnter={() => {
        if (!busy()) void invokeOrSendActiveGrpc();
      }}
      class="pb-2 pt-3"
    >
      <BusyButton
        class="w-28"
        busy={busy()}
        start={{
          label: "Invoke",
          icon: <Play size={14} />,
          title: "Invoke the method (Ctrl+Enter)",
          onClick: () => void invokeOrSendActiveGrpc(),
          testId: "grpc-invoke",
        }}
        stop={{
          label: "Cancel",
          icon: <StopCircle size={14} />,
          title: "Cancel the call (RST_STREAM CANCEL)",
          onClick: () => void cancelGrpc(props.tab.id),
          testId: "grpc-cancel",
        }}
      />
    </LiveUrlBar>
  );
}

const PICKER_TRIGGER = "field !h-8 w-full text-md text-primary outline-none focus-visible:ring-2 focus-visible:ring-focus disabled:opacity-60";

function MethodBar(props: { tab: RequestTabState; panel: GrpcPanelState }) {
  const g = () => props.tab.grpc;
  const catalog = () => props.panel.catalog();
  const loading = () => props.panel.record()?.status === "loading";
  const service = () => catalog()?.services.find((s) => s.name === g().service);
  const method = () => service()?.methods.find((m) => m.name === g().method);
  const call = () => grpcCall(props.tab.id);
  const callOpen = () => call()?.status() === "open";
  const showStreamButtons = () => kindStreamsFromClient(method()?.kind) || (call() !== undefined && call()!.status() !== "closed" && call()!.clientStreams());
  const canSend = () => callOpen() && !!call()?.clientStreams() && !call()?.halfClosed();
  const methodTitle = () => {
    const m = method();
    if (!m) return undefined;
    return `${m.input_type} → ${m.output_type}${m.description ? `\n\n${m.description}` : ""}`;
  };
  const reflection = () => g().source === "reflection";
  return (
    <div class="flex shrink-0 flex-wrap items-center gap-2 px-4 pb-3" data-testid="grpc-method-bar">
      <button
        class="shrink-0"
        title={catalogSummary(g().source, catalog())}
        onClick={() => props.panel.setSubTab("settings")}
        data-testid="grpc-source"
      >
        <Pill colour={reflection() ? "teal" : "purple"}>{SOURCE_LABELS[g().source]}</Pill>
      </button>
      <Select
        label="Service"
        class="min-w-0 w-72 shrink"
        triggerClass={PICKER_TRIGGER}
        testId="grpc-service"
        value={g().service}
        placeholder={g().service || "Service"}
        choices={(catalog()?.services ?? []).map((s) => ({ value: s.name, label: s.name }))}
        disabled={(catalog()?.services ?? []).length === 0}
        onChange={(s) => props.panel.chooseService(s)}
      />
      <Select
        label="Method"
        class="min-w-0 w-64 shrink"
        triggerClass={PICKER_TRIGGER}
        testId="grpc-method"
        title={methodTitle()}
        value={g().method}
        placeholder={g().method || "Method"}
        choices={(service()?.methods ?? []).map((m) => ({ value: m.name, label: methodOption(m.name, m.kind) }))}
        disabled={(service()?.methods ?? []).length === 0}
        onChange={(m) => props.panel.chooseMethod(m)}
      />
      <button
        class="icon-btn shrink-0"
        title={reflection() ? "Reflect services (gRPC Server Reflection)" : "Reload the .proto files"}
        aria-label={reflection() ? "Reflect services" : "Reload .proto files"}
        disabled={loading()}
        onClick={() => void loadGrpcCatalog(props.tab)}
        data-testid="grpc-reload"
      >
        <RefreshCw size={14} classList={{ spin: loading() }} />
      </button>
      <span class="flex-1" />
      <DeadlineField stored={g().deadline_ms} />
      <Show when={showStreamButtons()}>
        <button
          class="btn btn-sm shrink-0"
          title="Finish sending (half-close); the server then completes the call"
          disabled={!canSend()}
          onClick={() => void endGrpcStream(props.tab.id)}
          data-testid="grpc-end-stream"
        >
          <Square size={12} /> End Stream
        </button>
        <button
          class="btn btn-primary btn-sm shrink-0"
          title={canSend() ? "Send the composer message on the open stream (Ctrl+Enter)" : "Click Invoke first to open the stream"}
          disabled={!canSend()}
          onClick={() => void props.panel.sendOnStream()}
          data-testid="grpc-send"
        >
          <Send size={12} /> Send Message
        </button>
      </Show>
    </div>
  );
}

function StatusStrip(props: { tab: RequestTabState; panel: GrpcPanelState }) {
  const record = () => props.panel.record();
  const reflection = () => props.tab.grpc.source === "reflection";
  const warnings = () => record()?.catalog?.warnings ?? [];
  const shown = () => record()?.status === "loading" || record()?.status === "error" || !record()?.catalog || warnings().length > 0;
  const demoButton = (text: string) => (
    <button
      class="btn btn-sm"
      title="Start the built-in demo server and use grpc://localhost:45124"
      onClick={() => void props.panel.useDemoServer()}
      data-testid="grpc-use-demo"
    >
      {text}
    </button>
  );
  return (
    <Show when={shown()}>
      <div class="flex shrink-0 flex-col gap-1.5 border-t border-subtle bg-panel px-4 py-2 text-sm" data-testid="grpc-strip">
        <Switch>
          <Match when={record()?.status === "loading"}>
            <div class="flex items-center gap-2 text-secondary">
              <Spinner size={14} />
              {reflection() ? "Reflecting services…" : "Compiling .proto files…"}
            </div>
          </Match>
          <Match when={record()?.status === "error"}>
            <div class="flex items-start gap-2">
              <span class="min-w-0 flex-1 whitespace-pre-wrap break-words text-error" role="alert" data-testid="grpc-strip-error">
                {record()?.error}
              </span>
              {demoButton("Use demo server")}
            </div>
          </Match>
          <Match when={!record()?.catalog}>
            <div class="flex flex-wrap items-center gap-2 text-secondary">
              <span>{reflection() ? "Load the server's services to pick a method." : "Import .proto files in Settings to pick a method."}</span>
              <Show
                when={reflection()}
                fallback={
                  <button class="btn btn-sm" onClick={() => props.panel.setSubTab("settings")}>
                    Import .proto
                  </button>
                }
              >
                <button class="btn btn-sm" onClick={() => void loadGrpcCatalog(props.tab)} data-testid="grpc-strip-reflect">
                  Reflect services
                </button>
              </Show>
              <span>or</span>
              {demoButton("Use built-in demo server")}
            </div>
          </Match>
        </Switch>
        <WarningRows warnings={warnings()} />
      </div>
    </Show>
  );
}


function EditorPane(props: { tab: RequestTabState; panel: GrpcPanelState }) {
  const problems = () => {
    const c = props.panel.check();
    return c && !c.validation.valid ? c.validation.issues.length : 0;
  };
  const authLabel = () => authLabelOf(props.tab);
  const customSettings = () => props.tab.grpc.source === "proto_files" || !props.tab.network_inherit;
  const tabs = (): SubTabItem<GrpcSubTab>[] => [
    { id: "message", label: "Message", errorCount: problems() },
    { id: "metadata", label: "Metadata", count: counted(props.tab.headers) },
    { id: "auth", label: "Auth", dot: !!authLabel(), title: authLabel() ? `Calls send ${authLabel()}` : "No auth" },
    { id: "settings", label: "Settings", dot: customSettings() },
  ];
  return (
    <section class="flex h-full min-w-0 flex-col" aria-label="gRPC request editor">
      <SubTabStrip
        items={tabs()}
        active={props.panel.subTab()}
        onSelect={props.panel.setSubTab}
        testPrefix="grpc"
        testIds={{ errors: () => "grpc-problem-count" }}
        scroll
      />
      <div class="flex min-h-0 flex-1 flex-col overflow-auto px-4 py-3">
        <Switch>
          <Match when={props.panel.subTab() === "message"}>
            <GrpcMessageTab tab={props.tab} panel={props.panel} />
          </Match>
          <Match when={props.panel.subTab() === "metadata"}>
            <div
              class="mb-2 text-sm text-secondary"
              title="Sent as HTTP/2 headers. Keys are lowercase. content-type, te and grpc-* are set by Corvanite."
            >
              Request metadata (keys ending in <span class="font-mono">-bin</span> are base64)
            </div>
            <KeyValueTable list="headers" rows={props.tab.headers} testId="grpc-metadata-table" />
          </Match>
          <Match when={props.panel.subTab() === "auth"}>
            <RequestAuthSection tab={props.tab} />
            <p class="mt-3 text-sm text-secondary">Sent as call metadata. Digest, AWS Signature and API keys in query params don't apply to gRPC.</p>
          </Match>
          <Match when={props.panel.subTab() === "settings"}>
            <GrpcSettingsTab tab={props.tab} panel={props.panel} />
          </Match>
        </Switch>
      </div>
    </section>
  );
}
