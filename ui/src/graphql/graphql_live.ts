// What the GraphQL panel needs of a tab's subscription session: its status, starting it,
// stopping it, and following the tab when it closes or is re-keyed.

import { createSignal, type Accessor, type Signal } from "solid-js";
import { unwrap } from "solid-js/store";
import { commands, type LiveEntry, type LiveEvent, type RequestTabState } from "../gen/commands";
import { EventChannel } from "../bridge/channel";
import { isDesktop } from "../bridge/host";
import { asCoreError } from "../workbench/types";

export type SubscriptionStatus = "connecting" | "connected" | "closing" | "closed";

export const PREVIEW_SUBSCRIBE_MESSAGE =
  "Subscriptions are run by the Corvanite engine: run the desktop application to subscribe.";

export interface SubscriptionSession {
  sessionId: string;
  url: string;
  status: Accessor<SubscriptionStatus>;
  entries: Accessor<LiveEntry[]>;
  closeInfo: Accessor<{ kind: string; message: string } | null>;
}

interface Session extends SubscriptionSession {
  setStatus: (s: SubscriptionStatus) => void;
  setEntries: (f: (e: LiveEntry[]) => LiveEntry[]) => void;
  setCloseInfo: (c: { kind: string; message: string } | null) => void;
}

const sessions = new Map<string, Session>();
const [version, setVersion]: Signal<number> = createSignal(0);
const changed = () => setVersion((n) => n + 1);

/** The tab's session, or undefined (reactive). */
export function subscriptionSession(tabId: string): SubscriptionSession | undefined {
  version();
  return sessions.get(tabId);
}

/** The session's status, or null when the tab has none. */
export function subscriptionStatus(tabId: string): SubscriptionStatus | null {
  return subscriptionSession(tabId)?.status() ?? null;
}

/** The address shown while connecting: the subscription URL when given, else the tab's URL. */
export function subscriptionAddress(tab: RequestTabState): string {
  return tab.graphql.subscription_url.trim() ? tab.graphql.subscription_url : tab.url;
}

export async function startSubscription(tab: RequestTabState): Promise<void> {
  const old = sessions.get(tab.id);
  if (old && old.status() !== "closed" && old.sessionId !== tab.id && isDesktop()) void commands.liveCloseTab(old.sessionId);
  const [status, setStatus] = createSignal<SubscriptionStatus>("connecting");
  const [entries, setEntries] = createSignal<LiveEntry[]>([]);
  const [closeInfo, setCloseInfo] = createSignal<{ kind: string; message: string } | null>(null);
  const session: Session = {
    sessionId: tab.id, url: subscriptionAddress(tab), status, entries, closeInfo, setStatus, setEntries, setCloseInfo,
  };
  sessions.set(tab.id, session);
  changed();
  const fail = (kind: string, message: string) => {
    setStatus("closed");
    setCloseInfo(kind === "Cancelled" ? { kind: "client_closed", message: "Connection attempt cancelled" } : { kind: "failed", message });
  };
  if (!isDesktop()) {
    fail("Internal", PREVIEW_SUBSCRIBE_MESSAGE);
    return;
  }
  const channel = new EventChannel<LiveEvent>((event) => {
    if (event.type === "entries") setEntries((list) => [...list, ...event.entries]);
    else if (event.type === "closed") {
      setStatus("closed");
      setCloseInfo({ kind: event.kind, message: event.message });
    }
  });
  try {
    const reply = await commands.graphqlSubscribe(structuredClone(unwrap(tab)), channel);
    if (reply.status === "error") {
      const error = asCoreError(reply.error);
      fail(error.kind, error.message);
    } else if (status() === "connecting") {
      setStatus("connected");
    }
  } catch (e) {
    fail("Internal", e instanceof Error ? e.message : String(e));
  }
}

export function stopSubscription(tabId: string): void {
  const session = sessions.get(tabId);
  if (!session || session.status() === "closed" || !isDesktop()) return;
  if (session.status() === "connected") session.setStatus("closing");
  void commands.graphqlUnsubscribe(session.sessionId);
}

export function releaseSubscription(tabId: string): void {
  const session = sessions.get(tabId);
  if (!session) return;
  if (session.status() !== "closed" && isDesktop()) void commands.liveCloseTab(session.sessionId);
  sessions.delete(tabId);
  changed();
}

export function rekeySubscription(oldId: string, newId: string): void {
  const session = sessions.get(oldId);
  if (oldId === newId || !session) return;
  sessions.delete(oldId);
  sessions.set(newId, session);
  changed();
}
