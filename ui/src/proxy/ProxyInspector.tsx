// The Capture Proxy view: the proxy's state and address, the captured traffic with its
// filters, the detail of the selected exchange, and the setup guide dialog.

import { Show } from "solid-js";
import { Copy, Lock, LockOpen, Radar } from "lucide-solid";
import { copyWithToast } from "../ui/copy_with_toast";
import { Pill } from "../ui/Pill";
import { ExchangeDetailPane } from "./ExchangeDetail";
import { proxyState, setProxyFollow, setProxyGuideOpen, startProxy, stopProxy } from "./proxy_store";
import { proxyPort, sampleCurl } from "./proxy_texts";
import { SetupGuideDialog } from "./SetupGuideDialog";
import { TrafficTable } from "./TrafficTable";

export default function ProxyInspector() {
  const status = () => proxyState.status;
  const decrypt = () => !!status().settings.https_decrypt;
  return (
    <div class="flex h-full min-h-0 flex-col" data-testid="proxy-inspector">
      <header class="flex shrink-0 flex-wrap items-center gap-3 border-b border-subtle px-4 py-3">
        <div class="flex h-9 w-9 items-center justify-center rounded-xl bg-tertiary text-secondary">
          <Radar size={18} />
        </div>
        <div class="flex min-w-0 flex-col gap-1">
          <div class="flex flex-wrap items-center gap-2">
            <h1 class="text-lg font-semibold">Capture Proxy</h1>
            <Pill colour={status().running ? "lime" : "neutral"} testId="proxy-run-pill">
              <span class="h-1.5 w-1.5 rounded-full" classList={{ "bg-[#16a34a]": status().running, "bg-muted": !status().running }} />
              {status().running ? "Capturing" : "Stopped"}
            </Pill>
            <Show
              when={decrypt()}
              fallback={
                <Pill colour="neutral" title="HTTPS is tunnelled untouched">
                  <LockOpen size={11} />
                  HTTPS tunnelled
                </Pill>
              }
            >
              <Pill colour="blue" title="HTTPS is decrypted with the Corvanite Root CA">
                <Lock size={11} />
                HTTPS decrypted
              </Pill>
            </Show>
          </div>
          <div class="flex flex-wrap items-center gap-2 text-sm">
            <button
              class="flex items-center gap-1.5 rounded-md px-1 font-mono text-secondary hover:bg-hover hover:text-primary"
              title="Copy proxy address"
              onClick={() => copyWithToast(status().proxy_url, "proxy address")}
            >
              Proxy: {status().proxy_url}
              <Copy size={12} />
            </button>
            <button class="text-accent hover:underline" onClick={() => copyWithToast(sampleCurl(status(), decrypt()), "curl example")}>
              Copy curl example
            </button>
          </div>
          <Show when={status().error}>
            <p class="select-text text-sm text-error" data-testid="proxy-view-error">
              {status().error}
            </p>
          </Show>
        </div>
        <div class="ml-auto flex items-center gap-2">
          <label class="flex items-center gap-1.5 text-sm" title="Select every new exchange as it arrives">
            <input type="checkbox" checked={proxyState.follow} onChange={(e) => setProxyFollow(e.currentTarget.checked)} />
            Follow new
          </label>
          <button class="btn btn-sm" onClick={() => setProxyGuideOpen(true)}>
            Setup guide
          </button>
          <Show
            when={status().running}
            fallback={
              <button class="btn btn-sm btn-primary" disabled={proxyState.busy > 0} onClick={() => void startProxy()}>
                Start proxy (port {proxyPort(status())})
              </button>
            }
          >
            <button class="btn btn-sm" disabled={proxyState.busy > 0} onClick={() => void stopProxy()}>
              Stop proxy
            </button>
          </Show>
        </div>
      </header>
      {/* Side by side while the table keeps its 620 px beside a detail of at least 360 px;
          narrower, a selected exchange's detail goes under the table, each scrolling on its own.
          The table keeps 480 px of height: what does not fit scrolls the view. */}
      <div class="@container flex min-h-0 flex-1 overflow-y-auto" data-testid="proxy-body">
        <div class="flex min-h-0 min-w-0 flex-1 @max-[61.25rem]:flex-col">
          <TrafficTable />
          <div
            class="min-h-0 w-[min(clamp(360px,44%,640px),calc(100%_-_620px))] shrink-0 overflow-y-auto overflow-x-hidden border-l border-subtle @max-[61.25rem]:min-h-60 @max-[61.25rem]:w-full @max-[61.25rem]:flex-1 @max-[61.25rem]:border-l-0 @max-[61.25rem]:border-t"
            classList={{ "@max-[61.25rem]:hidden": proxyState.selectedId === null }}
            data-testid="proxy-detail-pane"
          >
            <ExchangeDetailPane />
          </div>
        </div>
      </div>
      <SetupGuideDialog />
    </div>
  );
}
