// The webhook store: the receiver's status, the inboxes, each inbox's hits kept in step
// with the engine's feed, unseen counts and the section badge, the hit shown in the
// detail, and the operations of the sidebar, the dialog and the inspector. Every engine
// call goes through the generated bindings and is checked on `status`.

import { createSignal } from "solid-js";
import { createStore, reconcile } from "solid-js/store";
import { EventChannel } from "../bridge/channel";
import { isDesktop } from "../bridge/host";
import {
  commands,
  type WebhookEvent,
  type WebhookHitDetail,
  type WebhookHitSummary,
  type WebhookInbox,
  type WebhookReplayResult,
  type WebhookResponseTemplate,
  type WebhookServerStatus,
} from "../gen/commands";
import { openSaveDialog } from "../collections/tab_saving";
import { refreshEngineHealth } from "../workbench/engine_health";
import { shellState } from "../workbench/shell_store";
import { setMainViewMode } from "../workbench/shell_actions";
import { openRequestTab } from "../workbench/tab_actions";
import { errorToast, showToast } from "../workbench/toasts";
import { asCoreError } from "../workbench/types";
import { groupNewHits, HIT_LIMIT, mergeListedHits } from "./webhook_merge";
import { selectionAfterRemoval } from "../proxy/proxy_merge";

export interface WebhookState {
  status: WebhookServerStatus;
  inboxes: WebhookInbox[];
  selectedInboxId: string | null;
  hits: Record<string, WebhookHitSummary[]>;
  loadedInboxes: Record<string, true>;
  selectedHitId: string | null;
  detail: WebhookHitDetail | null;
  detailLoading: boolean;
  detailError: string | null;
  fresh: Record<string, true>;
  unseenByInbox: Record<string, number>;
  /** Receiver calls under way (the switch and the settings form wait for them). */
  busy: number;
}

export function defaultWebhookStatus(): WebhookServerStatus {
  return { running: false, port: 45125, listen_all: false, autostart: true, base_url: "http://127.0.0.1:45125", error: null, requests_handled: 0 };
}

function initialState(): WebhookState {
  return {
    status: defaultWebhookStatus(),
    inboxes: [],
    selectedInboxId: null,
    hits: {},
    loadedInboxes: {},
    selectedHitId: null,
    detail: null,
    detailLoading: false,
    detailError: null,
    fresh: {},
    unseenByInbox: {},
    busy: 0,
  };
}

export const [webhookState, setWebhookState] = createStore<WebhookState>(initialState());

/** Hits that arrived while the webhook view was not shown. */
export const [webhookBadgeCount, setWebhookBadgeCount] = createSignal(0);

export type InboxDialogState = { mode: "closed" } | { mode: "create" } | { mode: "rename"; inboxId: string };
export const [inboxDialog, setInboxDialog] = createSignal<InboxDialogState>({ mode: "closed" });

export function openWebhookInboxDialog(inboxId?: string): void {
  setInboxDialog(inboxId === undefined ? { mode: "create" } : { mode: "rename", inboxId });
}

export function closeWebhookInboxDialog(): void {
  setInboxDialog({ mode: "closed" });
}

/** What the store reaches outside itself; tests put a scripted engine and clock here. */
export interface WebhookStoreEnv {
  desktop: () => boolean;
  commands: Pick<
    typeof commands,
    | "webhookStatus"
    | "webhookStart"
    | "webhookStop"
    | "webhookAutostart"
    | "webhookUpdateSettings"
    | "webhookSubscribe"
    | "webhookListInboxes"
    | "webhookCreateInbox"
    | "webhookUpdateInbox"
    | "webhookDeleteInbox"
    | "webhookListHits"
    | "webhookHitDetail"
    | "webhookDeleteHit"
    | "webhookClearHits"
    | "webhookHitAsRequest"
    | "webhookReplay"
  >;
  refreshHealth: () => void;
  /** The webhook view is the main view and the document is visible. */
  inView: () => boolean;
  later: (run: () => void, ms: number) => unknown;
}

