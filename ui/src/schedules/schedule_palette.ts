// The schedules entries of the command palette.

import { setActiveSection } from "../workbench/shell_actions";
import { setSidebarVisible } from "../shell/sidebar";
import { newSchedule, openSchedule } from "./schedule_store";

function showSchedulesSection(): void {
  setActiveSection("schedules");
  setSidebarVisible(true);
}

export function schedulePaletteCommands(): { id: string; title: string; category: string; run: () => void }[] {
  return [
    { id: "schedule-new", title: "Schedules: New Cron Health Check", category: "Schedules", run: () => { showSchedulesSection(); newSchedule(); } },
    { id: "schedule-open", title: "Schedules: Open Schedules Dashboard", category: "Schedules", run: () => { showSchedulesSection(); openSchedule(null); } },
  ];
}
