import { Match, Show, Switch } from "solid-js";
import { tabsState } from "../workbench/tabs_store";
import { BodyEditor } from "./BodyEditor";
import { editorSection } from "./editor_section";
import { KeyValueTable } from "./KeyValueTable";
import { NetworkSection } from "./NetworkSection";
import { RequestHeader } from "./RequestHeader";
import { RequestLine } from "./RequestLine";
import { RequestAuthSection } from "./RequestAuthSection";
import { ScriptsSection } from "./ScriptsSection";
import { SectionStrip } from "./SectionStrip";
import { HEADER_SUGGESTIONS } from "./editor_section";

/** The left pane of an HTTP tab: every edit goes through the store's actions. */
export function RequestEditor(props: { tabId: string }) {
  const tab = () => tabsState.tabs.find((t) => t.id === props.tabId);
  return (
    <Show when={tab()}>
      {(t) => (
        <section class="flex h-full min-w-0 flex-col" aria-label="Request editor">
          <div class="shrink-0 space-y-3 px-4 pt-3">
            <RequestHeader tab={t()} />
            <RequestLine tab={t()} />
          </div>
          <SectionStrip tab={t()} />
          <div class="min-h-0 flex-1 overflow-auto px-4 py-3">
            <Switch>
              <Match when={editorSection() === "params"}>
                <div class="mb-2 text-sm font-semibold text-secondary">Query Params</div>
                <KeyValueTable list="params" rows={t().params} testId="params-table" />
              </Match>
              <Match when={editorSection() === "headers"}>
                <div class="mb-2 text-sm text-secondary" data-testid="headers-defaults-note">
                  <span class="font-semibold">Headers</span> ·{" "}
                  <Show
                    when={!t().omit_default_headers}
                    fallback={<>sent as listed: Corvanite adds no <code class="font-mono">User-Agent</code>, <code class="font-mono">Accept</code>, <code class="font-mono">Accept-Encoding</code> or cookies to this request.</>}
                  >
                    Corvanite adds <code class="font-mono">User-Agent</code>, <code class="font-mono">Accept</code>,{" "}
                    <code class="font-mono">Accept-Encoding</code> and cookies when you don't set them.
                  </Show>
                </div>
                <KeyValueTable list="headers" rows={t().headers} suggestions={HEADER_SUGGESTIONS} testId="headers-table" />
              </Match>
              <Match when={editorSection() === "body"}>
                <BodyEditor tab={t()} />
              </Match>
              <Match when={editorSection() === "auth"}>
                <RequestAuthSection tab={t()} />
              </Match>
              <Match when={editorSection() === "scripts"}>
                <ScriptsSection tab={t()} />
              </Match>
              <Match when={editorSection() === "network"}>
                <NetworkSection tab={t()} />
              </Match>
            </Switch>
          </div>
        </section>
      )}
    </Show>
  );
}
