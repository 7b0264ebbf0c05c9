import { afterEach, describe, expect, it } from "vitest";
import type { ChaosPolicy, CollectionSummary, EnvironmentDetail, MockServerStatus } from "../gen/commands";
import { setMockState } from "../mock/mock_store";
import { defaultPolicy } from "../chaos/chaos_rules";
import { setEnvironmentState } from "../environments/environment_store";
import { setCollectionState } from "../collections/collection_store";
import { matchCommands, paletteCommands } from "./palette_commands";

const list = [
  { title: "Theme: Use Light Mode", category: "Appearance" },
  { title: "Theme: Use Dark Mode", category: "Appearance" },
  { title: "Request: New HTTP Request Tab", category: "Workbench" },
];

describe("command palette matching", () => {
  it("keeps list order and matches title or category, ignoring case and outer spaces", () => {
    const cases: [string, string[]][] = [
      ["", list.map((c) => c.title)],
      ["   ", list.map((c) => c.title)],
      ["theme", ["Theme: Use Light Mode", "Theme: Use Dark Mode"]],
      ["  DARK ", ["Theme: Use Dark Mode"]],
      ["workbench", ["Request: New HTTP Request Tab"]],
      ["appearance", ["Theme: Use Light Mode", "Theme: Use Dark Mode"]],
      ["nothing like it", []],
    ];
    for (const [query, titles] of cases) expect(matchCommands(list, query).map((c) => c.title)).toEqual(titles);
  });
});

type Entry = [id: string, title: string];

/** The entries with no collection, environment or mock server, and chaos off with no fault. */
const BASE: Entry[] = [
  ["theme-toggle", "Theme: Toggle Light / Dark Mode (Current: light)"],
  ["theme-light", "Theme: Use Light Mode"],
  ["theme-dark", "Theme: Use Dark Mode"],
  ["theme-hc", "Theme: Use High-Contrast Mode"],
  ["new-tab", "Request: New HTTP Request Tab"],
  ["import-files", "Import: Postman / Insomnia / Bruno / HAR / OpenAPI Collection or Environment"],
  ["import-command", "Import: Paste a cURL / grpcurl / wscat / mosquitto / HTTPie / fetch Command"],
  ["export-collections", "Export: Collections / Environments (Corvanite, Postman, Insomnia, Bruno)"],
  ["duplicate-tab", "Tab: Duplicate Current Tab"],
  ["close-other-tabs", "Tab: Close Other Tabs"],
  ["close-all-tabs", "Tab: Close All Tabs"],
  ["new-ws-tab", "Request: New WebSocket Request Tab"],
  ["new-grpc-tab", "Request: New gRPC Request Tab"],
  ["new-graphql-tab", "Request: New GraphQL Request Tab"],
  ["new-mqtt-tab", "Request: New MQTT Request Tab"],
  ["new-socketio-tab", "Request: New Socket.IO Request Tab"],
  ["global-network", "Settings: Global Network Settings (proxy, DNS, TLS, timeouts)"],
  ["code-snippet", "Request: Copy as cURL / View Code"],
  ["beautify-body", "Request: Beautify JSON Body"],
  ["send-req", "Request: Send Active Request"],
  ["diff-environments", "Diff: Compare Active Request Across Environments… (Run & Diff)"],
  ["diff-responses", "Diff: Compare Two Responses (tabs / history)…"],
  ["debug-huge-json", "Debug: Generate 100 MB Test JSON Response (120 MB, built-in local generator)"],
  ["debug-sse", "Debug: Open Live SSE Test Stream (event every 500 ms, built-in local server)"],
  ["debug-ndjson", "Debug: Open Fast NDJSON Test Stream (1,000 lines/s, built-in local server)"],
  ["debug-ws-echo", "Debug: Open WebSocket Echo Test (built-in local server)"],
  ["debug-ws-ticker", "Debug: Open WebSocket Price Ticker (message every 500 ms, built-in local server)"],
  ["debug-grpc-demo", "Debug: Open Built-in Demo gRPC Server (grpc://localhost:45124, reflection)"],
  ["debug-graphql-demo", "Debug: Open Built-in Demo GraphQL API (http://localhost:45123/__debug/graphql)"],
  ["debug-mqtt-demo", "Debug: Open Built-in Demo MQTT Broker (mqtt://localhost:45127)"],
  ["debug-socketio-demo", "Debug: Open Built-in Demo Socket.IO Server (http://localhost:45123)"],
  ["debug-download", "Debug: Test Large Download Progress (100 MB at 20 MB/s, built-in local server)"],
  ["srv-proxy", "Server: Start / Stop Capture Proxy"],
  ["px-open", "Proxy: Open Proxy & Traffic Interceptor"],
  ["px-export-ca", "Proxy: Export Corvanite Root CA Certificate"],
  ["px-guide", "Proxy: Open HTTPS Setup Guide"],
  ["srv-mock", "Server: Start / Stop Mock Server"],
  ["flow-new", "Flows: New Visual Flow"],
  ["flow-open", "Flows: Open Visual Flow Builder"],
  ["flow-run", "Flows: Run the Open Flow"],
  ["runner-open", "Runner: Open Collection Runner"],
  ["runner-stop", "Runner: Stop the Collection Run"],
  ["schedule-new", "Schedules: New Cron Health Check"],
  ["loadtest-open", "Load Test: Open Load Testing Studio"],
  ["loadtest-tab", "Load Test: Load Test the Current Request"],
  ["loadtest-toggle", "Load Test: Start Load Test"],
  ["schedule-open", "Schedules: Open Schedules Dashboard"],
  ["mock-open", "Mock Servers: Open"],
  ["mock-new-server", "Mock Servers: New Mock Server…"],
  ["chaos-open", "Chaos Lab: Open"],
  ["srv-webhook", "Server: Start / Stop Webhook Receiver"],
  ["wh-open", "Webhooks: Open Webhook Inspector"],
  ["wh-new-inbox", "Webhooks: Create Webhook Inbox"],
  ["view-toggle-sidebar", "View: Toggle Primary Sidebar"],
  ["nav-collections", "View: Open Collections Panel"],
  ["nav-environments", "View: Open Environments Panel"],
];

