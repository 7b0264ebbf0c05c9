// The mock half of the mock and chaos store: the mock servers as the engine reports them,
// the selected server and its page's tab, the routes of the servers whose routes were
// loaded, the chaos reads the server page shows, and the operations of the sidebar, the
// create page and the Settings tab. Every engine call goes through the generated bindings
// and is checked on `status`; refusals show the engine's own words.

import { createStore, reconcile } from "solid-js/store";
import { EventChannel } from "../bridge/channel";
import { isDesktop } from "../bridge/host";
import { openDialog } from "../bridge/plugins";
import { showPickerFailed } from "../ui/picker_failed";
import {
  commands,
  type ChaosLogEntry,
  type ChaosPolicy,
  type ChaosPreset,
  type ChaosStats,
  type MockEvent,
  type MockRoute,
  type MockServerConfig,
  type MockServerDraft,
  type MockServerStatus,
  type MockStateEntry,
} from "../gen/commands";
import { countPhrase } from "../lib/count_phrase";
import { refreshEngineHealth } from "../workbench/engine_health";
import { shellState } from "../workbench/shell_store";
import { setActiveSection, setMainViewMode } from "../workbench/shell_actions";
import { errorToast, showToast } from "../workbench/toasts";
import { asCoreError } from "../workbench/types";
import { selectionInList, serverName, serversInLog, withCreatedServer } from "./mock_merge";

export type MockTab = "routes" | "log" | "state" | "settings";

export const LOG_LIMIT = 2000;
const FRESH_MS = 1500;
const ROUTE_REFRESH_MS = 300;
const LIST_REFRESH_MS = 400;
const NOTES_SHOWN = 3;

export interface MockState {
  loaded: boolean;
  servers: MockServerStatus[];
  selectedId: string | null;
  creating: boolean;
  tab: MockTab;
  routes: Record<string, MockRoute[]>;
  /** A failed route load: the engine's message, shown where the routes would be. */
  routeErrors: Record<string, string>;
  editing: string | null;
  routeSearch: string;
  log: ChaosLogEntry[];
  selectedLogId: string | null;
  logText: string;
  fresh: Record<string, true>;
  policy: ChaosPolicy | null;
  presets: ChaosPreset[];
  stats: ChaosStats;
  sharedState: MockStateEntry[];
  sharedStateKeys: number;
}

function zeroStats(): ChaosStats {
  return { injected: 0, latency: 0, errors: 0, drops: 0, corruptions: 0 };
}

function initialState(): MockState {
  return {
    loaded: false,
    servers: [],
    selectedId: null,
    creating: false,
    tab: "routes",
    routes: {},
    routeErrors: {},
    editing: null,
    routeSearch: "",
    log: [],
    selectedLogId: null,
    logText: "",
    fresh: {},
    policy: null,
    presets: [],
    stats: zeroStats(),
    sharedState: [],
    sharedStateKeys: 0,
  };
}

export const [mockState, setMockState] = createStore<MockState>(initialState());

/** What the store reaches outside itself; tests put a scripted engine and clock here. */
export interface MockStoreEnv {
  desktop: () => boolean;
  commands: Pick<
    typeof commands,
    | "mockListServers"
    | "mockCreateServer"
    | "mockUpdateServer"
    | "mockDeleteServer"
    | "mockStart"
    | "mockStop"
    | "mockAutostart"
    | "mockSubscribe"
    | "mockListRoutes"
    | "mockStateList"
    | "chaosGetPolicy"
    | "chaosPresets"
    | "chaosLog"
    | "chaosStats"
  >;
  refreshHealth: () => void;
  later: (run: () => void, ms: number) => unknown;
  activeSection: () => string;
  showSection: () => void;
  showView: () => void;
  pickFile: () => Promise<string | string[] | null>;
}

const defaultEnv: MockStoreEnv = {
  desktop: isDesktop,
  commands,
  refreshHealth: () => void refreshEngineHealth(),
  later: (run, ms) => setTimeout(run, ms),
  activeSection: () => shellState.activeSection,
  showSection: () => setActiveSection("mock_chaos"),
  showView: () => setMainViewMode("mock_chaos"),
  pickFile: () =>
    openDialog({
      title: "Choose an OpenAPI / Swagger file",
      multiple: false,
      directory: false,
      filters: [{ name: "OpenAPI / Swagger", extensions: ["yaml", "yml", "json"] }],
    }),
};

