import { Show } from "solid-js";
import { ChevronDown, ChevronRight } from "lucide-solid";
import type { RequestTabState } from "../workbench/tab_types";
import { collectionState } from "../collections/collection_store";
import { tabNotReadableReasons, tabOtherOwnerFields } from "../collections/file_notes";
import { effectiveNetwork, savedRequestShownBy } from "../collections/lookups";
import { InheritSwitch } from "../settings/InheritSwitch";
import { NetworkSettingsForm } from "../settings/NetworkSettingsForm";
import { openSettings } from "../settings/settings_actions";
import { overDefaults } from "../settings/settings_scope";
import { markedFieldsStillStored } from "../settings/stored_secret_forms";
import type { SettingsTarget } from "../settings/settings_store";
import { engineState } from "../workbench/engine_store";
import { setNetworkField, updateActiveTabField } from "../workbench/tab_actions";

/** The network settings a tab inheriting them would use, where they come from, and the
 *  collection that holds the tab's request. */
function inheritedNetwork(tab: RequestTabState) {
  const saved = savedRequestShownBy(collectionState.collections, tab);
  const collectionId = saved?.collection_id ?? tab.collection_id;
  const found = effectiveNetwork(collectionState.collections, engineState.globalNetwork, collectionId ?? "", saved?.folder_path);
  return { found, collectionId };
}

/** The tab's network fields the engine marked in its saved file, while the tab still holds
 *  those stored values (a copy of the inherited settings is not the marked value). */
function otherOwnerNetworkFields(tab: RequestTabState): string[] {
  const saved = savedRequestShownBy(collectionState.collections, tab);
  return markedFieldsStillStored(tabOtherOwnerFields(collectionState.collections, tab, "network"), tab.network, saved?.network);
}

/** Inherit or custom; while inheriting, the settings the request would use and the scope
 *  that provides them, with a link to edit them there. */
export function NetworkSection(props: { tab: RequestTabState }) {
  const custom = () => !props.tab.network_inherit;
  const inherited = () => {
    const { found, collectionId } = inheritedNetwork(props.tab);
    const target: SettingsTarget =
      found.scope === "folder" && collectionId && found.folderPath
        ? { kind: "folder", collectionId, folderPath: found.folderPath }
        : found.scope === "collection" && collectionId
          ? { kind: "collection", collectionId }
          : { kind: "global" };
    return { ...found, target };
  };
  const goCustom = () => {
    updateActiveTabField("network", overDefaults(inherited().settings));
    updateActiveTabField("network_inherit", false);
  };
  return (
    <div class="space-y-4 text-md" data-testid="request-network">
      <InheritSwitch
        inherit={!custom()}
        inheritLabel="Inherit"
        customLabel="Custom for this request"
        onChange={(inherit) => (inherit ? updateActiveTabField("network_inherit", true) : goCustom())}
      />
      <Show
        when={custom()}
        fallback={
          <p class="text-secondary" data-testid="network-source">
            Using <b class="text-primary">{inherited().source}</b> settings{" "}
            <button class="ml-1 font-medium text-accent hover:underline" onClick={() => openSettings(inherited().target, "network")}>
              Edit
            </button>
          </p>
        }
      >
        <p class="text-secondary">These settings apply to this request only.</p>
      </Show>
      <NetworkSettingsForm
        settings={custom() ? props.tab.network : inherited().settings}
        readOnly={!custom()}
        onField={(field, value) => setNetworkField(field, value)}
        otherOwnerFields={custom() ? otherOwnerNetworkFields(props.tab) : []}
        notReadableReasons={tabNotReadableReasons(collectionState.collections, props.tab, "network")}
      />
    </div>
  );
}

/** The request's network section in a card that opens from its header; the header says
 *  where the settings come from. */
export function NetworkCard(props: { tab: RequestTabState; open: boolean; onToggle: () => void; title?: string; testId: string }) {
  const source = () => (props.tab.network_inherit ? `Inherited from ${inheritedNetwork(props.tab).found.source}` : "Custom for this request");
  return (
    <div class="rounded-xl border border-subtle">
      <button class="flex w-full items-center gap-2 px-3 py-2 text-left" title={props.title} onClick={() => props.onToggle()} data-testid={props.testId}>
        {props.open ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
        <span class="font-semibold">Network</span>
        <span class="text-sm text-muted">proxy · TLS · DNS · timeout</span>
        <span class="flex-1" />
        <span class="text-sm text-secondary">{source()}</span>
      </button>
      <Show when={props.open}>
        <div class="border-t border-subtle p-3">
          <NetworkSection tab={props.tab} />
        </div>
      </Show>
    </div>
  );
}