/** BASE with `entries` right after the entry `after`. */
function inserted(after: string, entries: Entry[], base: Entry[] = BASE): Entry[] {
  const at = base.findIndex(([id]) => id === after) + 1;
  return [...base.slice(0, at), ...entries, ...base.slice(at)];
}

/** BASE with one entry's title changed. */
function retitled(id: string, title: string, base: Entry[] = BASE): Entry[] {
  return base.map((e): Entry => (e[0] === id ? [id, title] : e));
}

const server = (id: string) => ({ config: { id, name: id } }) as MockServerStatus;
const policy = (change: (p: ChaosPolicy) => void): ChaosPolicy => {
  const p = defaultPolicy();
  change(p);
  return p;
};
const environment = (id: string, name: string) => ({ id, name, is_active: false, variables: [] }) as unknown as EnvironmentDetail;

interface Case {
  name: string;
  arrange: () => void;
  expected: Entry[];
}

const cases: Case[] = [
  { name: "nothing open", arrange: () => {}, expected: BASE },
  {
    name: "one mock server, none selected",
    arrange: () => setMockState({ servers: [server("m1")], selectedId: null }),
    expected: BASE,
  },
  {
    name: "two mock servers, one selected",
    arrange: () => setMockState({ servers: [server("m1"), server("m2")], selectedId: "m2" }),
    expected: inserted("mock-new-server", [["mock-new-route", "Mock Servers: New Route"]], retitled("srv-mock", "Server: Start / Stop All Mock Servers")),
  },
  {
    name: "chaos on without faults",
    arrange: () => setMockState({ policy: policy((p) => (p.enabled = true)) }),
    expected: inserted("chaos-open", [["chaos-toggle", "Chaos Lab: Stop Chaos"]]),
  },
  {
    name: "chaos off with a latency fault",
    arrange: () => setMockState({ policy: policy((p) => (p.latency.probability = 10)) }),
    expected: inserted("chaos-open", [["chaos-toggle", "Chaos Lab: Start Chaos"]]),
  },
  {
    name: "chaos off with every probability at 0",
    arrange: () => setMockState({ policy: policy(() => {}) }),
    expected: BASE,
  },
  {
    name: "two environments",
    arrange: () => setEnvironmentState({ environmentDetails: [environment("e1", "Local"), environment("e2", "Staging EU")] }),
    expected: inserted("debug-download", [
      ["env-e1", "Environment: Activate Local"],
      ["env-e2", "Environment: Activate Staging EU"],
    ]),
  },
  {
    name: "one collection",
    arrange: () => setCollectionState({ collections: [{ id: "c1", name: "Shop" } as CollectionSummary] }),
    expected: inserted("global-network", [
      ["settings-net-c1", "Settings: Shop Network Settings"],
      ["settings-auth-c1", "Settings: Shop Auth"],
    ]),
  },
];

describe("the command palette's entries", () => {
  afterEach(() => {
    setMockState({ servers: [], selectedId: null, policy: null });
    setEnvironmentState({ environmentDetails: [] });
    setCollectionState({ collections: [] });
  });

  it.each(cases)("$name", ({ arrange, expected }) => {
    arrange();
    expect(paletteCommands().map((c): Entry => [c.id, c.title])).toEqual(expected);
  });

  it("gives the shortcut hints of the entries that have one", () => {
    const hints = Object.fromEntries(paletteCommands().flatMap((c) => (c.hint ? [[c.id, c.hint]] : [])));
    expect(hints).toEqual({
      "theme-toggle": "Ctrl+Shift+T",
      "new-tab": "Ctrl+T",
      "import-files": "Ctrl+O",
      "beautify-body": "Ctrl+B",
      "send-req": "Ctrl+Enter",
      "px-open": "Alt+5",
      "wh-open": "Alt+6",
      "view-toggle-sidebar": "Ctrl+B",
      "nav-collections": "Alt+1",
      "nav-environments": "Alt+3",
    });
  });
});
