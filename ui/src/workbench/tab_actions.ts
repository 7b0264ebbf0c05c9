// Opening, selecting, editing and closing request tabs.

import { batch } from "solid-js";
import { produce, unwrap } from "solid-js/store";
import type { AuthConfig, AuthType, HttpMethod, KeyValueRow } from "../gen/commands";
import type {
  FormDataField,
  GraphqlSettings,
  GrpcSettings,
  MqttSettings,
  NetworkSettings,
  RequestTabState,
  SocketIoSettings,
  TabInput,
  WebSocketSettings,
} from "./tab_types";
import { commands } from "../gen/commands";
import { confirmAction } from "../bridge/plugins";
import { isDesktop } from "../bridge/host";
import { makeId } from "../lib/ids";
import { dropStream } from "../response/stream/stream_registry";
import { closeTabsMessage, nextSelectionIndex } from "./close_tabs";
import { collectionState } from "../collections/collection_store";
import { setShellState } from "./shell_store";
import { showToast } from "./toasts";
import { savedRequestShownBy } from "../collections/lookups";
import { requestIdOf } from "./tab_identity";
import { activeTab, setTabsState, tabIndex, tabsState } from "./tabs_store";
import { newFormField, newHttpTab, newKvRow, normaliseTab } from "./tab_defaults";
import { paramsFromUrl, urlFromParams } from "./url_params";
import { releaseWebSocket } from "../websocket/ws_session_store";
import { releaseGraphql } from "../graphql/graphql_store";
import { releaseLive } from "../live/live_session_store";
import { releaseGrpc } from "../grpc/grpc_call_store";

export type KvList = "params" | "headers" | "url_encoded";

export function setActiveTab(id: string): void {
  if (tabIndex(id) < 0) return;
  batch(() => {
    setTabsState("activeTabId", id);
    setShellState("mainViewMode", "request");
  });
}

export function createNewTab(fields: Partial<RequestTabState> = {}): RequestTabState {
  const tab = newHttpTab(fields);
  setTabsState("tabs", (tabs) => [...tabs, tab]);
  setActiveTab(tab.id);
  return tab;
}

export const UNTITLED_WEBSOCKET = "Untitled WebSocket";
const WEBSOCKET_DRAFT = JSON.stringify({ action: "subscribe", channel: "tickers" }, null, 2);

export function createNewWebSocketTab(fields: Partial<RequestTabState> = {}): RequestTabState {
  const tab = normaliseTab({
    name: UNTITLED_WEBSOCKET,
    ...fields,
    protocol: "websocket",
    websocket: { draft: WEBSOCKET_DRAFT, draft_format: "json", ...fields.websocket } as WebSocketSettings,
  });
  if (tab.url && !fields.params) tab.params = paramsFromUrl(tab.url, []);
  setTabsState("tabs", (tabs) => [...tabs, tab]);
  setActiveTab(tab.id);
  return tab;
}

export const UNTITLED_MQTT = "Untitled MQTT";
export const UNTITLED_SOCKETIO = "Untitled Socket.IO";

/** Appends a normalised tab and selects it. */
function addTab(tab: RequestTabState): RequestTabState {
  setTabsState("tabs", (tabs) => [...tabs, tab]);
  setActiveTab(tab.id);
  return tab;
}

export const UNTITLED_GRPC = "Untitled gRPC";

export function createNewGrpcTab(fields: Partial<RequestTabState> = {}): RequestTabState {
  const tab = normaliseTab({
    name: UNTITLED_GRPC,
    ...fields,
    protocol: "grpc",
    grpc: { message: "{}", ...fields.grpc } as GrpcSettings,
  });
  if (tab.url && !fields.params) tab.params = paramsFromUrl(tab.url, []);
  return addTab(tab);
}

export function createNewMqttTab(fields: Partial<RequestTabState> = {}): RequestTabState {
  return addTab(
    normaliseTab({
      name: UNTITLED_MQTT,
      ...fields,
      protocol: "mqtt",
      mqtt: {
        subscriptions: [{ id: "", topic: "corvanite/test/#", qos: 0, enabled: true }],
        publish_topic: "corvanite/test/room1",
        publish_payload: JSON.stringify({ temp: 24.5 }),
        publish_format: "json",
        ...fields.mqtt,
      } as MqttSettings,
    }),
  );
}

export function createNewSocketIoTab(fields: Partial<RequestTabState> = {}): RequestTabState {
  return addTab(
    normaliseTab({
      name: UNTITLED_SOCKETIO,
      ...fields,
      protocol: "socketio",
      socketio: {
        listeners: ["welcome", "echo", "chat message"],
        event_name: "echo",
        payload: JSON.stringify({ hello: "socket.io" }, null, 2),
        payload_format: "json",
        ...fields.socketio,
      } as SocketIoSettings,
    }),
  );
}

