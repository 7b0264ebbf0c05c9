// The Chaos sidebar: the switch, what it breaks, the four counters and how it works.

import { For } from "solid-js";
import * as SwitchControl from "@kobalte/core/switch";
import { Zap } from "lucide-solid";
import { mockState } from "../mock/mock_store";
import { policySummary, readinessMessage, targetLabels } from "./chaos_rules";
import { chaosPolicy, switchChaos } from "./chaos_store";

function line(): string {
  const policy = chaosPolicy();
  const ready = readinessMessage(policy) === null;
  if (policy.enabled) return ready ? `Breaking ${targetLabels(policy).join(" and ")}: ${policySummary(policy)}.` : "On, but there is nothing to break yet.";
  return ready ? `Ready: ${policySummary(policy)}.` : `Off. ${readinessMessage(policy)}`;
}

export function ChaosSidebar() {
  const enabled = () => chaosPolicy().enabled;
  const tiles = () => [
    ["Broken requests", mockState.stats.injected],
    ["Errors", mockState.stats.errors],
    ["Slowed", mockState.stats.latency],
    ["Dropped", mockState.stats.drops],
  ] as const;
  return (
    <div class="flex flex-col gap-3 p-3 text-sm" data-testid="chaos-sidebar">
      <div class="flex flex-col gap-2 rounded-lg border bg-base p-3" classList={{ "border-[var(--text-error)] chaos-glow": enabled(), "border-subtle": !enabled() }}>
        <div class="flex items-center gap-2">
          <span classList={{ "text-error": enabled(), "text-secondary": !enabled() }}>
            <Zap size={16} />
          </span>
          <span class="flex-1 font-medium" data-testid="chaos-sidebar-label">
            {enabled() ? "Chaos is on" : "Chaos is off"}
          </span>
          <SwitchControl.Root
            class="switch flex cursor-pointer items-center"
            // A start is shown only once the policy is on, so a refused one snaps back.
            checked={enabled()}
            onChange={(on) => switchChaos(on)}
            title={enabled() ? undefined : (readinessMessage(chaosPolicy()) ?? undefined)}
          >
            <SwitchControl.Input aria-label="Chaos" data-testid="chaos-switch" />
            <SwitchControl.Control class="switch-track" data-testid="chaos-switch-track">
              <SwitchControl.Thumb class="switch-thumb" />
            </SwitchControl.Control>
          </SwitchControl.Root>
        </div>
        <p class="text-xs text-secondary" data-testid="chaos-sidebar-line">
          {line()}
        </p>
      </div>
      <div class="grid grid-cols-2 gap-2">
        <For each={tiles()}>
          {([label, value]) => (
            <div class="flex flex-col rounded-lg border border-subtle bg-base p-2">
              <span class="text-xs text-secondary">{label}</span>
              <span class="text-lg font-semibold" classList={{ "text-error": value > 0 }}>
                {value.toLocaleString()}
              </span>
            </div>
          )}
        </For>
      </div>
      <div class="flex flex-col gap-1">
        <span class="text-xs font-semibold uppercase tracking-wider text-secondary">How it works</span>
        <ol class="flex list-decimal flex-col gap-1 pl-4 text-xs text-secondary">
          <li>Pick what to break: mock servers, requests sent from Corvanite, or proxy traffic.</li>
          <li>Pick a scenario, such as Slow server or Server outage.</li>
          <li>Press Start chaos, then send requests. Every fault shows up in the Chaos Lab.</li>
        </ol>
      </div>
    </div>
  );
}