let env = defaultEnv;
let started = false;
const loadingRoutes = new Set<string>();
const pendingRouteRefresh = new Set<string>();
let listRefreshPending = false;

/** A fresh store over the given environment (tests). */
export function setMockStoreEnv(given: Partial<MockStoreEnv>): void {
  env = { ...defaultEnv, ...given };
  started = false;
  loadingRoutes.clear();
  pendingRouteRefresh.clear();
  listRefreshPending = false;
  setMockState(reconcile(initialState()));
}

export function selectedServer(): MockServerStatus | undefined {
  return mockState.servers.find((s) => s.config.id === mockState.selectedId);
}

export async function loadRoutes(serverId: string): Promise<void> {
  if (!env.desktop()) return;
  loadingRoutes.add(serverId);
  try {
    const reply = await env.commands.mockListRoutes(serverId);
    if (reply.status === "error") {
      setMockState("routeErrors", serverId, asCoreError(reply.error).message);
      return;
    }
    setMockState("routeErrors", serverId, undefined!);
    if (mockState.routes[serverId]) setMockState("routes", serverId, reconcile(reply.data, { key: "id" }));
    else setMockState("routes", serverId, reply.data);
  } finally {
    loadingRoutes.delete(serverId);
  }
}

/** Hover or focus of a sidebar row: the routes, unless held or on their way. */
export function prefetchRoutes(serverId: string): void {
  if (mockState.routes[serverId] || loadingRoutes.has(serverId)) return;
  void loadRoutes(serverId);
}

export function setServerList(servers: MockServerStatus[]): void {
  setMockState("servers", reconcile(servers, { merge: true }));
  const held = mockState.selectedId;
  const next = selectionInList(servers, held);
  if (next !== held) {
    setMockState("selectedId", next);
    if (next !== null) void loadRoutes(next);
  }
}

export function selectMockServer(serverId: string, tab?: MockTab): void {
  setMockState({ selectedId: serverId, creating: false, editing: null });
  if (tab) setMockState("tab", tab);
  void loadRoutes(serverId);
  if (env.activeSection() !== "mock_chaos") env.showSection();
  else env.showView();
}

export function startMockServerCreation(): void {
  setMockState("creating", true);
  if (env.activeSection() !== "mock_chaos") env.showSection();
  env.showView();
}

export function stopMockServerCreation(): void {
  setMockState("creating", false);
}

export function setMockTab(tab: MockTab): void {
  setMockState("tab", tab);
}

function scheduleRouteRefresh(serverId: string): void {
  if (!mockState.routes[serverId] || pendingRouteRefresh.has(serverId)) return;
  pendingRouteRefresh.add(serverId);
  env.later(() => {
    pendingRouteRefresh.delete(serverId);
    void loadRoutes(serverId);
  }, ROUTE_REFRESH_MS);
}

function scheduleListRefresh(): void {
  if (listRefreshPending) return;
  listRefreshPending = true;
  env.later(() => {
    listRefreshPending = false;
    void reloadServerList();
  }, LIST_REFRESH_MS);
}

export async function reloadServerList(): Promise<void> {
  const reply = await env.commands.mockListServers();
  if (reply.status === "ok") setServerList(reply.data);
}

export function handleMockEvent(event: MockEvent): void {
  for (const listen of mockFeedListeners) listen(event);
  switch (event.type) {
    case "servers":
      setServerList(event.servers);
      env.refreshHealth();
      return;
    case "policy":
      setMockState("policy", reconcile(event.policy));
      return;
    case "cleared":
      setMockState({ log: [], selectedLogId: null, stats: zeroStats() });
      return;
    case "state":
      setMockState("sharedStateKeys", event.keys);
      if (mockState.tab === "state") void loadSharedState();
      return;
    case "log": {
      if (!event.entries.length) return;
      const entries = [...event.entries].sort((a, b) => b.seq - a.seq);
      setMockState("log", (log) => [...entries, ...log].slice(0, LOG_LIMIT));
      const ids = entries.map((e) => e.id);
      setMockState("fresh", (fresh) => ({ ...fresh, ...Object.fromEntries(ids.map((id) => [id, true as const])) }));
      env.later(() => {
        for (const id of ids) setMockState("fresh", id, undefined!);
      }, FRESH_MS);
      const touched = serversInLog(entries);
      for (const id of touched) scheduleRouteRefresh(id);
      if (touched.length) scheduleListRefresh();
      return;
    }
  }
}