const defaultEnv: WebhookStoreEnv = {
  desktop: isDesktop,
  commands,
  refreshHealth: () => void refreshEngineHealth(),
  inView: () => shellState.mainViewMode === "webhook" && document.visibilityState === "visible",
  later: (run, ms) => setTimeout(run, ms),
};

let env = defaultEnv;
let started = false;
let detailRequests = 0;

/** A fresh store over the given environment (tests). */
export function setWebhookStoreEnv(given: Partial<WebhookStoreEnv>): void {
  env = { ...defaultEnv, ...given };
  started = false;
  detailRequests = 0;
  setWebhookState(reconcile(initialState()));
  setWebhookBadgeCount(0);
}

const FRESH_MS = 1600;

async function busyWhile<T>(call: Promise<T>): Promise<T> {
  setWebhookState("busy", (n) => n + 1);
  try {
    return await call;
  } finally {
    setWebhookState("busy", (n) => n - 1);
  }
}

export function selectedInbox(): WebhookInbox | undefined {
  return webhookState.inboxes.find((inbox) => inbox.id === webhookState.selectedInboxId);
}

export function selectedHits(): WebhookHitSummary[] {
  const id = webhookState.selectedInboxId;
  return id === null ? [] : (webhookState.hits[id] ?? []);
}

function patchInbox(id: string, change: Partial<WebhookInbox>): void {
  setWebhookState("inboxes", (inbox) => inbox.id === id, change);
}

export function handleWebhookEvent(event: WebhookEvent): void {
  if (event.type === "status") {
    setWebhookState("status", event.status);
    env.refreshHealth();
    return;
  }
  if (!event.hits.length) return;
  const inView = env.inView();
  const groups = groupNewHits((inboxId) => webhookState.hits[inboxId] ?? [], event.hits);
  let added = 0;
  const freshIds: string[] = [];
  for (const [inboxId, group] of groups) {
    added += group.length;
    freshIds.push(...group.map((h) => h.id));
    setWebhookState("hits", inboxId, (held) => [...group, ...(held ?? [])].slice(0, HIT_LIMIT));
    const inbox = webhookState.inboxes.find((i) => i.id === inboxId);
    if (inbox) patchInbox(inboxId, { hit_count: Math.min(HIT_LIMIT, (inbox.hit_count ?? 0) + group.length), last_hit_at: group[0].received_at });
    if (!(inView && inboxId === webhookState.selectedInboxId)) {
      setWebhookState("unseenByInbox", inboxId, (n) => (n ?? 0) + group.length);
    }
  }
  if (!added) return;
  setWebhookState("fresh", (fresh) => ({ ...fresh, ...Object.fromEntries(freshIds.map((id) => [id, true as const])) }));
  // Setting an object merges it into the store's: each mark is removed by its key.
  env.later(() => {
    for (const id of freshIds) setWebhookState("fresh", id, undefined!);
  }, FRESH_MS);
  if (!inView) setWebhookBadgeCount((n) => n + added);
  const selected = webhookState.selectedInboxId;
  const ownGroup = selected === null ? undefined : groups.get(selected);
  if (ownGroup && webhookState.selectedHitId === null) void selectHit(ownGroup[0].id);
}

export async function loadInboxes(): Promise<void> {
  const reply = await env.commands.webhookListInboxes();
  if (reply.status === "error") return;
  setWebhookState("inboxes", reply.data);
  const selected = webhookState.selectedInboxId;
  if (selected === null || !reply.data.some((inbox) => inbox.id === selected)) await selectInbox(reply.data[0]?.id ?? null);
}

export async function selectInbox(id: string | null): Promise<void> {
  if (id !== webhookState.selectedInboxId) {
    detailRequests += 1;
    setWebhookState({ selectedInboxId: id, selectedHitId: null, detail: null, detailError: null, detailLoading: false });
  }
  if (id === null) return;
  setWebhookState("unseenByInbox", id, 0);
  if (!env.desktop()) return;
  await listHits(id);
}

