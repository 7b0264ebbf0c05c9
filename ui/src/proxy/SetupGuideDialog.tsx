// The setup guide: how to send a client's traffic through the proxy and make it trust the
// Corvanite Root CA, tab by tab, each command with its own "Copy".

import { createSignal, For, Show } from "solid-js";
import * as Dialog from "@kobalte/core/dialog";
import { KeyRound, ShieldCheck, X } from "lucide-solid";
import { copyWithToast } from "../ui/copy_with_toast";
import { exportProxyRootCa, proxyGuideOpen, proxyState, setProxyGuideOpen } from "./proxy_store";
import { GUIDE_TABS, guidePlaces, guidePlatform, guideSteps, type GuideTab } from "./guide_steps";

export function SetupGuideDialog() {
  // Chosen anew each time the proxy view opens, kept between openings of the dialog.
  const [tab, setTab] = createSignal<GuideTab>("computer");
  const places = () => guidePlaces(proxyState.status);
  const platform = guidePlatform(navigator.userAgent);
  return (
    <Dialog.Root open={proxyGuideOpen()} onOpenChange={setProxyGuideOpen}>
      <Dialog.Portal>
        <Dialog.Overlay class="fixed inset-0 z-40 bg-black/30 backdrop-blur-sm" />
        <Dialog.Content
          class="fixed left-1/2 top-1/2 z-50 flex max-h-[min(720px,90vh)] w-3xl max-w-[calc(100vw-2rem)] -translate-x-1/2 -translate-y-1/2 flex-col overflow-hidden rounded-2xl border border-strong bg-elevated shadow-popover outline-none"
          data-testid="proxy-guide"
        >
          <div class="flex items-center gap-2 border-b border-subtle px-5 py-3">
            <ShieldCheck size={18} class="text-accent" />
            <Dialog.Title class="flex-1 text-lg font-semibold">Capture Proxy setup guide</Dialog.Title>
            <Dialog.CloseButton class="icon-btn" aria-label="Close">
              <X size={15} />
            </Dialog.CloseButton>
          </div>
          <div class="flex flex-wrap items-center gap-3 border-b border-subtle bg-panel px-5 py-3 text-sm">
            <p class="min-w-60 flex-1 text-secondary">
              1. Point the app at {proxyState.status.proxy_url}. 2. To read HTTPS, turn on Decrypt HTTPS and trust the Corvanite Root CA on that client.
            </p>
            <button class="btn btn-sm" onClick={() => void exportProxyRootCa()}>
              Export Root CA (.pem / .cer)…
            </button>
            <Show when={proxyState.status.ca.ready}>
              <p class="w-full select-text break-all font-mono text-[11px] text-secondary" data-testid="proxy-guide-fingerprint">
                SHA-256 {proxyState.status.ca.fingerprint_sha256}
              </p>
            </Show>
          </div>
          <div class="flex shrink-0 gap-1 border-b border-subtle px-5" role="tablist">
            <For each={GUIDE_TABS}>
              {([id, label]) => (
                <button role="tab" class="sub-tab" aria-selected={tab() === id} data-active={tab() === id ? "" : undefined} onClick={() => setTab(id)}>
                  {label}
                </button>
              )}
            </For>
          </div>
          <div class="min-h-0 flex-1 overflow-auto px-5 py-4">
            <ol class="flex flex-col gap-4">
              <For each={guideSteps(tab(), places(), platform)}>
                {(step) => (
                  <li class="flex flex-col gap-1" data-testid="proxy-guide-step">
                    <div class="flex items-center gap-2">
                      <h3 class="flex-1 text-sm font-semibold">{step.title}</h3>
                      <Show when={step.command}>
                        {(command) => (
                          <button class="text-xs text-accent hover:underline" onClick={() => copyWithToast(command(), "command")}>
                            Copy
                          </button>
                        )}
                      </Show>
                    </div>
                    <Show when={step.text}>
                      <p class="text-sm text-secondary">{step.text}</p>
                    </Show>
                    <Show when={step.command}>
                      <pre class="select-text whitespace-pre-wrap break-all rounded-lg border border-subtle bg-base px-3 py-2 font-mono text-xs" data-testid="proxy-guide-command">
                        {step.command}
                      </pre>
                    </Show>
                  </li>
                )}
              </For>
            </ol>
            <p class="mt-5 flex items-start gap-2 rounded-lg bg-panel p-3 text-xs text-secondary">
              <KeyRound size={14} class="mt-0.5 shrink-0" />
              <span>
                The Root CA's private key stays in your OS keychain and never leaves this computer. Anyone holding it could impersonate websites to devices that
                trust it, so only trust it on devices you use for debugging, and remove it when you are done.
              </span>
            </p>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
