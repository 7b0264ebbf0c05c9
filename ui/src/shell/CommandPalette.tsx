import { createSignal, For, Show } from "solid-js";
import { Portal } from "solid-js/web";
import { switchEnvironment } from "../workbench/engine_actions";
import { sendActiveRequest } from "../workbench/send_actions";
import { environmentState } from "../workbench/environment_store";
import { tabsState } from "../workbench/tabs_store";
import { closeAllTabs, closeOtherTabs, createNewTab, duplicateTab } from "../workbench/tab_actions";
import { setActiveSection } from "../workbench/shell_actions";
import { paletteOpen, setPaletteOpen } from "./palette_state";
import { setSidebarVisible, toggleSidebar } from "./sidebar";
import { applyTheme, theme, toggleTheme } from "./theme";

interface PaletteCommand {
  id: string;
  title: string;
  category: string;
  hint?: string;
  run: () => void;
}

function paletteCommands(): PaletteCommand[] {
  const active = tabsState.activeTabId;
  const list: PaletteCommand[] = [
    { id: "theme-toggle", title: `Theme: Toggle Light / Dark Mode (Current: ${theme()})`, category: "Appearance", hint: "Ctrl+Shift+T", run: toggleTheme },
    { id: "theme-light", title: "Theme: Use Light Mode", category: "Appearance", run: () => applyTheme("light") },
    { id: "theme-dark", title: "Theme: Use Dark Mode", category: "Appearance", run: () => applyTheme("dark") },
    { id: "theme-hc", title: "Theme: Use High-Contrast Mode", category: "Appearance", run: () => applyTheme("high-contrast") },
    { id: "new-tab", title: "Request: New HTTP Request Tab", category: "Workbench", hint: "Ctrl+T", run: () => createNewTab() },
    { id: "duplicate-tab", title: "Tab: Duplicate Current Tab", category: "Workbench", run: () => duplicateTab(active) },
    { id: "close-other-tabs", title: "Tab: Close Other Tabs", category: "Workbench", run: () => void closeOtherTabs(active) },
    { id: "close-all-tabs", title: "Tab: Close All Tabs", category: "Workbench", run: () => void closeAllTabs() },
    { id: "send-req", title: "Request: Send Active Request", category: "Workbench", hint: "Ctrl+Enter", run: () => void sendActiveRequest() },
    { id: "view-toggle-sidebar", title: "View: Toggle Primary Sidebar", category: "Navigation", hint: "Ctrl+B", run: toggleSidebar },
    { id: "nav-collections", title: "View: Open Collections Panel", category: "Navigation", hint: "Alt+1", run: () => { setActiveSection("collections"); setSidebarVisible(true); } },
    { id: "nav-environments", title: "View: Open Environments Panel", category: "Navigation", hint: "Alt+3", run: () => { setActiveSection("environments"); setSidebarVisible(true); } },
  ];
  for (const env of environmentState.environmentDetails) {
    list.push({ id: `env-${env.id}`, title: `Environment: Activate ${env.name}`, category: "Environments", run: () => void switchEnvironment(env.id) });
  }
  return list;
}

export function CommandPalette() {
  const [query, setQuery] = createSignal("");
  const close = () => {
    setQuery("");
    setPaletteOpen(false);
  };
  const matches = () => {
    const q = query().trim().toLowerCase();
    return paletteCommands().filter((c) => !q || c.title.toLowerCase().includes(q) || c.category.toLowerCase().includes(q));
  };
  const run = (command: PaletteCommand) => {
    close();
    command.run();
  };
  return (
    <Show when={paletteOpen()}>
      <Portal>
        <div class="fixed inset-0 z-40 bg-black/30" onMouseDown={close} />
        <div
          role="dialog"
          aria-modal="true"
          aria-label="Global Command Palette"
          class="fixed left-1/2 top-[12vh] z-50 w-[576px] max-w-[calc(100vw-32px)] -translate-x-1/2 overflow-hidden rounded-2xl border border-strong bg-elevated shadow-popover"
        >
          <div class="flex items-center gap-2 border-b border-subtle p-2">
            <input
              ref={(el) => queueMicrotask(() => el.focus())}
              class="h-9 min-w-0 flex-1 bg-transparent px-2 text-base outline-none placeholder:text-muted"
              placeholder="Type a command or search (e.g., Theme, New Request, Environment, Proxy)..."
              value={query()}
              onInput={(e) => setQuery(e.currentTarget.value)}
              onKeyDown={(e) => {
                if (e.key === "Escape") close();
                if (e.key === "Enter" && matches()[0]) run(matches()[0]);
              }}
            />
            <button class="kbd" onClick={close}>ESC</button>
          </div>
          <ul class="max-h-[320px] overflow-auto p-1">
            <Show when={matches().length} fallback={<li class="p-3 text-md text-secondary">No matching commands found for "{query()}"</li>}>
              <For each={matches()}>
                {(c) => (
                  <li>
                    <button class="flex w-full items-center gap-3 rounded-lg px-3 py-2 text-left text-md hover:bg-hover" onClick={() => run(c)}>
                      <span class="min-w-0 flex-1 truncate">{c.title}</span>
                      <span class="text-xs text-muted">{c.category}</span>
                      <Show when={c.hint}>
                        <span class="kbd">{c.hint}</span>
                      </Show>
                    </button>
                  </li>
                )}
              </For>
            </Show>
          </ul>
        </div>
      </Portal>
    </Show>
  );
}
