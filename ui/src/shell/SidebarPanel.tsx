import { Match, Switch } from "solid-js";
import { shellState } from "../workbench/shell_store";
import { CollectionsSection } from "./sidebar/CollectionsSection";
import { EnvironmentsSection } from "./sidebar/EnvironmentsSection";
import { HistorySection } from "./sidebar/HistorySection";
import { sectionInfo } from "./sections";
import { EmptyNote } from "../ui/EmptyNote";

export function SidebarPanel() {
  const info = () => sectionInfo(shellState.activeSection);
  return (
    <aside class="flex h-full min-w-0 flex-col bg-panel" aria-label={info().label}>
      <header class="flex h-8.75 shrink-0 items-center border-b border-subtle px-4 text-xs font-semibold uppercase tracking-wider text-secondary">
        {info().label}
      </header>
      <div class="min-h-0 flex-1 overflow-auto">
        <Switch fallback={<EmptyNote>{info().label} arrives with its own view.</EmptyNote>}>
          <Match when={shellState.activeSection === "collections"}>
            <CollectionsSection />
          </Match>
          <Match when={shellState.activeSection === "history"}>
            <HistorySection />
          </Match>
          <Match when={shellState.activeSection === "environments"}>
            <EnvironmentsSection />
          </Match>
        </Switch>
      </div>
    </aside>
  );
}
