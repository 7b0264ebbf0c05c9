import { onMount, Show } from "solid-js";
import { TokenManagerDialog } from "../auth/TokenManagerDialog";
import { ChainDialog } from "../chaining/ChainDialog";
import { initStorageAndWatchers } from "../collections/startup";
import { SaveRequestDialog } from "../collections/SaveRequestDialog";
import { FileCompareDialog } from "../collections/FileCompareDialog";
import { FilePickerDialog } from "../file_picker/FilePickerDialog";
import { CodeSnippetDialog } from "../request/CodeSnippetDialog";
import { CompareEnvironmentsDialog } from "../response/diff/CompareEnvironmentsDialog";
import { CompareResponsesDialog } from "../response/diff/CompareResponsesDialog";
import { ResponseDiffDialog } from "../response/diff/ResponseDiffDialog";
import { ExportDialog } from "../transfer/ExportDialog";
import { ImportDialog } from "../transfer/ImportDialog";
import { initProxyStore } from "../proxy/proxy_store";
import { initWebhookStore } from "../webhook/webhook_store";
import { WebhookInboxDialog } from "../webhook/WebhookInboxDialog";
import { initMockChaosStore } from "../mock/mock_store";
import { ActivityBar } from "./ActivityBar";
import { CommandPalette } from "./CommandPalette";
import { ConfirmDialog } from "./ConfirmDialog";
import { useGlobalShortcuts } from "./global_keys";
import { RequestWorkspace } from "./RequestWorkspace";
import { sidebarVisible, sidebarWidth } from "./sidebar";
import { SidebarPanel } from "./SidebarPanel";
import { resizing, SidebarResizer } from "./SidebarResizer";
import { StatusBar } from "./StatusBar";
import { ToastStack } from "./ToastStack";
import { initFlows } from "../flows/flow_store";
import { initSchedules } from "../schedules/schedule_store";
import { initLoadTests } from "../loadtest/loadtest_store";

/** The full-window frame: activity bar, sidebar, workspace, status bar and overlays. */
export function AppRoot() {
  onMount(() => {
    void initStorageAndWatchers();
    void initWebhookStore();
    void initProxyStore();
    void initMockChaosStore();
  });
  onMount(() => void initFlows());
  onMount(() => void initSchedules());
  onMount(() => void initLoadTests());
  useGlobalShortcuts();
  return (
    <div class="flex h-full flex-col bg-base text-primary">
      <div class="flex min-h-0 flex-1">
        <ActivityBar />
        <Show when={sidebarVisible()}>
          <div class="h-full shrink-0 border-r border-subtle" style={{ width: `${sidebarWidth()}px` }}>
            <SidebarPanel />
          </div>
          <SidebarResizer />
        </Show>
        <main class="flex min-w-0 flex-1" classList={{ "select-none": resizing() }}>
          <RequestWorkspace />
        </main>
      </div>
      <StatusBar />
      <CommandPalette />
      <ConfirmDialog />
      <SaveRequestDialog />
      <FileCompareDialog />
      <CodeSnippetDialog />
      <TokenManagerDialog />
      <ChainDialog />
      <CompareResponsesDialog />
      <CompareEnvironmentsDialog />
      <ResponseDiffDialog />
      <ImportDialog />
      <ExportDialog />
      <WebhookInboxDialog />
      <FilePickerDialog />
      <ToastStack />
    </div>
  );
}