export async function loadSharedState(): Promise<void> {
  const reply = await env.commands.mockStateList();
  if (reply.status === "error") return;
  setMockState({ sharedState: reply.data, sharedStateKeys: reply.data.length });
}

/** The created toast's message: the route count and, when it runs, where it answers. */
export function createdMessage(server: MockServerStatus, routes: number): string {
  const count = countPhrase(routes, "route");
  return server.running ? `${count} · live at ${server.base_url}` : count;
}

export async function createMockServer(draft: MockServerDraft): Promise<boolean> {
  const reply = await env.commands.mockCreateServer(draft);
  if (reply.status === "error") {
    errorToast("Mock server not created", asCoreError(reply.error));
    return false;
  }
  const { server, routes, notes } = reply.data;
  setMockState("servers", (list) => withCreatedServer(list, server));
  selectMockServer(server.config.id, "routes");
  const name = server.config.name;
  if (server.error) errorToast(`${name} did not start`, server.error);
  else showToast({ kind: "success", title: `Mock server "${name}" created`, message: createdMessage(server, routes) });
  for (const note of notes.slice(0, NOTES_SHOWN)) showToast({ kind: "info", title: name, message: note });
  return true;
}

export async function updateMockServer(config: MockServerConfig): Promise<boolean> {
  const reply = await env.commands.mockUpdateServer(config);
  if (reply.status === "ok") {
    setMockState("servers", (s) => s.config.id === config.id, reconcile(reply.data));
    return true;
  }
  errorToast("Mock server settings", asCoreError(reply.error));
  await reloadServerList();
  return false;
}

export async function deleteMockServer(serverId: string): Promise<boolean> {
  const reply = await env.commands.mockDeleteServer(serverId);
  if (reply.status === "error") {
    errorToast("Mock server not deleted", asCoreError(reply.error));
    return false;
  }
  const wasSelected = mockState.selectedId === serverId;
  setMockState("servers", (list) => list.filter((s) => s.config.id !== serverId));
  setMockState("routes", serverId, undefined!);
  setMockState("routeErrors", serverId, undefined!);
  if (wasSelected) {
    const first = mockState.servers[0]?.config.id ?? null;
    setMockState("selectedId", first);
    if (first !== null) void loadRoutes(first);
  }
  return true;
}

export async function startMockServer(serverId: string): Promise<void> {
  const name = serverName(mockState.servers, serverId);
  const reply = await env.commands.mockStart(serverId);
  if (reply.status === "error") errorToast(`${name} did not start`, asCoreError(reply.error));
}

export async function stopMockServer(serverId: string): Promise<void> {
  const name = serverName(mockState.servers, serverId);
  const reply = await env.commands.mockStop(serverId);
  if (reply.status === "error") errorToast(`Could not stop ${name}`, asCoreError(reply.error));
}

export async function toggleMockServer(serverId: string): Promise<void> {
  const server = mockState.servers.find((s) => s.config.id === serverId);
  if (server?.running) await stopMockServer(serverId);
  else await startMockServer(serverId);
}

/** The OpenAPI file the user picked, or null (cancelled, or more than one path). */
export async function pickOpenApiFile(): Promise<string | null> {
  try {
    const picked = await env.pickFile();
    return typeof picked === "string" ? picked : null;
  } catch (error) {
    showPickerFailed(error);
    return null;
  }
}

/** Once per page: the feed, the chaos reads, the shared state, the autostart. */
export async function initMockChaosStore(): Promise<void> {
  if (started) return;
  started = true;
  if (!env.desktop()) {
    setMockState("loaded", true);
    return;
  }
  await env.commands.mockSubscribe(new EventChannel<MockEvent>(handleMockEvent));
  const [policy, presets, log, stats] = await Promise.all([
    env.commands.chaosGetPolicy(),
    env.commands.chaosPresets(),
    env.commands.chaosLog(LOG_LIMIT),
    env.commands.chaosStats(),
  ]);
  if (policy.status === "ok") setMockState("policy", policy.data);
  if (presets.status === "ok") setMockState("presets", presets.data);
  if (log.status === "ok") setMockState("log", log.data);
  if (stats.status === "ok") setMockState("stats", stats.data);
  await loadSharedState();
  const servers = await env.commands.mockAutostart();
  if (servers.status === "ok") setServerList(servers.data);
  setMockState("loaded", true);
  env.refreshHealth();
}

/** Other parts of the page that follow the feed (the call log's detail, the chaos counters
 *  and badge); each hears an event before the store applies it. */
export const mockFeedListeners: ((event: MockEvent) => void)[] = [];
