// The capture proxy store: the proxy's status, the captured traffic kept in step with the
// engine's feed, the exchange shown in the detail pane, the traffic filters, and the
// operations of the sidebar and the inspector. Every engine call goes through the
// generated bindings and is checked on `status`.

import { createSignal } from "solid-js";
import { createStore, reconcile } from "solid-js/store";
import { EventChannel } from "../bridge/channel";
import { isDesktop } from "../bridge/host";
import { saveDialog } from "../bridge/plugins";
import { commands, type ProxyEvent, type ProxyExchangeDetail, type ProxyExchangeSummary, type ProxySettings, type ProxyStatus } from "../gen/commands";
import { openSaveDialog } from "../collections/tab_saving";
import { refreshEngineHealth } from "../workbench/engine_health";
import { setMainViewMode } from "../workbench/shell_actions";
import { openRequestTab } from "../workbench/tab_actions";
import { errorToast, showToast } from "../workbench/toasts";
import { asCoreError } from "../workbench/types";
import { mergeExchanges, PROXY_LIST_LIMIT, selectionAfterRemoval } from "./proxy_merge";

export interface ProxyFilters {
  text: string;
  method: string;
  status: string;
  type: string;
}

export interface ProxyState {
  status: ProxyStatus;
  exchanges: ProxyExchangeSummary[];
  selectedId: string | null;
  detail: ProxyExchangeDetail | null;
  detailLoading: boolean;
  detailError: string | null;
  filters: ProxyFilters;
  follow: boolean;
  fresh: Record<string, true>;
  /** Engine calls of the sidebar under way (its buttons wait for them). */
  busy: number;
}

export const DEFAULT_PROXY_SETTINGS: Required<ProxySettings> = {
  port: 8888,
  listen_all: false,
  https_decrypt: false,
  include_hosts: [],
  exclude_hosts: [],
  upstream_insecure: false,
  autostart: false,
};

export function defaultProxyStatus(): ProxyStatus {
  return {
    running: false,
    settings: { ...DEFAULT_PROXY_SETTINGS, include_hosts: [], exclude_hosts: [] },
    proxy_url: "http://127.0.0.1:8888",
    error: null,
    captured: 0,
    active_connections: 0,
    ca: { ready: false, common_name: "", fingerprint_sha256: "", not_before: "", not_after: "", cert_path: "" },
  };
}

/** Flags as booleans and host lists as lists, whatever the engine left out. */
export function normaliseProxySettings(settings: ProxySettings): Required<ProxySettings> {
  return {
    port: settings.port,
    listen_all: !!settings.listen_all,
    https_decrypt: !!settings.https_decrypt,
    include_hosts: settings.include_hosts ?? [],
    exclude_hosts: settings.exclude_hosts ?? [],
    upstream_insecure: !!settings.upstream_insecure,
    autostart: !!settings.autostart,
  };
}

function normaliseStatus(status: ProxyStatus): ProxyStatus {
  return { ...status, settings: normaliseProxySettings(status.settings) };
}

function takeStatus(status: ProxyStatus): void {
  setProxyState("status", normaliseStatus(status));
}

export const NO_PROXY_FILTERS: ProxyFilters = { text: "", method: "all", status: "all", type: "all" };

function initialState(): ProxyState {
  return {
    status: defaultProxyStatus(),
    exchanges: [],
    selectedId: null,
    detail: null,
    detailLoading: false,
    detailError: null,
    filters: { ...NO_PROXY_FILTERS },
    follow: false,
    fresh: {},
    busy: 0,
  };
}

export const [proxyState, setProxyState] = createStore<ProxyState>(initialState());

/** Opens the setup guide dialog (the proxy view holds it). */
export const [proxyGuideOpen, setProxyGuideOpenSignal] = createSignal(false);

export function setProxyGuideOpen(open: boolean): void {
  if (open) setMainViewMode("proxy");
  setProxyGuideOpenSignal(open);
}

/** What the store reaches outside itself; tests put a scripted engine and clock here. */
export interface ProxyStoreEnv {
  desktop: () => boolean;
  commands: Pick<
    typeof commands,
    | "proxyStatus"
    | "proxyStart"
    | "proxyStop"
    | "proxyAutostart"
    | "proxyUpdateSettings"
    | "proxySubscribe"
    | "proxyListExchanges"
    | "proxyExchangeDetail"
    | "proxyDeleteExchange"
    | "proxyClear"
    | "proxyExchangeAsRequest"
    | "proxyExportCa"
    | "proxyRegenerateCa"
  >;
  saveDialog: typeof saveDialog;
  refreshHealth: () => void;
  later: (run: () => void, ms: number) => unknown;
  cancel: (handle: unknown) => void;
}

