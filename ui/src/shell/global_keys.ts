// The window-wide shortcuts, installed while the root layout is mounted.

import { onCleanup, onMount } from "solid-js";
import { closeTab, createNewTab } from "../workbench/tab_actions";
import { sendActiveRequest } from "../workbench/send_actions";
import { saveFromShortcut } from "../workbench/save_actions";
import { setActiveSection } from "../workbench/shell_actions";
import { tabsState } from "../workbench/tabs_store";
import { showToast } from "../workbench/toasts";
import { paletteOpen, setPaletteOpen } from "./palette_state";
import { SECTIONS } from "./sections";
import { setSidebarVisible, toggleSidebar } from "./sidebar";
import { matchShortcut } from "./shortcuts";
import { toggleTheme } from "./theme";

export function useGlobalShortcuts(): void {
  const mac = typeof navigator !== "undefined" && /Mac/.test(navigator.platform);
  const onKey = (e: KeyboardEvent) => {
    const action = matchShortcut(e, mac);
    if (!action) return;
    if (action.startsWith("section-")) {
      const digit = Number(action.slice(8));
      const section = SECTIONS.find((s) => s.digit === digit);
      if (section) {
        setActiveSection(section.id);
        setSidebarVisible(true);
      }
      return;
    }
    // A focused code editor claims Ctrl+B for Beautify.
    if (action === "toggle-sidebar" && e.defaultPrevented) return;
    e.preventDefault();
    switch (action) {
      case "palette": setPaletteOpen(!paletteOpen()); break;
      case "save": saveFromShortcut(); break;
      case "send": void sendActiveRequest(); break;
      case "new-tab": createNewTab(); break;
      case "import": showToast({ kind: "info", title: "Import", message: "The import dialog arrives with the import view." }); break;
      case "close-tab": closeTab(tabsState.activeTabId); break;
      case "toggle-theme": toggleTheme(); break;
      case "toggle-sidebar": toggleSidebar(); break;
    }
  };
  onMount(() => window.addEventListener("keydown", onKey));
  onCleanup(() => window.removeEventListener("keydown", onKey));
}
