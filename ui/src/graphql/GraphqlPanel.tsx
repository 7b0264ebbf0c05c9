// What the workbench shows for a GraphQL tab: the URL bar with the schema button and Send
// or Subscribe, the query with its explorer, headers, auth, scripts and settings, and the
// response (or, for a subscription, its live log) beside them.

import { Match, Show, Switch } from "solid-js";
import { Check, Download, Send, Square, Zap } from "lucide-solid";
import type { RequestTabState } from "../workbench/tab_types";
import { KeyValueTable } from "../request/KeyValueTable";
import { RequestAuthSection } from "../request/RequestAuthSection";
import { ScriptsSection, hasScript } from "../request/ScriptsSection";
import { counted } from "../request/counted_rows";
import { HEADER_SUGGESTIONS } from "../request/editor_section";
import { collectionState } from "../collections/collection_store";
import { effectiveAuth, savedRequestShownBy } from "../collections/lookups";
import { LiveUrlBar, ProtocolPanel } from "../live/LivePanelParts";
import { ResponsePanel } from "../response/ResponsePanel";
import { Spinner } from "../ui/Spinner";
import { SubTabStrip, type SubTabItem } from "../ui/SubTabStrip";
import { cancelActiveRequest, sendActiveRequest } from "../workbench/send_actions";
import { setActiveGraphqlField } from "../workbench/tab_actions";
import { activeTab, tabsState } from "../workbench/tabs_store";
import { sendsAsSubscription, subscribeActiveGraphql, subscriptionActive } from "./graphql_actions";
import { stopSubscription, subscriptionStatus } from "./graphql_live";
import { explorerShown, setSubTab, subTab, toggleSchemaExplorer, type GraphqlSubTab } from "./graphql_panel_state";
import { fetchGraphqlSchema, graphqlSchemaState, graphqlValidation } from "./graphql_store";
import { createValidation } from "./graphql_validation";
import { GraphqlQueryTab } from "./GraphqlQueryTab";
import { GraphqlSettings } from "./GraphqlSettings";
import { SubscriptionLog } from "./SubscriptionLog";


/** Whether the right-hand pane shows the live log: a subscription is selected, or the
 *  tab's session has not closed yet. */
export function showsLiveLog(tabId: string): boolean {
  return sendsAsSubscription(tabId) || subscriptionActive(tabId);
}

export default function GraphqlPanel() {
  const tab = () => activeTab();
  createValidation(
    () => {
      const t = tab();
      return t?.protocol === "graphql"
        ? { tabId: t.id, query: t.body, variables: t.graphql_variables, operationName: t.graphql.operation_name }
        : null;
    },
    (tabId, name) => {
      if (activeTab()?.id === tabId) setActiveGraphqlField("operation_name", name);
    },
  );
  return (
    <Show when={tab()?.protocol === "graphql" ? tab() : undefined}>
      {(t) => (
        <ProtocolPanel
          testPrefix="gql"
          bar={<UrlBar tab={t()} />}
          left={<EditorPane tab={t()} />}
          right={
            <Show when={showsLiveLog(t().id)} fallback={<ResponsePanel tabId={t().id} />}>
              <SubscriptionLog tab={t()} />
            </Show>
          }
          rightId="response"
          initialLeft={52}
          minLeftPercent={30}
        />
      )}
    </Show>
  );
}

