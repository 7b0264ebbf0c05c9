import { Show } from "solid-js";
import { unwrap } from "solid-js/store";
import type { RequestTabState } from "../gen/commands";
import { engineState } from "../workbench/engine_store";
import { setNetworkField, updateActiveTabField } from "../workbench/tab_actions";

/** Inherit or custom; the custom form starts from the inherited (global) settings. */
export function NetworkSection(props: { tab: RequestTabState }) {
  const custom = () => !props.tab.network_inherit;
  const settings = () => (custom() ? props.tab.network : engineState.globalNetwork);
  const goCustom = () => {
    updateActiveTabField("network", structuredClone(unwrap(engineState.globalNetwork)));
    updateActiveTabField("network_inherit", false);
  };
  return (
    <div class="space-y-4 text-md">
      <div class="inline-flex rounded-control border border-button p-0.5">
        <button class="rounded-lg px-3 py-1" classList={{ "bg-tertiary font-semibold": !custom() }} onClick={() => updateActiveTabField("network_inherit", true)}>
          Inherit
        </button>
        <button class="rounded-lg px-3 py-1" classList={{ "bg-tertiary font-semibold": custom() }} onClick={() => !custom() && goCustom()}>
          Custom for this request
        </button>
      </div>
      <p class="text-secondary">
        <Show when={custom()} fallback={<>Using <b class="text-primary">Global</b> settings</>}>
          These settings apply to this request only.
        </Show>
      </p>
      <div class="grid max-w-md grid-cols-[1fr_auto] items-center gap-x-4 gap-y-2">
        <label for="net-timeout">Timeout (ms)</label>
        <input
          id="net-timeout"
          type="number"
          min="0"
          class="field !h-8 w-32"
          disabled={!custom()}
          value={settings().timeout_ms}
          onInput={(e) => setNetworkField("timeout_ms", Math.max(0, Number(e.currentTarget.value) || 0))}
        />
        <label for="net-redirects">Follow redirects</label>
        <input id="net-redirects" type="checkbox" disabled={!custom()} checked={settings().follow_redirects} onChange={(e) => setNetworkField("follow_redirects", e.currentTarget.checked)} />
        <label for="net-insecure">Allow insecure TLS</label>
        <input id="net-insecure" type="checkbox" disabled={!custom()} checked={settings().allow_insecure_tls} onChange={(e) => setNetworkField("allow_insecure_tls", e.currentTarget.checked)} />
        <label for="net-jar">Use cookie jar</label>
        <input id="net-jar" type="checkbox" disabled={!custom()} checked={settings().use_cookie_jar} onChange={(e) => setNetworkField("use_cookie_jar", e.currentTarget.checked)} />
      </div>
    </div>
  );
}
