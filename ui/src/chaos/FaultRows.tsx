// The four fault rows of the fine-tune panel: a share slider each and, while the share is
// above 0, the fault's own controls. Every change is saved 250 ms after the last one.

import { For, Show, type Component, type JSX } from "solid-js";
import { AlertTriangle, FileWarning, Hourglass, Unplug } from "lucide-solid";
import type { ChaosPolicy } from "../gen/commands";
import { statusWithReason } from "../lib/http_reasons";
import { formatShortMillis } from "../lib/format";
import { chaosPolicy, editPolicy } from "./chaos_store";
import { committedNumber, toggledStatus } from "./chaos_rules";

const ERROR_STATUSES = [500, 502, 503, 504, 429, 408];
const DELAY_MAX_MS = 120000;

type FaultKey = "error" | "latency" | "drop" | "corrupt";

function Segmented<T extends string>(props: { label: string; value: T; options: [T, string][]; onChange: (value: T) => void }) {
  return (
    <div class="flex items-center gap-2 text-xs">
      <span class="text-secondary">{props.label}</span>
      <div class="inline-flex rounded-lg border border-button p-0.5" role="radiogroup" aria-label={props.label}>
        <For each={props.options}>
          {([value, text]) => (
            <button
              type="button"
              role="radio"
              aria-checked={props.value === value}
              class="rounded-md px-2 py-0.5"
              classList={{ "bg-tertiary font-semibold": props.value === value }}
              onClick={() => props.onChange(value)}
            >
              {text}
            </button>
          )}
        </For>
      </div>
    </div>
  );
}

function NumberField(props: { label: string; value: number; min: number; max: number; onCommit: (value: number) => void }) {
  return (
    <label class="flex items-center gap-1 text-xs">
      <span class="text-secondary">{props.label}</span>
      <input
        type="number"
        class="field !h-7 !w-24"
        min={props.min}
        max={props.max}
        value={props.value}
        aria-label={props.label}
        onChange={(e) => {
          const value = committedNumber(e.currentTarget.value, props.min, props.max);
          if (value === null) {
            e.currentTarget.value = String(props.value);
            return;
          }
          e.currentTarget.value = String(value);
          props.onCommit(value);
        }}
      />
      <span class="text-secondary">ms</span>
    </label>
  );
}

function FaultRow(props: { fault: FaultKey; icon: Component<{ size?: number }>; title: string; subtitle: string; children?: JSX.Element }) {
  const share = () => chaosPolicy()[props.fault].probability;
  return (
    <div class="flex flex-col gap-2 border-t border-subtle py-3 first:border-t-0" data-testid={`fault-row-${props.fault}`}>
      <div class="flex items-center gap-3">
        <span class="flex h-8 w-8 shrink-0 items-center justify-center rounded-lg bg-tertiary text-secondary">
          <props.icon size={16} />
        </span>
        <div class="min-w-0 flex-1">
          <div class="text-sm font-medium">{props.title}</div>
          <div class="truncate text-xs text-secondary">{props.subtitle}</div>
        </div>
        <input
          type="range"
          min="0"
          max="100"
          step="1"
          class="chaos-slider w-40"
          aria-label={`${props.title}: share of requests`}
          value={share()}
          onInput={(e) => {
            const value = Number(e.currentTarget.value);
            editPolicy((p) => (p[props.fault].probability = value));
          }}
          data-testid={`fault-slider-${props.fault}`}
        />
        <span class="w-10 text-right font-mono text-sm" classList={{ "text-error font-semibold": share() > 0 }} data-testid={`fault-share-${props.fault}`}>
          {`${share()}%`}
        </span>
      </div>
      <Show when={share() > 0 && props.children}>
        <div class="ml-11 flex flex-wrap items-center gap-3">{props.children}</div>
      </Show>
    </div>
  );
}

const edit = (change: (p: ChaosPolicy) => void) => editPolicy(change);

export function FaultRows() {
  const p = chaosPolicy;
  const latencySubtitle = () => {
    const { min_ms, max_ms, distribution } = p().latency;
    return distribution === "fixed" ? `+${formatShortMillis(min_ms)}` : `+${formatShortMillis(min_ms)} to ${formatShortMillis(max_ms)}`;
  };
  return (
    <div class="flex flex-col" data-testid="fault-rows">
      <FaultRow fault="error" icon={AlertTriangle} title="Error responses" subtitle="Answer with an error instead of the real response">
        <span class="text-xs text-secondary">Use</span>
        <div class="flex flex-wrap gap-1">
          <For each={ERROR_STATUSES}>
            {(code) => {
              const chosen = () => p().error.statuses.includes(code);
              return (
                <button
                  type="button"
                  class="rounded-md border px-2 py-0.5 font-mono text-xs"
                  classList={{ "border-[var(--text-error)] text-error font-semibold": chosen(), "border-button text-secondary": !chosen() }}
                  aria-pressed={chosen()}
                  title={statusWithReason(code)}
                  onClick={() => edit((q) => (q.error.statuses = toggledStatus(q.error.statuses, code)))}
                  data-testid={`error-status-${code}`}
                >
                  {code}
                </button>
              );
            }}
          </For>
        </div>
        <span class="w-full text-xs text-muted">One of these at random; 429 and 503 include Retry-After.</span>
      </FaultRow>
      <FaultRow fault="latency" icon={Hourglass} title="Slow responses" subtitle={latencySubtitle()}>
        <Segmented
          label="Delay"
          value={p().latency.distribution}
          options={[
            ["fixed", "Always the same"],
            ["uniform", "Random in a range"],
            ["normal", "Mostly in the middle"],
          ]}
          onChange={(value) => edit((q) => (q.latency.distribution = value))}
        />
        <NumberField
          label={p().latency.distribution === "fixed" ? "Delay" : "From"}
          value={p().latency.min_ms}
          min={0}
          max={DELAY_MAX_MS}
          onCommit={(value) => edit((q) => (q.latency.min_ms = value))}
        />
        <Show when={p().latency.distribution !== "fixed"}>
          <NumberField label="to" value={p().latency.max_ms} min={0} max={DELAY_MAX_MS} onCommit={(value) => edit((q) => (q.latency.max_ms = value))} />
        </Show>
      </FaultRow>
      <FaultRow
        fault="drop"
        icon={Unplug}
        title="Dropped connections"
        subtitle={p().drop.mode === "hang" ? `Hold the connection ${formatShortMillis(p().drop.hang_ms)}, then cut it` : "Cut the connection without answering"}
      >
        <Segmented
          label="How"
          value={p().drop.mode}
          options={[
            ["reset", "Cut right away"],
            ["hang", "Hang, then cut (timeouts)"],
          ]}
          onChange={(value) => edit((q) => (q.drop.mode = value))}
        />
        <Show when={p().drop.mode === "hang"}>
          <NumberField label="Hang for" value={p().drop.hang_ms} min={100} max={300000} onCommit={(value) => edit((q) => (q.drop.hang_ms = value))} />
        </Show>
      </FaultRow>
      <FaultRow fault="corrupt" icon={FileWarning} title="Broken bodies" subtitle="Normal status, damaged payload: tests your client's parsing">
        <Segmented
          label="Damage"
          value={p().corrupt.mode}
          options={[
            ["truncate", "Cut off part of it"],
            ["corrupt", "Garble the JSON"],
          ]}
          onChange={(value) => edit((q) => (q.corrupt.mode = value))}
        />
      </FaultRow>
    </div>
  );
}