function UrlBar(props: { tab: RequestTabState }) {
  const schema = () => graphqlSchemaState(props.tab.id);
  const status = () => subscriptionStatus(props.tab.id);
  const sending = () => tabsState.sending[props.tab.id] === true;
  return (
    <LiveUrlBar
      tab={props.tab}
      pill="GQL"
      pillColour="pink"
      pillTitle="GraphQL request"
      fieldLabel="GraphQL endpoint"
      placeholder="https://countries.trevorblades.com/graphql or http://localhost:45123/__debug/graphql"
      chainButton
      testPrefix="gql"
      onEnter={() => void sendActiveRequest()}
    >
      <button
        class="btn shrink-0"
        disabled={schema().loading}
        title={props.tab.graphql.schema_source === "sdl_file" ? "Load the SDL schema file" : "Run the introspection query against the endpoint"}
        onClick={() => void fetchGraphqlSchema(props.tab)}
        data-testid="gql-fetch-schema"
      >
        <Switch fallback={<Download size={14} />}>
          <Match when={schema().loading}>
            <Spinner size={14} />
          </Match>
          <Match when={schema().info}>
            <Check size={14} />
          </Match>
        </Switch>
        {schema().info ? "Refresh Schema" : "Fetch Schema"}
      </button>
      <Switch
        fallback={
          <button class="btn btn-primary w-30 shrink-0" title="Send the query / mutation (Ctrl+Enter)" onClick={() => void sendActiveRequest()} data-testid="gql-action">
            <Send size={14} /> Send
          </button>
        }
      >
        <Match when={subscriptionActive(props.tab.id)}>
          <button
            class="btn btn-stop w-30 shrink-0"
            disabled={status() === "closing"}
            onClick={() => stopSubscription(props.tab.id)}
            data-testid="gql-action"
          >
            <Square size={13} /> {status() === "connecting" ? "Cancel" : "Unsubscribe"}
          </button>
        </Match>
        <Match when={sendsAsSubscription(props.tab.id)}>
          <button
            class="btn btn-primary w-30 shrink-0"
            title="Run the subscription over WebSocket (Ctrl+Enter)"
            onClick={() => void subscribeActiveGraphql()}
            data-testid="gql-action"
          >
            <Zap size={14} /> Subscribe
          </button>
        </Match>
        <Match when={sending()}>
          <button class="btn w-30 shrink-0" onClick={() => void cancelActiveRequest()} data-testid="gql-action">
            <Square size={13} /> Cancel
          </button>
        </Match>
      </Switch>
    </LiveUrlBar>
  );
}

/** The scheme a send of the tab uses: its own, or the one its folders or collection give. */
function appliedAuthType(tab: RequestTabState): string {
  const own = tab.auth.type ?? "inherit";
  if (own !== "inherit") return own;
  const saved = savedRequestShownBy(collectionState.collections, tab);
  return (saved && effectiveAuth(collectionState.collections, saved.collection_id, saved.folder_path).auth.type) || "none";
}

function EditorPane(props: { tab: RequestTabState }) {
  const authType = () => appliedAuthType(props.tab);
  const tabs = (): SubTabItem<GraphqlSubTab>[] => [
    { id: "query", label: "Query", errorCount: graphqlValidation(props.tab.id)[0]()?.error_count ?? 0 },
    { id: "headers", label: "Headers", count: counted(props.tab.headers) },
    { id: "auth", label: "Auth", dot: authType() !== "none" && authType() !== "inherit" },
    { id: "scripts", label: "Scripts", dot: hasScript(props.tab.pre_request_script) || hasScript(props.tab.test_script) },
    { id: "settings", label: "Settings" },
  ];
  const typeCount = () => graphqlSchemaState(props.tab.id).info?.type_count;
  return (
    <section class="flex h-full min-w-0 flex-col" aria-label="GraphQL request editor">
      <SubTabStrip
        items={tabs()}
        active={subTab()}
        onSelect={setSubTab}
        testPrefix="gql"
        end={
          <button
            role="tab"
            class="sub-tab"
            title="Schema Explorer"
            data-active={subTab() === "query" && explorerShown() ? "" : undefined}
            aria-selected={subTab() === "query" && explorerShown()}
            onClick={toggleSchemaExplorer}
            data-testid="gql-tab-schema"
          >
            Schema
            <Show when={typeCount() != null}>
              <span class="pill pill-neutral !px-1.5" data-testid="gql-type-count">{typeCount()}</span>
            </Show>
          </button>
        }
      />
      <div class="min-h-0 flex-1">
        <Switch>
          <Match when={subTab() === "query"}>
            <GraphqlQueryTab tab={props.tab} />
          </Match>
          <Match when={subTab() === "headers"}>
            <div class="h-full overflow-auto px-4 py-3">
              <div class="mb-2 text-sm text-secondary">
                Sent with queries, mutations, the introspection query and the subscription handshake. Corvanite adds{" "}
                <code class="font-mono">Content-Type: application/json</code> and a GraphQL <code class="font-mono">Accept</code> header.
              </div>
              <KeyValueTable list="headers" rows={props.tab.headers} suggestions={HEADER_SUGGESTIONS} testId="gql-headers-table" />
            </div>
          </Match>
          <Match when={subTab() === "auth"}>
            <div class="h-full overflow-auto px-4 py-3">
              <RequestAuthSection tab={props.tab} />
            </div>
          </Match>
          <Match when={subTab() === "scripts"}>
            <div class="h-full overflow-auto px-4 py-3">
              <ScriptsSection tab={props.tab} />
            </div>
          </Match>
          <Match when={subTab() === "settings"}>
            <div class="h-full overflow-auto px-4 py-3">
              <GraphqlSettings tab={props.tab} />
            </div>
          </Match>
        </Switch>
      </div>
    </section>
  );
}
