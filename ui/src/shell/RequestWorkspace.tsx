import { lazy, Match, Show, Suspense, Switch } from "solid-js";
import { activeEnvironment } from "../environments/environment_store";
import { shellState } from "../workbench/shell_store";
import { activeTab } from "../workbench/tabs_store";
import { engineState } from "../workbench/engine_store";
import { EngineMissingNote } from "./EngineMissingNote";
import { TopBar } from "./TopBar";
import { EnvironmentEditor } from "../environments/EnvironmentEditor";
import { SettingsView } from "../settings/SettingsView";
import { FileChangedBanner } from "../collections/FileChangedBanner";

const RequestPanes = lazy(() => import("./RequestPanes"));
const WebSocketPanel = lazy(() => import("../websocket/WebSocketPanel"));
const GraphqlPanel = lazy(() => import("../graphql/GraphqlPanel"));
const MqttPanel = lazy(() => import("../mqtt/MqttPanel"));
const SocketIoPanel = lazy(() => import("../socketio/SocketIoPanel"));
const GrpcPanel = lazy(() => import("../grpc/GrpcPanel"));
const ProxyInspector = lazy(() => import("../proxy/ProxyInspector"));
const WebhookInspector = lazy(() => import("../webhook/WebhookInspector"));
const CollectionRunner = lazy(() => import("../runner/CollectionRunner"));
const MockView = lazy(() => import("../mock/MockView"));
const FlowStudio = lazy(() => import("../flows/FlowStudio"));
const ChaosLab = lazy(() => import("../chaos/ChaosLab"));
const SchedulesDashboard = lazy(() => import("../schedules/SchedulesDashboard"));
const LoadTestStudio = lazy(() => import("../loadtest/LoadTestStudio"));

export function RequestWorkspace() {
  const env = () => activeEnvironment();
  return (
    <div class="flex h-full min-w-0 flex-1 flex-col bg-base">
      <TopBar />
      <Show when={env()?.color}>
        <div class="h-0.75 shrink-0" style={{ background: env()!.color! }} title={`Active environment: ${env()!.name}`} />
      </Show>
      <div class="min-h-0 flex-1">
        {/* Every view mode has its view below. */}
        <Switch>
          <Match when={!engineState.engineHealth}>
            <EngineMissingNote />
          </Match>
          <Match when={shellState.mainViewMode === "request"}>
            <div class="flex h-full min-h-0 flex-col">
              {/* A tab of every protocol whose file changed on disk says so above its panel. */}
              <Show when={activeTab()}>{(tab) => <FileChangedBanner tab={tab()} />}</Show>
              <div class="min-h-0 flex-1">
                <Suspense>
                  {/* One panel per protocol serves all its tabs; HTTP tabs get panes of their own. */}
                  <Switch
                    fallback={
                      <Show when={activeTab()} keyed>
                        {(tab) => <RequestPanes tabId={tab.id} />}
                      </Show>
                    }
                  >
                    <Match when={activeTab()?.protocol === "websocket"}>
                      <WebSocketPanel />
                    </Match>
                    <Match when={activeTab()?.protocol === "graphql"}>
                      <GraphqlPanel />
                    </Match>
                    <Match when={activeTab()?.protocol === "mqtt"}>
                      <MqttPanel />
                    </Match>
                    <Match when={activeTab()?.protocol === "socketio"}>
                      <SocketIoPanel />
                    </Match>
                    <Match when={activeTab()?.protocol === "grpc"}>
                      <GrpcPanel />
                    </Match>
                  </Switch>
                </Suspense>
              </div>
            </div>
          </Match>
          <Match when={shellState.mainViewMode === "environment"}>
            <EnvironmentEditor />
          </Match>
          <Match when={shellState.mainViewMode === "settings"}>
            <SettingsView />
          </Match>
          <Match when={shellState.mainViewMode === "proxy"}>
            <Suspense>
              <ProxyInspector />
            </Suspense>
          </Match>
          <Match when={shellState.mainViewMode === "webhook"}>
            <Suspense>
              <WebhookInspector />
            </Suspense>
          </Match>
          <Match when={shellState.mainViewMode === "runner"}>
            <Suspense>
              <CollectionRunner />
            </Suspense>
          </Match>
          <Match when={shellState.mainViewMode === "mock_chaos"}>
            <Suspense>
              <MockView />
            </Suspense>
          </Match>
          <Match when={shellState.mainViewMode === "flows"}>
            <Suspense>
              <FlowStudio />
            </Suspense>
          </Match>
          <Match when={shellState.mainViewMode === "chaos"}>
            <Suspense>
              <ChaosLab />
            </Suspense>
          </Match>
          <Match when={shellState.mainViewMode === "schedules"}>
            <Suspense>
              <SchedulesDashboard />
            </Suspense>
          </Match>
          <Match when={shellState.mainViewMode === "load_test"}>
            <Suspense>
              <LoadTestStudio />
            </Suspense>
          </Match>
        </Switch>
      </div>
    </div>
  );
}
