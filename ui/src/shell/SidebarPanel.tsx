import { Match, Show, Switch } from "solid-js";
import { shellState } from "../workbench/shell_store";
import { CollectionsPanel } from "../collections/CollectionsPanel";
import { CollectionsFilter, CollectionsHeaderActions } from "../collections/CollectionsHeader";
import { EnvironmentList, NewEnvironmentButton } from "../environments/EnvironmentList";
import { HistoryList } from "../history/HistoryList";
import { ClearHistoryButton, HistoryFilter } from "../history/HistoryHeader";
import { sectionInfo } from "./sections";
import { EmptyNote } from "../ui/EmptyNote";
import { ProxyGuideButton, ProxySidebar } from "../proxy/ProxySidebar";
import { NewInboxButton, WebhookSidebar } from "../webhook/WebhookSidebar";
import { MockSidebar, NewMockServerButton } from "../mock/MockSidebar";
import { FlowsFilter, FlowsHeaderActions, FlowsSidebar } from "../flows/FlowsSidebar";
import { ChaosSidebar } from "../chaos/ChaosSidebar";
import { SchedulesHeaderActions, SchedulesSidebar } from "../schedules/SchedulesSidebar";
import { LoadTestSidebar } from "../loadtest/LoadTestSidebar";

/** The side panel: the section's title and header actions, its filter row, its body. */
export function SidebarPanel() {
  const info = () => sectionInfo(shellState.activeSection);
  const section = () => shellState.activeSection;
  return (
    <aside class="flex h-full min-w-0 flex-col bg-panel" aria-label={info().label}>
      <header class="flex h-8.75 shrink-0 items-center gap-1 border-b border-subtle pl-4 pr-2 text-xs font-semibold uppercase tracking-wider text-secondary">
        <span class="min-w-0 flex-1 truncate">{info().label}</span>
        <Switch>
          <Match when={section() === "collections"}>
            <CollectionsHeaderActions />
          </Match>
          <Match when={section() === "environments"}>
            <NewEnvironmentButton />
          </Match>
          <Match when={section() === "history"}>
            <ClearHistoryButton />
          </Match>
          <Match when={section() === "proxy"}>
            <ProxyGuideButton />
          </Match>
          <Match when={section() === "webhook"}>
            <NewInboxButton />
          </Match>
          <Match when={section() === "mock_chaos"}>
            <NewMockServerButton />
          </Match>
          <Match when={section() === "flows"}>
            <FlowsHeaderActions />
          </Match>
          <Match when={section() === "schedules"}>
            <SchedulesHeaderActions />
          </Match>
        </Switch>
      </header>
      <Show when={section() === "history"}>
        <HistoryFilter />
      </Show>
      <Show when={section() === "collections"}>
        <CollectionsFilter />
      </Show>
      <Show when={section() === "flows"}>
        <FlowsFilter />
      </Show>
      {/* History and collections scroll their own virtualised lists. */}
      <div class="min-h-0 flex-1" classList={{ "overflow-auto": section() !== "history" && section() !== "collections" }}>
        <Switch fallback={<EmptyNote>{info().label} arrives with its own view.</EmptyNote>}>
          <Match when={section() === "collections"}>
            <CollectionsPanel />
          </Match>
          <Match when={section() === "history"}>
            <HistoryList />
          </Match>
          <Match when={section() === "environments"}>
            <EnvironmentList />
          </Match>
          <Match when={section() === "proxy"}>
            <ProxySidebar />
          </Match>
          <Match when={section() === "webhook"}>
            <WebhookSidebar />
          </Match>
          <Match when={section() === "mock_chaos"}>
            <MockSidebar />
          </Match>
          <Match when={section() === "flows"}>
            <FlowsSidebar />
          </Match>
          <Match when={section() === "chaos"}>
            <ChaosSidebar />
          </Match>
          <Match when={section() === "schedules"}>
            <SchedulesSidebar />
          </Match>
          <Match when={section() === "load_test"}>
            <LoadTestSidebar />
          </Match>
        </Switch>
      </div>
    </aside>
  );
}
