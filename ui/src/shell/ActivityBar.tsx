import { For, Show } from "solid-js";
import { Command, Moon, SlidersHorizontal, Sun } from "lucide-solid";
import { setActiveSection } from "../workbench/shell_actions";
import { openSettings } from "../settings/settings_actions";
import { shellState } from "../workbench/shell_store";
import { SECTIONS } from "./sections";
import { setSidebarVisible, sidebarVisible } from "./sidebar";
import { theme, toggleTheme } from "./theme";
import { setPaletteOpen } from "./palette_state";
import { badgeText, SECTION_BADGES } from "./section_badges";

export function ActivityBar() {
  const press = (id: (typeof SECTIONS)[number]["id"]) => {
    if (shellState.activeSection === id && sidebarVisible()) {
      setSidebarVisible(false);
      return;
    }
    setActiveSection(id);
    setSidebarVisible(true);
  };
  const dark = () => theme() !== "light";
  return (
    <nav
      aria-label="Activity Bar"
      role="tablist"
      aria-orientation="vertical"
      class="flex w-12 shrink-0 flex-col items-center gap-1 border-r border-subtle bg-panel py-2"
    >
      <For each={SECTIONS}>
        {(section) => {
          const selected = () => shellState.activeSection === section.id;
          const badge = () => badgeText(SECTION_BADGES[section.id]?.() ?? 0);
          return (
            <button
              role="tab"
              aria-selected={selected()}
              aria-label={`${section.label} (${section.shortcut})`}
              title={`${section.label} (${section.shortcut})`}
              onClick={() => press(section.id)}
              class="relative flex h-10 w-10 items-center justify-center rounded-control text-secondary hover:bg-hover hover:text-primary"
              classList={{ "bg-tertiary !text-primary": selected() }}
            >
              <Show when={selected() && sidebarVisible()}>
                <span class="absolute -left-1 top-2 bottom-2 w-0.75 rounded-full bg-accent" />
              </Show>
              <section.icon size={19} stroke-width={1.75} />
              <Show when={badge()}>
                <span
                  class="absolute right-0.5 top-0.5 min-w-4 rounded-full bg-accent px-1 text-center text-[10px] font-semibold leading-4 text-white"
                  data-testid={`section-badge-${section.id}`}
                >
                  {badge()}
                </span>
              </Show>
            </button>
          );
        }}
      </For>
      <div class="mt-auto flex flex-col items-center gap-1">
        <button class="icon-btn !h-10 !w-10" aria-label="Command Palette (Ctrl+K)" title="Command Palette (Ctrl+K)" onClick={() => setPaletteOpen(true)}>
          <Command size={18} stroke-width={1.75} />
        </button>
        <button
          class="icon-btn !h-10 !w-10"
          aria-label={dark() ? "Switch to light theme (Ctrl+Shift+T)" : "Switch to dark theme (Ctrl+Shift+T)"}
          title={dark() ? "Light theme (Ctrl+Shift+T)" : "Dark theme (Ctrl+Shift+T)"}
          onClick={toggleTheme}
        >
          <Show when={dark()} fallback={<Moon size={18} stroke-width={1.75} />}>
            <Sun size={18} stroke-width={1.75} />
          </Show>
        </button>
        <button
          class="icon-btn !h-10 !w-10"
          classList={{ "bg-tertiary !text-primary": shellState.mainViewMode === "settings" }}
          aria-label="Global network settings"
          title="Global network settings"
          onClick={() => openSettings({ kind: "global" })}
        >
          <SlidersHorizontal size={18} stroke-width={1.75} />
        </button>
      </div>
    </nav>
  );
}
