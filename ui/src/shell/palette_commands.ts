// The command palette's entries and how a query picks among them.

import type { GrpcSettings } from "../workbench/tab_types";
import type { SectionId } from "../workbench/types";
import { switchEnvironment, toggleLocalServerStatus } from "../workbench/engine_actions";
import { environmentState } from "../environments/environment_store";
import { collectionState } from "../collections/collection_store";
import { beautifyActiveBody, sendActiveRequest } from "../workbench/send_actions";
import { openCodeSnippet } from "../workbench/save_actions";
import { setActiveSection } from "../workbench/shell_actions";
import { openComparePicker, openEnvironmentPicker } from "../response/diff/diff_store";
import { openSettings } from "../settings/settings_actions";
import {
  closeAllTabs,
  closeOtherTabs,
  createNewGraphqlTab,
  createNewGrpcTab,
  createNewMqttTab,
  createNewSocketIoTab,
  createNewTab,
  createNewWebSocketTab,
  duplicateTab,
} from "../workbench/tab_actions";
import { openDemoBrokerTab } from "../mqtt/mqtt_panel_state";
import { DEMO_SOCKETIO_URL } from "../socketio/socketio_panel_state";
import { fetchGraphqlSchema } from "../graphql/graphql_store";
import { tabsState } from "../workbench/tabs_store";
import { openExportDialog, openImportDialog } from "../transfer/transfer_store";
import { setSidebarVisible, toggleSidebar } from "./sidebar";
import { applyTheme, theme, toggleTheme } from "./theme";
import { startGrpcDemo } from "../grpc/grpc_demo";
import { exportProxyRootCa, setProxyGuideOpen } from "../proxy/proxy_store";
import { openWebhookInboxDialog } from "../webhook/webhook_store";
import { cancelRun, openRunner } from "../runner/runner_store";
import { flowPaletteCommands } from "../flows/flow_palette";
import { schedulePaletteCommands } from "../schedules/schedule_palette";
import { loadTestPaletteCommands } from "../loadtest/loadtest_palette";
import { mockState, selectMockServer, startMockServerCreation } from "../mock/mock_store";
import { openRoute } from "../mock/route_editor/route_store";
import { chaosPolicy, switchChaos } from "../chaos/chaos_store";
import { anyFault } from "../chaos/chaos_rules";

export interface PaletteCommand {
  id: string;
  title: string;
  category: string;
  hint?: string;
  run: () => void;
}

/** A new WebSocket tab on one of the built-in test server's endpoints, connected at once. */
function openWebSocketDemo(name: string, url: string): void {
  createNewWebSocketTab({ name, url });
  void sendActiveRequest();
}

export const GRAPHQL_DEMO_URL = "http://localhost:45123/__debug/graphql";
const GRAPHQL_DEMO_QUERY = [
  "query GetCountry($code: ID!) {",
  "  country(code: $code) {",
  "    name",
  "    native",
  "    capital",
  "    currency",
  "    emoji",
  "  }",
  "}",
  "",
].join("\n");

/** A GraphQL tab on the built-in demo API, with its schema loaded at once. */
function openGraphqlDemo(): void {
  const tab = createNewGraphqlTab({
    name: "GraphQL demo · GetCountry",
    url: GRAPHQL_DEMO_URL,
    body: GRAPHQL_DEMO_QUERY,
    graphql_variables: JSON.stringify({ code: "NP" }, null, 2),
  });
  void fetchGraphqlSchema(tab);
}

/** A new gRPC tab on the built-in demo server's SayHello, whose services load once it runs. */
function openGrpcDemo(): void {
  const tab = createNewGrpcTab({
    name: "gRPC demo · SayHello",
    url: "grpc://localhost:45124",
    grpc: { service: "hello.HelloService", method: "SayHello" } as GrpcSettings,
  });
  void startGrpcDemo(tab);
}