const defaultEnv: ProxyStoreEnv = {
  desktop: isDesktop,
  commands,
  saveDialog,
  refreshHealth: () => void refreshEngineHealth(),
  later: (run, ms) => setTimeout(run, ms),
  cancel: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

let env = defaultEnv;
let started = false;
let detailRequests = 0;
let quietReload: unknown = null;

/** A fresh store over the given environment (tests). */
export function setProxyStoreEnv(given: Partial<ProxyStoreEnv>): void {
  env = { ...defaultEnv, ...given };
  started = false;
  detailRequests = 0;
  quietReload = null;
  setProxyState(reconcile(initialState()));
}

const FRESH_MS = 1500;
const QUIET_RELOAD_MS = 150;

async function busyWhile<T>(call: Promise<T>): Promise<T> {
  setProxyState("busy", (n) => n + 1);
  try {
    return await call;
  } finally {
    setProxyState("busy", (n) => n - 1);
  }
}

export function handleProxyEvent(event: ProxyEvent): void {
  if (event.type === "status") {
    takeStatus(event.status);
    env.refreshHealth();
    return;
  }
  if (event.type === "cleared") {
    clearLocally();
    return;
  }
  if (!event.exchanges.length) return;
  const { list, added, updated } = mergeExchanges(proxyState.exchanges, event.exchanges);
  setProxyState("exchanges", list);
  if (added.length) {
    // The engine counts each capture without a status event for it: new rows are new
    // captures, so the status's count keeps up until the next status replaces it. A clear
    // leaves the engine's count as it is, and so this one.
    if (proxyState.status.running) setProxyState("status", "captured", (n) => n + added.length);
    setProxyState("fresh", (fresh) => ({ ...fresh, ...Object.fromEntries(added.map((row) => [row.id, true as const])) }));
    // Setting an object merges it into the store's: each mark is removed by its key.
    env.later(() => {
      for (const row of added) setProxyState("fresh", row.id, undefined!);
    }, FRESH_MS);
  }
  if (added.length && (proxyState.follow || proxyState.selectedId === null)) {
    void selectExchange(added[0].id);
    return;
  }
  const selected = proxyState.selectedId;
  if (selected !== null && updated.has(selected)) {
    if (quietReload !== null) env.cancel(quietReload);
    quietReload = env.later(() => {
      quietReload = null;
      if (proxyState.selectedId === selected) void loadDetail(selected, true);
    }, QUIET_RELOAD_MS);
  }
}

function clearLocally(): void {
  detailRequests += 1;
  setProxyState({
    exchanges: [],
    selectedId: null,
    detail: null,
    detailError: null,
    detailLoading: false,
  });
}

async function loadDetail(id: string, quiet: boolean): Promise<void> {
  const request = ++detailRequests;
  if (!quiet) setProxyState("detailLoading", true);
  const reply = await env.commands.proxyExchangeDetail(id);
  if (request !== detailRequests) return;
  if (reply.status === "ok") setProxyState({ detail: reply.data, detailLoading: false, detailError: null });
  else setProxyState({ detail: null, detailLoading: false, detailError: asCoreError(reply.error).message });
}

export async function selectExchange(id: string | null): Promise<void> {
  setProxyState({ selectedId: id, detailError: null });
  if (id === null) {
    detailRequests += 1;
    setProxyState({ detail: null, detailLoading: false });
    return;
  }
  if (proxyState.detail && proxyState.detail.summary.id !== id) setProxyState("detail", null);
  await loadDetail(id, false);
}

export async function refreshProxyStatus(): Promise<void> {
  const reply = await env.commands.proxyStatus();
  if (reply.status === "ok") takeStatus(reply.data);
}

export async function startProxy(): Promise<void> {
  const reply = await busyWhile(env.commands.proxyStart());
  if (reply.status === "ok") {
    takeStatus(reply.data);
    env.refreshHealth();
    return;
  }
  await refreshProxyStatus();
  errorToast("Proxy did not start", asCoreError(reply.error));
}

export async function stopProxy(): Promise<void> {
  const reply = await busyWhile(env.commands.proxyStop());
  if (reply.status !== "ok") return;
  takeStatus(reply.data);
  env.refreshHealth();
}

/** The current settings with the given fields replaced; true when the engine took them. */
export async function updateProxySettings(change: Partial<ProxySettings>): Promise<boolean> {
  const settings = { ...normaliseProxySettings(proxyState.status.settings), ...change };
  const reply = await busyWhile(env.commands.proxyUpdateSettings(settings));
  if (reply.status === "ok") {
    takeStatus(reply.data);
    env.refreshHealth();
    return true;
  }
  await refreshProxyStatus();
  errorToast("Proxy settings", asCoreError(reply.error));
  return false;
}

export async function clearProxyExchanges(): Promise<void> {
  clearLocally();
  const reply = await env.commands.proxyClear();
  if (reply.status === "error") errorToast("Could not clear the capture log", asCoreError(reply.error));
}

async function listExchanges(): Promise<void> {
  const reply = await env.commands.proxyListExchanges(PROXY_LIST_LIMIT);
  if (reply.status === "ok") setProxyState("exchanges", reply.data);
}

/** Removes the row at once. A refused delete is said, and the list is read again so the
 *  row the engine kept shows again. */
export async function deleteProxyExchange(id: string): Promise<void> {
  const at = proxyState.exchanges.findIndex((row) => row.id === id);
  if (at < 0) return;
  const remaining = proxyState.exchanges.filter((row) => row.id !== id);
  setProxyState("exchanges", remaining);
  if (proxyState.selectedId === id) void selectExchange(selectionAfterRemoval(remaining, at)?.id ?? null);
  const reply = await env.commands.proxyDeleteExchange(id);
  if (reply.status === "error") {
    errorToast("Could not delete the exchange", asCoreError(reply.error));
    await listExchanges();
  }
}

/** The captured request as a new request tab; with `save`, the save dialog for it too. */
export async function openExchangeAsRequest(id: string, save: boolean): Promise<void> {
  const reply = await env.commands.proxyExchangeAsRequest(id);
  if (reply.status === "error") {
    errorToast("Could not open the request", asCoreError(reply.error));
    return;
  }
  const tab = openRequestTab(reply.data.tab);
  setMainViewMode("request");
  if (save) openSaveDialog(tab.id);
  for (const note of reply.data.notes) showToast({ kind: "info", title: "Captured request", message: note });
}

export const ROOT_CA_DIALOG = {
  title: "Export Corvanite Root CA",
  defaultPath: "corvanite-root-ca.pem",
  filters: [
    { name: "PEM certificate", extensions: ["pem", "crt"] },
    { name: "DER certificate (Windows / Android)", extensions: ["cer", "der"] },
  ],
};

export async function exportProxyRootCa(): Promise<void> {
  let path: string | null;
  try {
    path = await env.saveDialog(ROOT_CA_DIALOG);
  } catch (error) {
    errorToast("Export failed", error instanceof Error ? error.message : String(error));
    return;
  }
  if (!path) return;
  const reply = await env.commands.proxyExportCa(path);
  if (reply.status === "error") {
    errorToast("Export failed", asCoreError(reply.error));
    return;
  }
  showToast({ kind: "info", title: "Root CA exported", message: reply.data });
  await refreshProxyStatus();
}

export async function regenerateProxyCa(): Promise<void> {
  const reply = await busyWhile(env.commands.proxyRegenerateCa());
  if (reply.status === "error") {
    errorToast("Could not create a new Root CA", asCoreError(reply.error));
    return;
  }
  takeStatus(reply.data);
  showToast({ kind: "info", title: "New Root CA created", message: "Trust the new certificate on your devices again." });
}

export function setProxyFollow(follow: boolean): void {
  setProxyState("follow", follow);
}

export function setProxyFilter<K extends keyof ProxyFilters>(key: K, value: ProxyFilters[K]): void {
  setProxyState("filters", key, value);
}

/** Once per page: the feed, the captured rows, the autostart, the engine's health. */
export async function initProxyStore(): Promise<void> {
  if (started || !env.desktop()) return;
  started = true;
  const channel = new EventChannel<ProxyEvent>(handleProxyEvent);
  await env.commands.proxySubscribe(channel);
  await listExchanges();
  const status = await env.commands.proxyAutostart();
  if (status.status === "ok") takeStatus(status.data);
  env.refreshHealth();
}
