// The Capture Proxy section's sidebar: the proxy's state with start and stop, its port
// and network settings, HTTPS decryption, the local Root CA, and the host filters.

import { createEffect, createMemo, createSignal, on, Show } from "solid-js";
import { BookOpen, Info, Lock, LockOpen } from "lucide-solid";
import { confirmAction } from "../bridge/plugins";
import { setActiveSection } from "../workbench/shell_actions";
import { LocalServerCard } from "../ui/LocalServerCard";
import {
  exportProxyRootCa,
  proxyState,
  regenerateProxyCa,
  setProxyGuideOpen,
  startProxy,
  stopProxy,
  updateProxySettings,
} from "./proxy_store";
import { hostListChanged, hostListText, parseHostList, proxyPort } from "./proxy_texts";

/** The section header's button: the proxy view with its setup guide open. */
export function ProxyGuideButton() {
  return (
    <button
      class="icon-btn !h-6 !w-6"
      aria-label="Proxy setup guide"
      title="Proxy setup guide"
      onClick={() => {
        setActiveSection("proxy");
        setProxyGuideOpen(true);
      }}
    >
      <BookOpen size={14} />
    </button>
  );
}

export function ProxySidebar() {
  const status = () => proxyState.status;
  const settings = () => proxyState.status.settings;
  const busy = () => proxyState.busy > 0;
  const [include, setInclude] = createSignal("");
  const [exclude, setExclude] = createSignal("");

  // The text areas follow the stored lists whenever those change, here or in the engine.
  const storedInclude = createMemo(() => hostListText(settings().include_hosts));
  const storedExclude = createMemo(() => hostListText(settings().exclude_hosts));
  createEffect(on(storedInclude, setInclude));
  createEffect(on(storedExclude, setExclude));
  const filtersChanged = () => hostListChanged(include(), settings().include_hosts) || hostListChanged(exclude(), settings().exclude_hosts);
  const address = () => `${settings().listen_all ? "0.0.0.0" : "127.0.0.1"}:${proxyPort(status())}`;

  return (
    <div class="flex flex-col gap-3 p-3 text-sm" data-testid="proxy-sidebar">
      <LocalServerCard
        prefix="proxy"
        name="Proxy"
        settingsTitle="Proxy settings"
        toggle={{ kind: "button" }}
        title={status().running ? "Capturing" : "Proxy stopped"}
        running={status().running}
        error={status().error}
        busy={busy()}
        onToggle={(on) => void (on ? startProxy() : stopProxy())}
        settings={() => ({ port: proxyPort(status()), listenAll: !!settings().listen_all })}
        listenAllHint="For phones, emulators, VMs and containers on your network."
        listenAllNote={(ticked) => (
          <span class="block text-xs" classList={{ "text-error": ticked, "text-muted": !ticked }} data-testid="proxy-listen-all-warning">
            Any device on the network can then use this computer as a proxy to reach whatever it can reach.
          </span>
        )}
        apply={(chosen) => updateProxySettings({ port: chosen.port, listen_all: chosen.listenAll })}
      >
        <p class="truncate font-mono text-xs text-secondary" title={status().proxy_url} data-testid="proxy-address">
          {address()}
          {status().running ? ` · ${status().captured.toLocaleString("en-US")} captured` : ""}
        </p>
      </LocalServerCard>

      <section class="flex flex-col gap-2 rounded-panel border border-subtle bg-base p-3" aria-label="HTTPS">
        <label class="flex items-center gap-2 font-semibold">
          <input
            type="checkbox"
            checked={!!settings().https_decrypt}
            disabled={busy()}
            onChange={(e) => void updateProxySettings({ https_decrypt: e.currentTarget.checked })}
          />
          <Show when={settings().https_decrypt} fallback={<LockOpen size={14} class="text-muted" />}>
            <Lock size={14} class="text-accent" />
          </Show>
          <span>Decrypt HTTPS</span>
        </label>
        <p class="text-xs text-secondary">
          {settings().https_decrypt
            ? "HTTPS is decrypted with the Corvanite Root CA. Clients must trust it."
            : "HTTPS is tunnelled untouched; only the host is logged."}
        </p>
        <label class="flex items-center gap-2" title="For local dev servers with self-signed certificates">
          <input
            type="checkbox"
            checked={!!settings().upstream_insecure}
            disabled={busy()}
            onChange={(e) => void updateProxySettings({ upstream_insecure: e.currentTarget.checked })}
          />
          <span>Accept invalid server certificates</span>
        </label>
      </section>

      <section class="flex flex-col gap-2 rounded-panel border border-subtle bg-base p-3" aria-label="Root CA" data-testid="proxy-ca">
        <p class="text-xs font-semibold uppercase tracking-wider text-secondary">Root CA</p>
        <Show when={status().ca.ready} fallback={<p class="text-xs text-secondary">Created when you turn on decryption or export it.</p>}>
          <p class="truncate font-semibold" title={status().ca.common_name} data-testid="proxy-ca-name">
            {status().ca.common_name}
          </p>
          <p class="select-text break-all font-mono text-[11px] text-secondary" title="SHA-256 fingerprint" data-testid="proxy-ca-fingerprint">
            {status().ca.fingerprint_sha256}
          </p>
          <p class="text-xs text-secondary" data-testid="proxy-ca-valid">
            Valid until {status().ca.not_after}
          </p>
        </Show>
        <div class="flex flex-wrap gap-2">
          <button class="btn btn-sm" onClick={() => void exportProxyRootCa()}>
            Export CA…
          </button>
          <button class="btn btn-sm" onClick={() => setProxyGuideOpen(true)}>
            Setup guide
          </button>
        </div>
        <Show when={status().ca.ready}>
          <button
            class="self-start text-xs text-accent hover:underline disabled:opacity-50"
            disabled={busy()}
            onClick={async () => {
              const yes = await confirmAction(
                "New Root CA",
                "Create a new Corvanite Root CA? Devices that trust the current one will reject decrypted HTTPS until they trust the new certificate.",
                "Create new CA",
              );
              if (yes) await regenerateProxyCa();
            }}
          >
            Create a new Root CA
          </button>
        </Show>
      </section>

      <section class="flex flex-col gap-2 rounded-panel border border-subtle bg-base p-3" aria-label="Host filters">
        <label class="flex flex-col gap-1">
          <span class="font-semibold">Only capture (include)</span>
          <textarea
            class="field !h-auto resize-y py-1 font-mono text-xs"
            rows={2}
            spellcheck={false}
            placeholder={"*.example.com\napi.local"}
            aria-label="Only capture (include)"
            value={include()}
            onInput={(e) => setInclude(e.currentTarget.value)}
          />
          <span class="text-xs text-muted">Empty = every host.</span>
        </label>
        <label class="flex flex-col gap-1">
          <span class="font-semibold">Pass through (exclude)</span>
          <textarea
            class="field !h-auto resize-y py-1 font-mono text-xs"
            rows={2}
            spellcheck={false}
            placeholder={"*.apple.com\nupdates.example.org"}
            aria-label="Pass through (exclude)"
            value={exclude()}
            onInput={(e) => setExclude(e.currentTarget.value)}
          />
          <span class="text-xs text-muted">Never logged or decrypted; wins over include.</span>
        </label>
        <div class="flex justify-end gap-2">
          <button
            class="btn btn-sm"
            disabled={!filtersChanged()}
            onClick={() => {
              setInclude(hostListText(settings().include_hosts));
              setExclude(hostListText(settings().exclude_hosts));
            }}
          >
            Reset
          </button>
          <button
            class="btn btn-sm btn-primary"
            disabled={!filtersChanged() || busy()}
            onClick={() => void updateProxySettings({ include_hosts: parseHostList(include()), exclude_hosts: parseHostList(exclude()) })}
          >
            Apply filters
          </button>
        </div>
      </section>

      <p class="flex items-start gap-2 text-xs text-secondary">
        <Info size={14} class="mt-0.5 shrink-0" />
        <span>Point any app, browser or container at {status().proxy_url} as its HTTP and HTTPS proxy.</span>
      </p>
    </div>
  );
}
