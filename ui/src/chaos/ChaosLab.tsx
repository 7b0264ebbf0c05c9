// The Chaos Lab: the switch with what is being broken, the four steps (what, how, which
// URLs, see it happen) and what chaos did so far.

import { createEffect, createSignal, For, on, onMount, Show, type Component, type JSX } from "solid-js";
import { Check, ChevronDown, ChevronRight, FileX, Flame, Gauge, ServerCrash, Snail, SlidersHorizontal, Unplug, Wifi, Zap } from "lucide-solid";
import { mockState } from "../mock/mock_store";
import { countPhrase } from "../lib/count_phrase";
import { Pill } from "../ui/Pill";
import { StepHeader } from "../ui/StepHeader";
import { engineState } from "../workbench/engine_store";
import { clearChaosBadge } from "./chaos_badge";
import { anyFault, anyTarget, expectedOutcome, policySummary, readinessMessage, scenarioOf, targetLabels } from "./chaos_rules";
import { applyPreset, chaosPolicy, clearFaults, editPolicy, nudge, switchChaos } from "./chaos_store";
import { ChaosActivity } from "./ChaosActivity";
import { ChaosTestPanel } from "./ChaosTestPanel";
import { FaultRows } from "./FaultRows";

type Icon = Component<{ size?: number; class?: string }>;

const PRESET_ICONS: Record<string, Icon> = {
  "slow-server": Snail,
  "flaky-3g": Wifi,
  "outage-503": ServerCrash,
  "rate-limit": Gauge,
  "bad-gateway": Unplug,
  garbled: FileX,
};

/** The header's status line and whether it is the red one. */
function statusLine(): [string, boolean] {
  const policy = chaosPolicy();
  if (!policy.enabled) return ["Off. Nothing is being broken.", false];
  if (!anyTarget(policy)) return ["On, but nothing is selected in step 1.", false];
  if (!anyFault(policy)) return ["On, but every fault is at 0%. Pick a scenario in step 2.", false];
  return [`Breaking ${targetLabels(policy).join(" and ")}: ${policySummary(policy)}.`, true];
}

function Header() {
  const enabled = () => chaosPolicy().enabled;
  const ready = () => readinessMessage(chaosPolicy());
  return (
    <header
      class="flex items-center gap-4 rounded-xl border bg-panel p-4"
      classList={{ "border-[var(--text-error)] chaos-glow": enabled(), "border-subtle": !enabled() }}
      data-testid="chaos-header"
    >
      <span
        class="flex h-11 w-11 shrink-0 items-center justify-center rounded-xl"
        classList={{ "bg-[var(--text-error)] text-white": enabled(), "bg-tertiary text-secondary": !enabled() }}
      >
        <Zap size={22} />
      </span>
      <div class="flex min-w-0 flex-1 flex-col gap-1">
        <div class="flex items-center gap-2">
          <h1 class="text-lg font-semibold">Chaos Lab</h1>
          <Show
            when={enabled()}
            fallback={
              <Pill colour="neutral" testId="chaos-state-pill">
                Off
              </Pill>
            }
          >
            <Pill colour="rose" testId="chaos-state-pill">
              <span class="pulse mr-1 inline-block h-1.5 w-1.5 rounded-full bg-current" />
              Running
            </Pill>
          </Show>
        </div>
        <p class="text-sm text-secondary">
          Break your APIs on purpose (errors, slowness, dropped connections) to see how your app copes before real users find out.
        </p>
        <p class="text-sm" classList={{ "text-error font-medium": statusLine()[1], "text-muted": !statusLine()[1] }} data-testid="chaos-status-line">
          {statusLine()[0]}
        </p>
      </div>
      <div class="flex shrink-0 flex-col items-end gap-1">
        <Show
          when={enabled()}
          fallback={
            <>
              <button
                type="button"
                class="btn btn-stop !h-10 !px-5 text-md font-semibold"
                classList={{ "opacity-60": !!ready() }}
                title={ready() ?? "Start breaking requests"}
                onClick={() => switchChaos(true)}
                data-testid="chaos-start"
              >
                Start chaos
              </button>
              <Show when={ready()}>
                <span class="text-xs" classList={{ "text-error": nudge() !== null, "text-muted": nudge() === null }} data-testid="chaos-readiness">
                  {ready()}
                </span>
              </Show>
            </>
          }
        >
          <button type="button" class="btn" onClick={() => switchChaos(false)} data-testid="chaos-stop">
            Stop chaos
          </button>
        </Show>
      </div>
    </header>
  );
}