export const UNTITLED_GRAPHQL = "Untitled GraphQL";
const GRAPHQL_QUERY = "query {\n  __typename\n}\n";

/** A GraphQL tab: a POST whose body is the query, always in the GraphQL body mode. */
export function createNewGraphqlTab(fields: Partial<RequestTabState> = {}): RequestTabState {
  const tab = normaliseTab({
    name: UNTITLED_GRAPHQL,
    method: "POST",
    body: GRAPHQL_QUERY,
    graphql_variables: "{}",
    ...fields,
    protocol: "graphql",
    body_mode: "graphql",
  });
  if (tab.url && !fields.params) tab.params = paramsFromUrl(tab.url, []);
  return addTab(tab);
}

export function openRequestTab(request: TabInput): RequestTabState {
  const tab = normaliseTab(request);
  setTabsState("tabs", (tabs) => [...tabs, tab]);
  setActiveTab(tab.id);
  return tab;
}

/** Whether the open tab `id` shows a request some collection holds: its own collection,
 *  when it names one. */
export function isTabSaved(id: string): boolean {
  const tab = tabsState.tabs.find((t) => t.id === id);
  return !!tab && savedRequestShownBy(collectionState.collections, tab) !== undefined;
}

export function duplicateTab(id: string): RequestTabState | undefined {
  const at = tabIndex(id);
  if (at < 0) return undefined;
  const source = structuredClone(unwrap(tabsState.tabs[at]));
  const copy = normaliseTab({ ...source, id: makeId("tab"), saved_id: "", name: `${source.name} Copy`, dirty: true });
  setTabsState("tabs", (tabs) => [...tabs.slice(0, at + 1), copy, ...tabs.slice(at + 1)]);
  setActiveTab(copy.id);
  return copy;
}

/** Forgets what the tab's sends left behind: its response, error, events and sending mark. */
export function dropTabEntries(id: string): void {
  setTabsState(
    produce((s) => {
      delete s.responses[id];
      delete s.requestErrors[id];
      delete s.telemetryEvents[id];
      delete s.sending[id];
    }),
  );
}

/** Closes one tab without asking, even a dirty one. The last tab leaves a new one. */
export function closeTab(id: string): void {
  const at = tabIndex(id);
  if (at < 0) return;
  if (tabsState.sending[id] && isDesktop()) void commands.cancelHttpRequest(requestIdOf(tabsState.tabs[at]));
  dropTabEntries(id);
  dropStream(id);
  releaseWebSocket(id);
  releaseLive(id);
  releaseGraphql(id);
  releaseGrpc(id);
  const wasActive = tabsState.activeTabId === id;
  setTabsState("tabs", (tabs) => tabs.filter((t) => t.id !== id));
  if (tabsState.tabs.length === 0) {
    createNewTab();
  } else if (wasActive) {
    setActiveTab(tabsState.tabs[nextSelectionIndex(at)].id);
  }
}

/** Closes several tabs, asking first when some hold unsaved edits. False when refused. */
export async function closeTabs(ids: readonly string[]): Promise<boolean> {
  if (ids.length === 0) return true;
  const dirty = ids.filter((id) => tabsState.tabs.find((t) => t.id === id)?.dirty).length;
  if (dirty > 0 && !(await confirmAction("Close tabs", closeTabsMessage(dirty, ids.length), "Close"))) return false;
  for (const id of ids) closeTab(id);
  return true;
}

export async function closeOtherTabs(id: string): Promise<boolean> {
  const closed = await closeTabs(tabsState.tabs.filter((t) => t.id !== id).map((t) => t.id));
  if (closed) setActiveTab(id);
  return closed;
}

export async function closeTabsToRight(id: string): Promise<boolean> {
  const at = tabIndex(id);
  if (at < 0) return false;
  const ids = tabsState.tabs.slice(at + 1).map((t) => t.id);
  const selectedClosed = ids.includes(tabsState.activeTabId);
  const closed = await closeTabs(ids);
  if (closed && selectedClosed) setActiveTab(id);
  return closed;
}

export function closeAllTabs(): Promise<boolean> {
  return closeTabs(tabsState.tabs.map((t) => t.id));
}

/** Writes one field of the active tab and marks it dirty. */
function editActive(edit: (tab: RequestTabState) => void): void {
  const tab = activeTab();
  if (!tab) return;
  const at = tabIndex(tab.id);
  setTabsState(
    "tabs",
    at,
    produce((t) => {
      edit(t);
      t.dirty = true;
    }),
  );
}

