// The window-wide shortcuts, installed through tinykeys while the root layout is mounted.

import { onCleanup, onMount } from "solid-js";
import { tinykeys } from "tinykeys";
import { closeTab, createNewTab } from "../workbench/tab_actions";
import { sendActiveRequest } from "../workbench/send_actions";
import { saveFromShortcut } from "../workbench/save_actions";
import { setActiveSection } from "../workbench/shell_actions";
import { tabsState } from "../workbench/tabs_store";
import { openImportDialog } from "../transfer/transfer_store";
import { paletteOpen, setPaletteOpen } from "./palette_state";
import { SECTIONS } from "./sections";
import { setSidebarVisible, toggleSidebar } from "./sidebar";
import { shortcutBindings, type ShortcutAction } from "./shortcuts";
import { toggleTheme } from "./theme";

function runShortcut(action: ShortcutAction, e: KeyboardEvent): void {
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
    case "import": openImportDialog(); break;
    case "close-tab": closeTab(tabsState.activeTabId); break;
    case "toggle-theme": toggleTheme(); break;
    case "toggle-sidebar": toggleSidebar(); break;
  }
}

export function useGlobalShortcuts(): void {
  let unsubscribe: (() => void) | undefined;
  onMount(() => {
    unsubscribe = tinykeys(window, shortcutBindings(runShortcut));
  });
  onCleanup(() => unsubscribe?.());
}
