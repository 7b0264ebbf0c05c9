// The two DNS sections of the network form: the override rules (curl's --resolve) and
// the name servers with their presets.

import { createSignal, For, Show } from "solid-js";
import { Plus, X } from "lucide-solid";
import type { DnsOverride } from "../workbench/tab_types";
import { makeId } from "../lib/ids";
import { FormSection } from "./form_parts";
import { clampPort } from "../ui/port";
import { parseResolveOverride } from "./resolve_override";

export const DNS_PRESETS: readonly { label: string; ip: string }[] = [
  { label: "Cloudflare", ip: "1.1.1.1" },
  { label: "Google", ip: "8.8.8.8" },
  { label: "Quad9", ip: "9.9.9.9" },
];

const RULE_EXAMPLE = "api.example.test:443:10.0.0.5";

export function DnsOverridesSection(props: { rules: DnsOverride[]; readOnly: boolean; onChange: (rules: DnsOverride[]) => void }) {
  const [text, setText] = createSignal("");
  const [failed, setFailed] = createSignal(false);
  const edit = (index: number, change: Partial<DnsOverride>) =>
    props.onChange(props.rules.map((rule, i) => (i === index ? { ...rule, ...change } : rule)));
  const add = () => {
    const parsed = parseResolveOverride(text());
    if (!parsed) {
      setFailed(true);
      return;
    }
    props.onChange([...props.rules, { id: makeId("dns"), ...parsed, enabled: true }]);
    setText("");
    setFailed(false);
  };
  return (
    <FormSection
      title="DNS overrides (--resolve)"
      hint="Send this host:port to a fixed IP without editing your hosts file. The Host header and TLS SNI keep the original name. Port 0 matches any port."
      testId="dns-overrides"
    >
      <Show when={props.rules.length > 0}>
        <table class="w-full text-md" data-testid="dns-rules">
          <thead>
            <tr class="text-left text-xs font-semibold uppercase tracking-wide text-muted">
              <th class="w-8" />
              <th class="px-1 py-1">Host</th>
              <th class="w-24 px-1 py-1">Port</th>
              <th class="px-1 py-1">IP address</th>
              <th class="w-8" />
            </tr>
          </thead>
          <tbody>
            <For each={props.rules}>
              {(rule, index) => (
                <tr data-testid="dns-rule">
                  <td class="px-1 py-0.5">
                    <input
                      type="checkbox"
                      aria-label={`Enable rule for ${rule.host || "host"}`}
                      checked={rule.enabled !== false}
                      disabled={props.readOnly}
                      onChange={(e) => edit(index(), { enabled: e.currentTarget.checked })}
                    />
                  </td>
                  <td class="px-1 py-0.5">
                    <input
                      class="field !h-7 w-full font-mono text-sm"
                      aria-label="Host"
                      spellcheck={false}
                      value={rule.host}
                      disabled={props.readOnly}
                      onInput={(e) => edit(index(), { host: e.currentTarget.value })}
                    />
                  </td>
                  <td class="px-1 py-0.5">
                    <input
                      class="field !h-7 w-full font-mono text-sm"
                      aria-label="Port"
                      type="number"
                      min="0"
                      max="65535"
                      value={rule.port}
                      disabled={props.readOnly}
                      onInput={(e) => edit(index(), { port: clampPort(e.currentTarget.value) })}
                      onChange={(e) => (e.currentTarget.value = String(rule.port))}
                    />
                  </td>
                  <td class="px-1 py-0.5">
                    <input
                      class="field !h-7 w-full font-mono text-sm"
                      aria-label="IP address"
                      spellcheck={false}
                      value={rule.ip}
                      disabled={props.readOnly}
                      onInput={(e) => edit(index(), { ip: e.currentTarget.value })}
                    />
                  </td>
                  <td class="px-1 py-0.5 text-right">
                    <button
                      class="icon-btn !h-7 !w-7"
                      aria-label="Remove rule"
                      title="Remove rule"
                      disabled={props.readOnly}
                      onClick={() => props.onChange(props.rules.filter((_, i) => i !== index()))}
                    >
                      <X size={14} />
                    </button>
                  </td>
                </tr>
              )}
            </For>
          </tbody>
        </table>
      </Show>
      <Show when={!props.readOnly}>
        <div class="flex gap-2">
          <input
            class="field !h-8 min-w-0 flex-1 font-mono text-sm"
            aria-label="New DNS override rule"
            placeholder={`${RULE_EXAMPLE}  or  api.example.test -> 127.0.0.1`}
            spellcheck={false}
            autocomplete="off"
            value={text()}
            onInput={(e) => setText(e.currentTarget.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                add();
              }
            }}
          />
          <button class="btn btn-sm shrink-0" onClick={add}>
            <Plus size={13} /> Add rule
          </button>
        </div>
        <Show when={failed()}>
          <p class="text-sm text-error" role="alert" data-testid="dns-rule-error">
            Write a rule as host:port:ip or host:port -&gt; ip, for example {RULE_EXAMPLE}.
          </p>
        </Show>
      </Show>
    </FormSection>
  );
}

/** Comma-separated addresses as typed: each part trimmed, empty parts dropped. */
export function serverList(text: string): string[] {
  return text
    .split(",")
    .map((part) => part.trim())
    .filter(Boolean);
}

export function DnsServersSection(props: { servers: string[]; readOnly: boolean; onChange: (servers: string[]) => void }) {
  const toggle = (ip: string) =>
    props.onChange(props.servers.includes(ip) ? props.servers.filter((s) => s !== ip) : [...props.servers, ip]);
  return (
    <FormSection
      title="DNS nameservers"
      hint="Resolve through specific DNS servers instead of your system DNS. Leave empty to use the system configuration."
      testId="dns-servers"
    >
      <div class="flex flex-wrap gap-2">
        <For each={DNS_PRESETS}>
          {(preset) => {
            const on = () => props.servers.includes(preset.ip);
            return (
              <button
                class={`pill ${on() ? "pill-blue" : "pill-neutral"} !h-6 cursor-pointer px-2.5 disabled:cursor-default`}
                aria-pressed={on()}
                disabled={props.readOnly}
                onClick={() => toggle(preset.ip)}
              >
                {preset.label} <span class="font-mono">{preset.ip}</span>
              </button>
            );
          }}
        </For>
      </div>
      <input
        class="field !h-8 w-full font-mono text-sm"
        aria-label="DNS nameservers"
        placeholder="Custom IPs, comma separated (e.g. 1.1.1.1, 8.8.8.8)"
        spellcheck={false}
        autocomplete="off"
        value={props.servers.join(", ")}
        disabled={props.readOnly}
        onChange={(e) => props.onChange(serverList(e.currentTarget.value))}
        onKeyDown={(e) => e.key === "Enter" && props.onChange(serverList(e.currentTarget.value))}
      />
    </FormSection>
  );
}