async function listHits(id: string): Promise<void> {
  const reply = await env.commands.webhookListHits(id, HIT_LIMIT);
  if (reply.status === "error") return;
  const merged = mergeListedHits(reply.data, webhookState.hits[id] ?? []);
  setWebhookState("hits", id, merged);
  setWebhookState("loadedInboxes", id, true);
  patchInbox(id, { hit_count: merged.length, last_hit_at: merged[0]?.received_at ?? null });
  if (webhookState.selectedHitId === null && merged.length && webhookState.selectedInboxId === id) await selectHit(merged[0].id);
}

/** Lists the selected inbox's hits again. */
export async function reloadSelectedHits(): Promise<void> {
  const id = webhookState.selectedInboxId;
  if (id !== null && env.desktop()) await listHits(id);
}

export async function selectHit(id: string | null): Promise<void> {
  const request = ++detailRequests;
  setWebhookState({ selectedHitId: id, detailError: null });
  if (id === null) {
    setWebhookState({ detail: null, detailLoading: false });
    return;
  }
  setWebhookState("detailLoading", true);
  const reply = await env.commands.webhookHitDetail(id);
  if (request !== detailRequests) return;
  if (reply.status === "ok") setWebhookState({ detail: reply.data, detailLoading: false, detailError: null });
  else setWebhookState({ detail: null, detailLoading: false, detailError: asCoreError(reply.error).message });
}

export async function startWebhookReceiver(): Promise<void> {
  const reply = await busyWhile(env.commands.webhookStart());
  if (reply.status === "ok") {
    setWebhookState("status", reply.data);
    env.refreshHealth();
    return;
  }
  const status = await env.commands.webhookStatus();
  if (status.status === "ok") setWebhookState("status", status.data);
  errorToast("Webhook receiver did not start", asCoreError(reply.error));
}

export async function stopWebhookReceiver(): Promise<void> {
  const reply = await busyWhile(env.commands.webhookStop());
  if (reply.status !== "ok") return;
  setWebhookState("status", reply.data);
  env.refreshHealth();
}

export async function updateWebhookSettings(port: number, listenAll: boolean): Promise<boolean> {
  const reply = await busyWhile(env.commands.webhookUpdateSettings(port, listenAll));
  if (reply.status === "ok") {
    setWebhookState("status", reply.data);
    env.refreshHealth();
    await loadInboxes();
    return true;
  }
  const status = await env.commands.webhookStatus();
  if (status.status === "ok") setWebhookState("status", status.data);
  errorToast("Receiver settings", asCoreError(reply.error));
  return false;
}

export type Outcome<T> = { ok: true; value: T } | { ok: false; message: string };

export async function createInbox(name: string, slug: string, response: WebhookResponseTemplate): Promise<Outcome<WebhookInbox>> {
  const reply = await env.commands.webhookCreateInbox(name, slug, response);
  if (reply.status === "error") return { ok: false, message: asCoreError(reply.error).message };
  setWebhookState("inboxes", (list) => [...list, reply.data]);
  await selectInbox(reply.data.id);
  return { ok: true, value: reply.data };
}

export async function updateInbox(id: string, name: string, response: WebhookResponseTemplate): Promise<WebhookInbox | undefined> {
  const reply = await env.commands.webhookUpdateInbox(id, name, response);
  if (reply.status === "error") {
    errorToast("Could not save the inbox", asCoreError(reply.error));
    return undefined;
  }
  const held = webhookState.inboxes.find((inbox) => inbox.id === id);
  const updated = { ...reply.data, hit_count: held?.hit_count ?? reply.data.hit_count, last_hit_at: held?.last_hit_at ?? reply.data.last_hit_at };
  setWebhookState("inboxes", (list) => list.map((inbox) => (inbox.id === id ? updated : inbox)));
  return updated;
}