export function updateActiveTabField<K extends keyof RequestTabState>(field: K, value: RequestTabState[K]): void {
  editActive((t) => {
    t[field] = value;
  });
}

export function updateActiveTabMethod(method: HttpMethod): void {
  updateActiveTabField("method", method);
}

/** The URL as typed; the parameter rows follow its query. */
export function updateActiveTabUrl(url: string): void {
  editActive((t) => {
    t.url = url;
    t.params = paramsFromUrl(url, t.params);
  });
}

/** After any edit of the params list the URL's query is rebuilt from the rows. */
function editRows(list: KvList, edit: (rows: KeyValueRow[]) => void): void {
  editActive((t) => {
    edit(t[list]);
    if (list === "params") t.url = urlFromParams(t.url, t.params);
  });
}

export function setKvField(list: KvList, index: number, field: "key" | "value" | "description", value: string): void {
  editRows(list, (rows) => {
    if (rows[index]) rows[index][field] = value;
  });
}

export function addKvRow(list: KvList, fields: Partial<KeyValueRow>): void {
  editRows(list, (rows) => {
    rows.push(newKvRow(fields));
  });
}

export function removeKvRow(list: KvList, index: number): void {
  editRows(list, (rows) => {
    rows.splice(index, 1);
  });
}

export function toggleKvRow(list: KvList, index: number): void {
  editRows(list, (rows) => {
    if (rows[index]) rows[index].enabled = rows[index].enabled === false;
  });
}

export function setFormField<K extends "key" | "value" | "is_file" | "enabled" | "description">(
  index: number,
  field: K,
  value: FormDataField[K],
): void {
  editActive((t) => {
    if (t.form_data[index]) t.form_data[index][field] = value;
  });
}

export function addFormField(fields: Partial<FormDataField> = {}): void {
  editActive((t) => {
    t.form_data.push(newFormField(fields));
  });
}

export function removeFormField(index: number): void {
  editActive((t) => {
    t.form_data.splice(index, 1);
  });
}

export function setNetworkField<K extends keyof NetworkSettings>(field: K, value: NetworkSettings[K]): void {
  editActive((t) => {
    t.network[field] = value;
  });
}

/** One field of the active tab's WebSocket settings. */
export function setActiveWsField<K extends keyof WebSocketSettings>(field: K, value: WebSocketSettings[K]): void {
  editActive((t) => {
    t.websocket[field] = value;
  });
}

/** One field of the active tab's GraphQL settings. */
export function setActiveGraphqlField<K extends keyof GraphqlSettings>(field: K, value: GraphqlSettings[K]): void {
  editActive((t) => {
    t.graphql[field] = value;
  });
}

/** One field of the active tab's MQTT settings. */
export function setActiveMqttField<K extends keyof MqttSettings>(field: K, value: MqttSettings[K]): void {
  editActive((t) => {
    t.mqtt[field] = value;
  });
}

/** One field of the active tab's Socket.IO settings. */
export function setActiveSocketIoField<K extends keyof SocketIoSettings>(field: K, value: SocketIoSettings[K]): void {
  editActive((t) => {
    t.socketio[field] = value;
  });
}

/** One field of the active tab's gRPC settings. */
export function setActiveGrpcField<K extends keyof GrpcSettings>(field: K, value: GrpcSettings[K]): void {
  editActive((t) => {
    t.grpc[field] = value;
  });
}

export function setActiveTabAuthType(type: AuthType): void {
  editActive((t) => {
    t.auth.type = type;
  });
}

/** One field of one scheme section of the active tab's auth. */
export function setActiveTabAuthField(section: Exclude<keyof AuthConfig, "type">, field: string, value: unknown): void {
  editActive((t) => {
    (t.auth[section] as unknown as Record<string, unknown>)[field] = value;
  });
}

/** Appends an enabled header or query parameter to a tab (a value chained from a
 *  response), selects that tab and says where the row went. */
export function addChainToTab(tabId: string, where: "header" | "param", key: string, value: string): void {
  const at = tabIndex(tabId);
  if (at < 0) return;
  const list: KvList = where === "header" ? "headers" : "params";
  setTabsState(
    "tabs",
    at,
    produce((t) => {
      t[list].push(newKvRow({ key, value, enabled: true }));
      if (list === "params") t.url = urlFromParams(t.url, t.params);
      t.dirty = true;
    }),
  );
  setActiveTab(tabId);
  const name = tabsState.tabs[at].name;
  showToast(
    where === "header"
      ? { kind: "success", title: `Added header '${key}'`, message: `In '${name}'. Open Headers to see it.` }
      : { kind: "success", title: `Added query param '${key}'`, message: `In '${name}'. Open Params to see it.` },
  );
}
