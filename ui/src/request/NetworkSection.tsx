import { Show } from "solid-js";
import type { RequestTabState } from "../gen/commands";
import { collectionState } from "../collections/collection_store";
import { effectiveNetwork, savedRequestOfTab } from "../collections/lookups";
import { InheritSwitch } from "../settings/InheritSwitch";
import { NetworkSettingsForm } from "../settings/NetworkSettingsForm";
import { openSettings } from "../settings/settings_actions";
import { overDefaults } from "../settings/settings_scope";
import type { SettingsTarget } from "../settings/settings_store";
import { engineState } from "../workbench/engine_store";
import { setNetworkField, updateActiveTabField } from "../workbench/tab_actions";

/** Inherit or custom; while inheriting, the settings the request would use and the scope
 *  that provides them, with a link to edit them there. */
export function NetworkSection(props: { tab: RequestTabState }) {
  const custom = () => !props.tab.network_inherit;
  const inherited = () => {
    const saved = savedRequestOfTab(collectionState.collections, props.tab.id, props.tab.collection_id);
    const collectionId = saved?.collection_id ?? props.tab.collection_id;
    const found = effectiveNetwork(collectionState.collections, engineState.globalNetwork, collectionId ?? "", saved?.folder_path);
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
      />
    </div>
  );
}