/** A step's section: scrolled to the middle and pulsing while the nudge names it. */
function Step(props: { step: number; children: JSX.Element }) {
  let section!: HTMLElement;
  createEffect(() => {
    if (nudge() === props.step) section.scrollIntoView?.({ behavior: "smooth", block: "center" });
  });
  return (
    <section
      ref={section}
      class="flex flex-col gap-3 rounded-xl border border-subtle bg-panel p-4"
      classList={{ "chaos-nudge": nudge() === props.step }}
      data-testid={`chaos-step-${props.step}`}
      data-nudged={nudge() === props.step ? "" : undefined}
    >
      {props.children}
    </section>
  );
}

function CheckCard(props: { on: boolean; title: string; text: string; foot?: string; onToggle: () => void; testId: string }) {
  return (
    <button
      type="button"
      role="checkbox"
      aria-checked={props.on}
      class="flex flex-col gap-1 rounded-lg border p-3 text-left hover:bg-hover"
      classList={{ "border-[var(--text-error)] bg-base": props.on, "border-subtle": !props.on }}
      onClick={() => props.onToggle()}
      data-testid={props.testId}
    >
      <span class="flex items-center gap-2 text-sm font-medium">
        <span
          class="flex h-4 w-4 shrink-0 items-center justify-center rounded border"
          classList={{ "border-[var(--text-error)] bg-[var(--text-error)] text-white": props.on, "border-strong": !props.on }}
        >
          <Show when={props.on}>
            <Check size={12} />
          </Show>
        </span>
        {props.title}
      </span>
      <span class="text-xs text-secondary">{props.text}</span>
      <Show when={props.foot}>
        <span class="text-xs text-muted">{props.foot}</span>
      </Show>
    </button>
  );
}

function TargetStep() {
  const targets = () => chaosPolicy().targets;
  const toggle = (key: "mock" | "proxy" | "outbound") => editPolicy((p) => (p.targets[key] = !p.targets[key]), { keepPreset: true, now: true });
  const running = () => mockState.servers.filter((s) => s.running).length;
  const proxyRunning = () => !!engineState.engineHealth?.proxy_server.running;
  return (
    <Step step={1}>
      <StepHeader number={1} title="What should break?" hint="Pick one or more." />
      <div class="grid grid-cols-3 gap-2">
        <CheckCard
          on={targets().mock}
          title="My mock servers"
          text="Requests your app (or anything else) sends to Corvanite mock servers."
          foot={running() ? `${countPhrase(running(), "server")} running` : "No mock server is running"}
          onToggle={() => toggle("mock")}
          testId="chaos-target-mock"
        />
        <CheckCard
          on={targets().outbound}
          title="Requests sent from Corvanite"
          text="What you send from request tabs, collection runs and flows. Good for testing retries in your scripts."
          onToggle={() => toggle("outbound")}
          testId="chaos-target-outbound"
        />
        <CheckCard
          on={targets().proxy}
          title="Capture proxy traffic"
          text="Real traffic from your app passing through the Corvanite capture proxy."
          foot={proxyRunning() ? "Proxy is running" : "Proxy is stopped"}
          onToggle={() => toggle("proxy")}
          testId="chaos-target-proxy"
        />
      </div>
    </Step>
  );
}

function ExpectationBar() {
  const shares = () => expectedOutcome(chaosPolicy()).filter((o) => o.share > 0);
  return (
    <div class="flex flex-col gap-2" data-testid="chaos-expectation">
      <span class="text-xs text-secondary">What to expect: out of every 100 requests, about</span>
      <div class="flex h-3 overflow-hidden rounded-full bg-tertiary">
        <For each={shares()}>
          {(o) => <span style={{ width: `${o.share}%`, background: o.colour }} title={`${o.share} ${o.label}`} data-testid="chaos-expectation-segment" />}
        </For>
      </div>
      <div class="flex flex-wrap gap-3 text-xs text-secondary">
        <For each={shares()}>
          {(o) => (
            <span class="flex items-center gap-1" data-testid="chaos-expectation-item">
              <span class="h-2 w-2 rounded-full" style={{ background: o.colour }} />
              {`${o.share} ${o.label}`}
            </span>
          )}
        </For>
      </div>
    </div>
  );
}

