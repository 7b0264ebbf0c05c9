// The open request tabs and what each tab's latest send left behind. Only the tab and
// send actions write it; views read it.

import { createStore } from "solid-js/store";
import type { CoreError, HttpExecutionResult } from "../gen/commands";
import type { RequestTabState } from "./tab_types";
import { newHttpTab } from "./tab_defaults";
import type { StreamTelemetryEvent } from "./types";

export interface TabsState {
  activeTabId: string;
  tabs: RequestTabState[];
  responses: Record<string, HttpExecutionResult | undefined>;
  telemetryEvents: Record<string, StreamTelemetryEvent[] | undefined>;
  requestErrors: Record<string, CoreError | null | undefined>;
  sending: Record<string, boolean | undefined>;
}

function initialTabs(): TabsState {
  const first = newHttpTab();
  return { activeTabId: first.id, tabs: [first], responses: {}, telemetryEvents: {}, requestErrors: {}, sending: {} };
}

export const [tabsState, setTabsState] = createStore<TabsState>(initialTabs());

export function activeTab(): RequestTabState | undefined {
  return tabsState.tabs.find((t) => t.id === tabsState.activeTabId);
}

export function tabIndex(id: string): number {
  return tabsState.tabs.findIndex((t) => t.id === id);
}
