// The activity bar's sections in display order.

import type { Component } from "solid-js";
import { CalendarClock, FolderTree, Gauge, History, Layers, Radar, Server, Webhook, Workflow, Zap } from "lucide-solid";
import type { MainViewMode, SectionId } from "../workbench/types";

export interface SectionInfo {
  id: SectionId;
  label: string;
  shortcut: string;
  /** Alt+digit that selects it. */
  digit: number;
  icon: Component<{ size?: number; "stroke-width"?: number }>;
  view: MainViewMode;
}

export const SECTIONS: SectionInfo[] = [
  { id: "collections", label: "Collections", shortcut: "Alt+1", digit: 1, icon: FolderTree, view: "request" },
  { id: "history", label: "History", shortcut: "Alt+2", digit: 2, icon: History, view: "request" },
  { id: "environments", label: "Environments", shortcut: "Alt+3", digit: 3, icon: Layers, view: "environment" },
  { id: "flows", label: "Flows", shortcut: "Alt+4", digit: 4, icon: Workflow, view: "flows" },
  { id: "proxy", label: "Capture Proxy", shortcut: "Alt+5", digit: 5, icon: Radar, view: "proxy" },
  { id: "webhook", label: "Webhooks", shortcut: "Alt+6", digit: 6, icon: Webhook, view: "webhook" },
  { id: "mock_chaos", label: "Mock Servers", shortcut: "Alt+7", digit: 7, icon: Server, view: "mock_chaos" },
  { id: "chaos", label: "Chaos Lab", shortcut: "Alt+0", digit: 0, icon: Zap, view: "chaos" },
  { id: "load_test", label: "Load Test", shortcut: "Alt+8", digit: 8, icon: Gauge, view: "load_test" },
  { id: "schedules", label: "Schedules (Cron)", shortcut: "Alt+9", digit: 9, icon: CalendarClock, view: "schedules" },
];

export function sectionInfo(id: SectionId): SectionInfo {
  return SECTIONS.find((s) => s.id === id) ?? SECTIONS[0];
}