function ScenarioStep() {
  const [open, setOpen] = createSignal(false);
  // "Custom" is marked from the click on, before any fault is set by hand.
  const [customChosen, setCustomChosen] = createSignal(false);
  const scenario = () => scenarioOf(chaosPolicy()) ?? (customChosen() ? "custom" : null);
  const chooseCustom = () => {
    setCustomChosen(true);
    setOpen(true);
    // The faults stay as they are, now set by hand rather than by a preset.
    if (chaosPolicy().preset !== null) editPolicy(() => {}, { now: true });
  };
  const faulted = () => anyFault(chaosPolicy());
  const card = (pressed: boolean) => ({ "border-[var(--text-error)] bg-base": pressed, "border-subtle": !pressed });
  return (
    <Step step={2}>
      <div class="flex items-center">
        <StepHeader number={2} title="How should it break?" hint="Pick a scenario." />
        <span class="flex-1" />
        <Show when={faulted()}>
          <button
            type="button"
            class="text-xs text-accent hover:underline"
            title="Set every fault to 0%"
            onClick={() => {
              setCustomChosen(false);
              clearFaults();
            }}
            data-testid="chaos-clear-faults"
          >
            Clear
          </button>
        </Show>
      </div>
      <div class="grid grid-cols-3 gap-2">
        <For each={mockState.presets}>
          {(preset) => {
            const pressed = () => scenario() === preset.id;
            const icon = PRESET_ICONS[preset.id] ?? Flame;
            return (
              <button
                type="button"
                aria-pressed={pressed()}
                class="flex items-start gap-2 rounded-lg border p-3 text-left hover:bg-hover"
                classList={card(pressed())}
                onClick={() => {
                  setCustomChosen(false);
                  applyPreset(preset);
                }}
                data-testid="chaos-preset"
                data-preset={preset.id}
              >
                <span classList={{ "text-error": pressed(), "text-secondary": !pressed() }}>{icon({ size: 18 })}</span>
                <span class="flex min-w-0 flex-col gap-0.5">
                  <span class="text-sm font-medium">{preset.name}</span>
                  <span class="text-xs text-secondary">{preset.description}</span>
                </span>
              </button>
            );
          }}
        </For>
        <button
          type="button"
          aria-pressed={scenario() === "custom"}
          class="flex items-start gap-2 rounded-lg border p-3 text-left hover:bg-hover"
          classList={card(scenario() === "custom")}
          onClick={chooseCustom}
          data-testid="chaos-preset-custom"
        >
          <span classList={{ "text-error": scenario() === "custom", "text-secondary": scenario() !== "custom" }}>
            <SlidersHorizontal size={18} />
          </span>
          <span class="flex min-w-0 flex-col gap-0.5">
            <span class="text-sm font-medium">Custom</span>
            <span class="text-xs text-secondary">Set each fault yourself: how often, how slow, which error.</span>
          </span>
        </button>
      </div>
      <Show when={faulted()}>
        <ExpectationBar />
      </Show>
      <div class="rounded-lg border border-subtle bg-base">
        <button type="button" class="flex w-full items-center gap-2 px-3 py-2 text-left text-sm" aria-expanded={open()} onClick={() => setOpen(!open())} data-testid="chaos-fine-tune">
          <Show when={open()} fallback={<ChevronRight size={14} />}>
            <ChevronDown size={14} />
          </Show>
          <span class="font-medium">Fine-tune the faults</span>
          <span class="min-w-0 truncate text-xs text-secondary">{` · ${policySummary(chaosPolicy()) || "every fault at 0%"}`}</span>
        </button>
        <Show when={open()}>
          <div class="px-3 pb-2">
            <FaultRows />
          </div>
        </Show>
      </div>
    </Step>
  );
}

function UrlStep() {
  return (
    <Step step={3}>
      <StepHeader number={3} title="Only some URLs?" hint="Optional." />
      <input
        class="field font-mono"
        placeholder={"Empty = every request.  Examples: /orders, /payments/*, *.example.com/*"}
        value={chaosPolicy().url_filter}
        aria-label="URL filter"
        onChange={(e) => {
          const text = e.currentTarget.value;
          editPolicy((p) => (p.url_filter = text), { keepPreset: true, now: true });
        }}
        data-testid="chaos-url-filter"
      />
      <p class="text-xs text-secondary">Comma-separated. Without * a pattern matches anywhere in the URL; * is a wildcard.</p>
    </Step>
  );
}

export default function ChaosLab() {
  onMount(() => clearChaosBadge());
  createEffect(on(() => mockState.log.length, () => clearChaosBadge(), { defer: true }));
  return (
    <div class="h-full overflow-auto" data-testid="chaos-lab">
      <div class="mx-auto flex max-w-[940px] flex-col gap-4 p-5">
        <Header />
        <TargetStep />
        <ScenarioStep />
        <UrlStep />
        <Step step={4}>
          <StepHeader number={4} title="See it happen" />
          <ChaosTestPanel />
        </Step>
        <ChaosActivity />
      </div>
    </div>
  );
}