export async function deleteInbox(id: string): Promise<void> {
  const reply = await env.commands.webhookDeleteInbox(id);
  if (reply.status === "error") {
    errorToast("Could not delete inbox", asCoreError(reply.error));
    return;
  }
  const wasSelected = webhookState.selectedInboxId === id;
  setWebhookState("inboxes", (list) => list.filter((inbox) => inbox.id !== id));
  setWebhookState("hits", id, undefined!);
  setWebhookState("loadedInboxes", id, undefined!);
  setWebhookState("unseenByInbox", id, undefined!);
  if (wasSelected) await selectInbox(webhookState.inboxes[0]?.id ?? null);
}

/** Empties the list at once; a refused clear is said and the inbox listed again, so the
 *  hits the engine kept show again. */
export async function clearInboxHits(id: string): Promise<void> {
  setWebhookState("hits", id, []);
  patchInbox(id, { hit_count: 0, last_hit_at: null });
  setWebhookState("unseenByInbox", id, 0);
  if (webhookState.selectedInboxId === id) await selectHit(null);
  const reply = await env.commands.webhookClearHits(id);
  if (reply.status === "error") {
    errorToast("Could not clear hits", asCoreError(reply.error));
    await listHits(id);
  }
}

/** Removes one hit of the selected inbox at once; a refused delete is said and the inbox
 *  listed again. */
export async function deleteHit(hitId: string): Promise<void> {
  const inboxId = webhookState.selectedInboxId;
  if (inboxId === null) return;
  const held = webhookState.hits[inboxId] ?? [];
  const at = held.findIndex((hit) => hit.id === hitId);
  if (at < 0) return;
  const remaining = held.filter((hit) => hit.id !== hitId);
  setWebhookState("hits", inboxId, remaining);
  const inbox = webhookState.inboxes.find((i) => i.id === inboxId);
  patchInbox(inboxId, { hit_count: Math.max(0, (inbox?.hit_count ?? 1) - 1) });
  if (webhookState.selectedHitId === hitId) void selectHit(selectionAfterRemoval(remaining, at)?.id ?? null);
  const reply = await env.commands.webhookDeleteHit(hitId);
  if (reply.status === "error") {
    errorToast("Could not delete hit", asCoreError(reply.error));
    await listHits(inboxId);
  }
}

export async function openHitAsRequest(hitId: string, save: boolean): Promise<void> {
  const reply = await env.commands.webhookHitAsRequest(hitId);
  if (reply.status === "error") {
    errorToast("Could not convert the webhook", asCoreError(reply.error));
    return;
  }
  const tab = openRequestTab(reply.data.tab);
  setMainViewMode("request");
  if (save) openSaveDialog(tab.id);
  for (const note of reply.data.notes) showToast({ kind: "info", title: "Webhook → request", message: note });
}

export async function replayHit(hitId: string, targetUrl: string, appendPath: boolean): Promise<Outcome<WebhookReplayResult>> {
  const reply = await env.commands.webhookReplay(hitId, targetUrl, appendPath);
  if (reply.status === "error") return { ok: false, message: asCoreError(reply.error).message };
  return { ok: true, value: reply.data };
}

/** The main view shows the selected inbox: nothing there is unseen any more. */
export function resetSeen(): void {
  setWebhookBadgeCount(0);
  const id = webhookState.selectedInboxId;
  if (id !== null) setWebhookState("unseenByInbox", id, 0);
}

/** Once per page: the feed, the inboxes (the first one selected), the autostart, the
 *  engine's health. */
export async function initWebhookStore(): Promise<void> {
  if (started || !env.desktop()) return;
  started = true;
  const channel = new EventChannel<WebhookEvent>(handleWebhookEvent);
  await env.commands.webhookSubscribe(channel);
  await loadInboxes();
  const status = await env.commands.webhookAutostart();
  if (status.status === "ok") setWebhookState("status", status.data);
  env.refreshHealth();
}
