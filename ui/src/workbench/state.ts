// The one application-wide store. Only the actions (workbench/actions.ts and the files
// it gathers) write it; views read it through useWorkbench().

import { createStore } from "solid-js/store";
import type {
  CoreError,
  EngineHealthReport,
  EnvironmentDetail,
  HistorySearchResult,
  HttpExecutionResult,
  NetworkSettings,
  RequestTabState,
} from "../gen/commands";
import { sampleEnvironments, sampleHealth, sampleTab } from "./sample_state";
import { networkDefaults } from "./tab_defaults";
import type { Toast } from "./toast_queue";
import type { MainViewMode, SectionId, StreamTelemetryEvent } from "./types";

/** A saved collection as the collection commands report it; only what the workbench reads. */
export interface CollectionSummary {
  id: string;
  name: string;
  requests: { id: string; name: string; folder_path?: string | null }[];
}

export interface WorkbenchState {
  activeSection: SectionId;
  mainViewMode: MainViewMode;
  activeTabId: string;
  tabs: RequestTabState[];
  collections: CollectionSummary[];
  environmentDetails: EnvironmentDetail[];
  selectedEnvIdForEdit: string;
  historyQuery: string;
  historySearch: HistorySearchResult;
  responses: Record<string, HttpExecutionResult | undefined>;
  telemetryEvents: Record<string, StreamTelemetryEvent[] | undefined>;
  requestErrors: Record<string, CoreError | null | undefined>;
  sending: Record<string, boolean | undefined>;
  toasts: Toast[];
  engineHealth: EngineHealthReport;
  globalNetwork: NetworkSettings;
  /** The engine's answer when the collections could not be listed. */
  collectionsError: string | null;
}

function initialState(): WorkbenchState {
  const first = sampleTab();
  return {
    activeSection: "collections",
    mainViewMode: "request",
    activeTabId: first.id,
    tabs: [first],
    collections: [],
    environmentDetails: sampleEnvironments(),
    selectedEnvIdForEdit: "env-local",
    historyQuery: "",
    historySearch: { entries: [], total_indexed: 0, elapsed_us: 0 },
    responses: {},
    telemetryEvents: {},
    requestErrors: {},
    sending: {},
    toasts: [],
    engineHealth: sampleHealth(),
    globalNetwork: networkDefaults(),
    collectionsError: null,
  };
}

export const [workbenchState, setWorkbenchState] = createStore<WorkbenchState>(initialState());

export function activeTab(): RequestTabState | undefined {
  return workbenchState.tabs.find((t) => t.id === workbenchState.activeTabId);
}

export function tabIndex(id: string): number {
  return workbenchState.tabs.findIndex((t) => t.id === id);
}

export function activeEnvironment(): EnvironmentDetail | undefined {
  return workbenchState.environmentDetails.find((e) => e.is_active);
}