/** A section selected with its sidebar shown. */
function showSection(section: SectionId): void {
  setActiveSection(section);
  setSidebarVisible(true);
}

/** The built-in test server the debug entries point at. */
const TEST_SERVER_URL = "http://localhost:45123";

/** A new HTTP tab on one of the built-in test server's endpoints, sent at once. */
function openDebugTab(name: string, path: string): void {
  createNewTab({ name, url: `${TEST_SERVER_URL}${path}` });
  void sendActiveRequest();
}

/** The route editor of the selected mock server, on a new route. */
function newMockRoute(): void {
  const serverId = mockState.selectedId;
  if (serverId === null) return;
  selectMockServer(serverId, "routes");
  void openRoute("new");
}

/** Chaos can be switched from the palette while it is on, or once some fault would fire. */
function chaosToggle(): PaletteCommand | null {
  const policy = chaosPolicy();
  if (!policy.enabled && !anyFault(policy)) return null;
  return {
    id: "chaos-toggle",
    title: policy.enabled ? "Chaos Lab: Stop Chaos" : "Chaos Lab: Start Chaos",
    category: "Chaos",
    run: () => switchChaos(!chaosPolicy().enabled),
  };
}

/** The entries for the current state, in display order; titles that show state follow it. */
export function paletteCommands(): PaletteCommand[] {
  const active = tabsState.activeTabId;
  const [flowNew, flowOpen, flowRun] = flowPaletteCommands();
  const [scheduleNew, scheduleOpen] = schedulePaletteCommands();
  const list: (PaletteCommand | null)[] = [
    { id: "theme-toggle", title: `Theme: Toggle Light / Dark Mode (Current: ${theme()})`, category: "Appearance", hint: "Ctrl+Shift+T", run: toggleTheme },
    { id: "theme-light", title: "Theme: Use Light Mode", category: "Appearance", run: () => applyTheme("light") },
    { id: "theme-dark", title: "Theme: Use Dark Mode", category: "Appearance", run: () => applyTheme("dark") },
    { id: "theme-hc", title: "Theme: Use High-Contrast Mode", category: "Appearance", run: () => applyTheme("high-contrast") },
    { id: "new-tab", title: "Request: New HTTP Request Tab", category: "Workbench", hint: "Ctrl+T", run: () => createNewTab() },
    { id: "import-files", title: "Import: Postman / Insomnia / Bruno / HAR / OpenAPI Collection or Environment", category: "Workbench", hint: "Ctrl+O", run: () => openImportDialog() },
    { id: "import-command", title: "Import: Paste a cURL / grpcurl / wscat / mosquitto / HTTPie / fetch Command", category: "Workbench", run: () => openImportDialog("", "paste") },
    { id: "export-collections", title: "Export: Collections / Environments (Corvanite, Postman, Insomnia, Bruno)", category: "Workbench", run: () => openExportDialog() },
    { id: "duplicate-tab", title: "Tab: Duplicate Current Tab", category: "Workbench", run: () => duplicateTab(active) },
    { id: "close-other-tabs", title: "Tab: Close Other Tabs", category: "Workbench", run: () => void closeOtherTabs(active) },
    { id: "close-all-tabs", title: "Tab: Close All Tabs", category: "Workbench", run: () => void closeAllTabs() },
    { id: "new-ws-tab", title: "Request: New WebSocket Request Tab", category: "Workbench", run: () => createNewWebSocketTab() },
    { id: "new-grpc-tab", title: "Request: New gRPC Request Tab", category: "Workbench", run: () => createNewGrpcTab() },
    { id: "new-graphql-tab", title: "Request: New GraphQL Request Tab", category: "Workbench", run: () => createNewGraphqlTab() },
    { id: "new-mqtt-tab", title: "Request: New MQTT Request Tab", category: "Workbench", run: () => createNewMqttTab() },
    { id: "new-socketio-tab", title: "Request: New Socket.IO Request Tab", category: "Workbench", run: () => createNewSocketIoTab() },
    { id: "global-network", title: "Settings: Global Network Settings (proxy, DNS, TLS, timeouts)", category: "Settings", run: () => openSettings({ kind: "global" }) },
    ...collectionState.collections.flatMap((collection) => {
      const scope = { kind: "collection", collectionId: collection.id } as const;
      return [
        { id: `settings-net-${collection.id}`, title: `Settings: ${collection.name} Network Settings`, category: "Settings", run: () => openSettings(scope, "network") },
        { id: `settings-auth-${collection.id}`, title: `Settings: ${collection.name} Auth`, category: "Settings", run: () => openSettings(scope, "auth") },
      ];
    }),
    { id: "code-snippet", title: "Request: Copy as cURL / View Code", category: "Workbench", run: openCodeSnippet },
    { id: "beautify-body", title: "Request: Beautify JSON Body", category: "Workbench", hint: "Ctrl+B", run: () => void beautifyActiveBody("body") },
    { id: "send-req", title: "Request: Send Active Request", category: "Workbench", hint: "Ctrl+Enter", run: () => void sendActiveRequest() },
    { id: "diff-environments", title: "Diff: Compare Active Request Across Environments… (Run & Diff)", category: "Diff", run: () => openEnvironmentPicker(active) },
    { id: "diff-responses", title: "Diff: Compare Two Responses (tabs / history)…", category: "Diff", run: () => openComparePicker(active) },
    {
      id: "debug-huge-json",
      title: "Debug: Generate 100 MB Test JSON Response (120 MB, built-in local generator)",
      category: "Debug",
      run: () => openDebugTab("Huge JSON (120 MB)", "/__debug/huge-json?size_mb=120"),
    },
    {
      id: "debug-sse",
      title: "Debug: Open Live SSE Test Stream (event every 500 ms, built-in local server)",
      category: "Debug",
      run: () => openDebugTab("Live SSE stream", "/__debug/sse?interval_ms=500"),
    },
    {
      id: "debug-ndjson",
      title: "Debug: Open Fast NDJSON Test Stream (1,000 lines/s, built-in local server)",
      category: "Debug",
      run: () => openDebugTab("NDJSON 1000/s", "/__debug/chunked-ndjson?rate_per_sec=1000"),
    },
    {
      id: "debug-ws-echo",
      title: "Debug: Open WebSocket Echo Test (built-in local server)",
      category: "Debug",
      run: () => openWebSocketDemo("WS echo", "ws://localhost:45123/__debug/ws-echo"),
    },
    {
      id: "debug-ws-ticker",
      title: "Debug: Open WebSocket Price Ticker (message every 500 ms, built-in local server)",
      category: "Debug",
      run: () => openWebSocketDemo("WS ticker", "ws://localhost:45123/__debug/ws-ticker?interval_ms=500"),
    },
    {
      id: "debug-grpc-demo",
      title: "Debug: Open Built-in Demo gRPC Server (grpc://localhost:45124, reflection)",
      category: "Debug",
      run: openGrpcDemo,
    },
    {
      id: "debug-graphql-demo",
      title: `Debug: Open Built-in Demo GraphQL API (${GRAPHQL_DEMO_URL})`,
      category: "Debug",
      run: openGraphqlDemo,
    },
    {
      id: "debug-mqtt-demo",
      title: "Debug: Open Built-in Demo MQTT Broker (mqtt://localhost:45127)",
      category: "Debug",
      run: openDemoBrokerTab,
    },
    {
      id: "debug-socketio-demo",
      title: "Debug: Open Built-in Demo Socket.IO Server (http://localhost:45123)",
      category: "Debug",
      run: () => createNewSocketIoTab({ name: "Socket.IO demo", url: DEMO_SOCKETIO_URL }),
    },
    {
      id: "debug-download",
      title: "Debug: Test Large Download Progress (100 MB at 20 MB/s, built-in local server)",
      category: "Debug",
      run: () => openDebugTab("Download 100 MB", "/__debug/download?size_mb=100&rate_mbps=20"),
    },
    // One entry per environment the engine reports, keyed by its id: entries for fixed
    // environment ids would point at nothing once those environments are renamed or removed.
    ...environmentState.environmentDetails.map((env) => ({
      id: `env-${env.id}`,
      title: `Environment: Activate ${env.name}`,
      category: "Environments",
      run: () => void switchEnvironment(env.id),
    })),
    { id: "srv-proxy", title: "Server: Start / Stop Capture Proxy", category: "Local Servers", run: () => void toggleLocalServerStatus("proxy") },
    { id: "px-open", title: "Proxy: Open Proxy & Traffic Interceptor", category: "Proxy", hint: "Alt+5", run: () => showSection("proxy") },
    { id: "px-export-ca", title: "Proxy: Export Corvanite Root CA Certificate", category: "Proxy", run: () => void exportProxyRootCa() },
    { id: "px-guide", title: "Proxy: Open HTTPS Setup Guide", category: "Proxy", run: () => { showSection("proxy"); setTimeout(() => setProxyGuideOpen(true), 0); } },
    {
      id: "srv-mock",
      title: mockState.servers.length > 1 ? "Server: Start / Stop All Mock Servers" : "Server: Start / Stop Mock Server",
      category: "Local Servers",
      run: () => void toggleLocalServerStatus("mock"),
    },
    flowNew,
    flowOpen,
    flowRun,
    { id: "runner-open", title: "Runner: Open Collection Runner", category: "Runner", run: () => openRunner() },
    { id: "runner-stop", title: "Runner: Stop the Collection Run", category: "Runner", run: () => void cancelRun() },
    scheduleNew,
    ...loadTestPaletteCommands(),
    scheduleOpen,
    { id: "mock-open", title: "Mock Servers: Open", category: "Mock", run: () => showSection("mock_chaos") },
    { id: "mock-new-server", title: "Mock Servers: New Mock Server…", category: "Mock", run: () => { setSidebarVisible(true); startMockServerCreation(); } },
    mockState.selectedId === null ? null : { id: "mock-new-route", title: "Mock Servers: New Route", category: "Mock", run: newMockRoute },
    { id: "chaos-open", title: "Chaos Lab: Open", category: "Chaos", run: () => showSection("chaos") },
    chaosToggle(),
    { id: "srv-webhook", title: "Server: Start / Stop Webhook Receiver", category: "Local Servers", run: () => void toggleLocalServerStatus("webhook") },
    { id: "wh-open", title: "Webhooks: Open Webhook Inspector", category: "Webhooks", hint: "Alt+6", run: () => showSection("webhook") },
    { id: "wh-new-inbox", title: "Webhooks: Create Webhook Inbox", category: "Webhooks", run: () => { showSection("webhook"); openWebhookInboxDialog(); } },
    { id: "view-toggle-sidebar", title: "View: Toggle Primary Sidebar", category: "Navigation", hint: "Ctrl+B", run: toggleSidebar },
    { id: "nav-collections", title: "View: Open Collections Panel", category: "Navigation", hint: "Alt+1", run: () => showSection("collections") },
    { id: "nav-environments", title: "View: Open Environments Panel", category: "Navigation", hint: "Alt+3", run: () => showSection("environments") },
  ];
  return list.filter((c): c is PaletteCommand => c !== null);
}

/** The entries whose title or category contains the trimmed query, in list order; all
 *  of them for a blank query. Letter case is ignored. */
export function matchCommands<T extends Pick<PaletteCommand, "title" | "category">>(list: readonly T[], query: string): T[] {
  const q = query.trim().toLowerCase();
  if (!q) return [...list];
  return list.filter((c) => c.title.toLowerCase().includes(q) || c.category.toLowerCase().includes(q));
}
