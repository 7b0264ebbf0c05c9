// The right-hand pane while a subscription is selected or running: the live message log
// of the tab's session.

import type { RequestTabState } from "../workbench/tab_types";
import { LiveMessageLog } from "../live/LiveMessageLog";
import { liveSession } from "../live/live_session_store";
import { startSubscription } from "./graphql_live";

export function SubscriptionLog(props: { tab: RequestTabState }) {
  return (
    <LiveMessageLog
      session={liveSession(props.tab.id)}
      label="GraphQL subscription"
      nameLabel="Subscription"
      idleHint="Click Subscribe to run this subscription over WebSocket."
      reconnectLabel="Subscribe again"
      onReconnect={() => void startSubscription(props.tab)}
    />
  );
}
