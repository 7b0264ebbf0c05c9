// Send routing of a GraphQL tab: the selected operation decides between an ordinary send
// (queries and mutations) and a subscription.

import { activeTab } from "../workbench/tabs_store";
import { selectedOperationKind } from "./graphql_store";
import { startSubscription, subscriptionStatus } from "./graphql_live";

/** A GraphQL tab whose selected operation is a subscription. */
export function sendsAsSubscription(tabId: string): boolean {
  return selectedOperationKind(tabId) === "subscription";
}

/** Whether the tab's subscription session is connecting, connected or closing. */
export function subscriptionActive(tabId: string): boolean {
  const status = subscriptionStatus(tabId);
  return status !== null && status !== "closed";
}

/** Starts the active tab's subscription unless its session is still active. */
export async function subscribeActiveGraphql(): Promise<void> {
  const tab = activeTab();
  if (!tab || tab.protocol !== "graphql" || subscriptionActive(tab.id)) return;
  await startSubscription(tab);
}
