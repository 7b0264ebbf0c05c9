import { Show } from "solid-js";
import { CircleX, Ban } from "lucide-solid";
import type { CoreError } from "../gen/commands";
import { allowChainReads, allowTitle, isChainOutsideRefusal, outsideChains } from "../chaining/chain_reach";
import { collectionState } from "../collections/collection_store";
import { sendActiveRequest } from "../workbench/send_actions";
import { activeTab, tabsState } from "../workbench/tabs_store";
import { errorCardText } from "./error_kinds";

/** `networkInherited`: the request uses inherited network settings, which its Network
 *  section shows read-only, so the TLS hint names the switch to its own settings first.
 *  `tabId`: the tab whose send failed; a refused chain to another collection offers to
 *  allow it there and send again. */
export function ErrorCard(props: { error: CoreError; networkInherited: boolean; tabId?: string }) {
  const text = () => errorCardText(props.error.kind);
  // The chain the refusal names: the first of the tab's chains to another collection.
  const outside = () => {
    if (!isChainOutsideRefusal(props.error.message)) return undefined;
    const tab = tabsState.tabs.find((t) => t.id === props.tabId);
    return tab ? outsideChains(collectionState.collections, tab)[0] : undefined;
  };
  const allowAndSend = async (chain: NonNullable<ReturnType<typeof outside>>) => {
    if (!(await allowChainReads(chain))) return;
    if (activeTab()?.id === props.tabId) await sendActiveRequest();
  };
  return (
    <div
      class={`rounded-xl p-3 ${text().neutral ? "border border-strong bg-panel" : "error-box"}`}
      data-testid="error-card"
      data-kind={props.error.kind}
    >
      <div class="flex items-center gap-2">
        <span class={`pill ${text().neutral ? "pill-neutral" : "pill-rose"}`} data-testid="error-badge">{text().badge}</span>
        <Show when={text().neutral} fallback={<CircleX size={15} class="text-error" />}>
          <Ban size={15} class="text-secondary" />
        </Show>
        <span class="font-semibold text-primary" data-testid="error-title">{text().title}</span>
      </div>
      <pre class="mt-2 whitespace-pre-wrap break-words font-mono text-sm text-secondary" data-testid="error-message">{props.error.message}</pre>
      <Show when={text().hint === "tls"}>
        <p class="mt-2 text-sm text-secondary" data-testid="error-hint">
          <Show
            when={props.networkInherited}
            fallback={
              <>
                To send anyway, open <b>Network</b> in the request panel and turn on <b>Allow insecure TLS</b>.
              </>
            }
          >
            To send anyway, open <b>Network</b> in the request panel, choose <b>Custom for this request</b>, then tick{" "}
            <b>Allow insecure TLS</b>.
          </Show>
        </p>
      </Show>
      <Show when={outside()}>
        {(chain) => (
          <div class="mt-2 flex items-center gap-2">
            <button type="button" class="btn btn-sm" title={allowTitle(chain())} onClick={() => void allowAndSend(chain())}>
              Allow and send again
            </button>
          </div>
        )}
      </Show>
      <Show when={text().hint === "script"}>
        <p class="mt-2 text-sm text-secondary">
          Fix the script in the request's <b>Scripts → Pre-request</b> tab and send again.
        </p>
      </Show>
    </div>
  );
}
