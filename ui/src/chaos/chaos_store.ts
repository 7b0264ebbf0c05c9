// The chaos half of the mock and chaos store: the policy edited in place and saved whole
// (at once, or 250 ms after the last edit), presets, the start switch with its nudge, the
// test run, and the counters and badge that follow the feed's rows.

import { createSignal } from "solid-js";
import { createStore, reconcile } from "solid-js/store";
import { isDesktop } from "../bridge/host";
import { commands, type ChaosLogEntry, type ChaosPolicy, type ChaosPreset, type ChaosProbeResult, type MockEvent } from "../gen/commands";
import { hasChaos } from "../mock/calllog/log_format";
import { mockFeedListeners, mockState, setMockState } from "../mock/mock_store";
import { shellState } from "../workbench/shell_store";
import { setMainViewMode } from "../workbench/shell_actions";
import { errorToast } from "../workbench/toasts";
import { asCoreError } from "../workbench/types";
import { clearChaosBadge, raiseChaosBadge } from "./chaos_badge";
import { anyTarget, defaultPolicy, readinessMessage } from "./chaos_rules";

export const SAVE_DELAY_MS = 250;
export const NUDGE_MS = 2600;
export const PROBE_COUNT = 20;

export interface ChaosStoreEnv {
  desktop: () => boolean;
  commands: Pick<typeof commands, "chaosSetPolicy" | "chaosProbe">;
  later: (run: () => void, ms: number) => unknown;
  cancel: (handle: unknown) => void;
  viewMode: () => string;
  showLab: () => void;
}

const defaultEnv: ChaosStoreEnv = {
  desktop: isDesktop,
  commands,
  later: (run, ms) => setTimeout(run, ms),
  cancel: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  viewMode: () => shellState.mainViewMode,
  showLab: () => setMainViewMode("chaos"),
};

let env = defaultEnv;
let pendingSave: unknown = null;
let nudgeTimer: unknown = null;

export interface ProbeState {
  running: boolean;
  result: ChaosProbeResult | null;
  error: string | null;
}

export const [probe, setProbe] = createStore<ProbeState>({ running: false, result: null, error: null });

/** The step the user must complete before chaos can start, while it pulses. */
const [nudgeStep, setNudgeStep] = createSignal<1 | 2 | null>(null);
export const nudge = nudgeStep;

/** Tests: a scripted engine and clock, and a clean chaos state. */
export function setChaosStoreEnv(given: Partial<ChaosStoreEnv>): void {
  env = { ...defaultEnv, ...given };
  pendingSave = null;
  nudgeTimer = null;
  setNudgeStep(null);
  setProbe({ running: false, result: null, error: null });
}

/** The policy the Lab shows: the engine's, or the default before it arrives. */
export function chaosPolicy(): ChaosPolicy {
  return mockState.policy ?? defaultPolicy();
}

export async function savePolicy(policy: ChaosPolicy): Promise<void> {
  if (!env.desktop()) return;
  const reply = await env.commands.chaosSetPolicy(policy);
  if (reply.status === "ok") setMockState("policy", reconcile(reply.data));
  else errorToast("Chaos settings", asCoreError(reply.error));
}

export interface EditOptions {
  keepPreset?: boolean;
  now?: boolean;
}

/** Changes a copy of the policy, shows it at once and saves the whole of it. */
export function editPolicy(change: (policy: ChaosPolicy) => void, options: EditOptions = {}): void {
  const next = unwrapPolicy();
  change(next);
  if (!options.keepPreset) next.preset = null;
  setMockState("policy", reconcile(next));
  if (pendingSave !== null) env.cancel(pendingSave);
  pendingSave = null;
  if (options.now) {
    void savePolicy(next);
    return;
  }
  pendingSave = env.later(() => {
    pendingSave = null;
    void savePolicy(unwrapPolicy());
  }, SAVE_DELAY_MS);
}

/** A plain deep copy of a stored value (the store hands out proxies). */
function copied<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}

function unwrapPolicy(): ChaosPolicy {
  return copied(chaosPolicy());
}

export function setChaosEnabled(on: boolean): void {
  editPolicy((p) => (p.enabled = on), { keepPreset: true, now: true });
}

/** Starts or stops chaos; a start that would break nothing shows the step to do first instead. */
export function switchChaos(on: boolean): void {
  const policy = chaosPolicy();
  if (!on || readinessMessage(policy) === null) {
    clearNudge();
    setChaosEnabled(on);
    return;
  }
  if (env.viewMode() !== "chaos") env.showLab();
  setNudgeStep(anyTarget(policy) ? 2 : 1);
  if (nudgeTimer !== null) env.cancel(nudgeTimer);
  nudgeTimer = env.later(() => {
    nudgeTimer = null;
    setNudgeStep(null);
  }, NUDGE_MS);
}

function clearNudge(): void {
  if (nudgeTimer !== null) env.cancel(nudgeTimer);
  nudgeTimer = null;
  setNudgeStep(null);
}

/** The preset's faults; the switch, the targets and the URL filter stay as they are. */
export function applyPreset(preset: ChaosPreset): void {
  editPolicy(
    (p) => {
      const faults = copied(preset.policy);
      p.latency = faults.latency;
      p.error = faults.error;
      p.drop = faults.drop;
      p.corrupt = faults.corrupt;
      p.preset = preset.id;
    },
    { keepPreset: true, now: true },
  );
}

export function clearFaults(): void {
  editPolicy(
    (p) => {
      p.latency.probability = 0;
      p.error.probability = 0;
      p.drop.probability = 0;
      p.corrupt.probability = 0;
    },
    { now: true },
  );
}

export async function runProbe(serverId: string, path: string): Promise<void> {
  if (!env.desktop()) return;
  setProbe({ running: true, error: null });
  try {
    const reply = await env.commands.chaosProbe(serverId, path, PROBE_COUNT);
    if (reply.status === "ok") setProbe({ result: reply.data, error: null });
    else setProbe({ result: null, error: asCoreError(reply.error).message });
  } finally {
    setProbe("running", false);
  }
}

/** The rows of the log that chaos changed. */
export function chaosLog(): ChaosLogEntry[] {
  return mockState.log.filter(hasChaos);
}

/** New feed rows: the counters grow by their applied actions, the badge while the Lab is elsewhere. */
export function countChaosRows(entries: readonly ChaosLogEntry[]): void {
  const changed = entries.filter(hasChaos);
  if (!changed.length) return;
  const add = { injected: 0, latency: 0, errors: 0, drops: 0, corruptions: 0 };
  for (const entry of changed) {
    add.injected++;
    for (const action of entry.chaos) {
      if (action.kind === "latency") add.latency++;
      else if (action.kind === "error") add.errors++;
      else if (action.kind === "reset" || action.kind === "hang") add.drops++;
      else if (action.kind === "truncate" || action.kind === "corrupt") add.corruptions++;
    }
  }
  const stats = mockState.stats;
  setMockState("stats", {
    injected: stats.injected + add.injected,
    latency: stats.latency + add.latency,
    errors: stats.errors + add.errors,
    drops: stats.drops + add.drops,
    corruptions: stats.corruptions + add.corruptions,
  });
  if (env.viewMode() !== "chaos") raiseChaosBadge(changed.length);
}

function onFeed(event: MockEvent): void {
  if (event.type === "log") countChaosRows(event.entries);
  if (event.type === "cleared") clearChaosBadge();
}

mockFeedListeners.push(onFeed);
