// What the GraphQL panel needs of a tab's subscription: the tab's live session (kind
// "graphql"), starting it and stopping it.

import type { RequestTabState } from "../workbench/tab_types";
import { connectLive, disconnectLive, liveSession, type LiveStatus } from "../live/live_session_store";

/** The status of the tab's live session, or null when it has none. */
export function subscriptionStatus(tabId: string): LiveStatus | null {
  return liveSession(tabId)?.status() ?? null;
}

export async function startSubscription(tab: RequestTabState): Promise<void> {
  await connectLive("graphql", tab);
}

export function stopSubscription(tabId: string): void {
  void disconnectLive(tabId);
}
