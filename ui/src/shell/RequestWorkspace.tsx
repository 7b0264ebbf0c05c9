import { Match, Show, Switch } from "solid-js";
import { activeEnvironment } from "../workbench/environment_store";
import { shellState } from "../workbench/shell_store";
import { activeTab } from "../workbench/tabs_store";
import { RequestEditor } from "../request/RequestEditor";
import { ResponsePanel } from "../response/ResponsePanel";
import { EmptyNote } from "../ui/EmptyNote";
import { engineState } from "../workbench/engine_store";
import { EngineMissingNote } from "./EngineMissingNote";
import { sectionInfo } from "./sections";
import { SplitPanes } from "./SplitPanes";
import { TopBar } from "./TopBar";

export function RequestWorkspace() {
  const env = () => activeEnvironment();
  return (
    <div class="flex h-full min-w-0 flex-1 flex-col bg-base">
      <TopBar />
      <Show when={env()?.color}>
        <div class="h-[3px] shrink-0" style={{ background: env()!.color! }} title={`Active environment: ${env()!.name}`} />
      </Show>
      <div class="min-h-0 flex-1">
        <Switch
          fallback={
            <EmptyNote testId="view-unavailable">
              {shellState.mainViewMode === "settings"
                ? "Global network settings arrive with the settings view."
                : `${sectionInfo(shellState.activeSection).label} arrives with its own view.`}
            </EmptyNote>
          }
        >
          <Match when={!engineState.engineHealth}>
            <EngineMissingNote />
          </Match>
          <Match when={shellState.mainViewMode === "request"}>
            <Show when={activeTab()} keyed>
              {(tab) => (
                <SplitPanes
                  leftId="request-editor-pane"
                  rightId="response-inspector-pane"
                  initialLeft={48}
                  minPercent={25}
                  left={<RequestEditor tabId={tab.id} />}
                  right={<ResponsePanel tabId={tab.id} />}
                />
              )}
            </Show>
          </Match>
        </Switch>
      </div>
    </div>
  );
}
