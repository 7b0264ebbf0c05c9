// The Chaos Lab's rules over a policy and a test run: readiness, the scenario, the summary
// in words, what 100 requests should look like, and the category of each test hit.

import type { ChaosPolicy, ChaosProbeHit } from "../gen/commands";
import { formatShortMillis } from "../lib/format";

/** The policy shown before the engine's arrives. */
export function defaultPolicy(): ChaosPolicy {
  return {
    enabled: false,
    targets: { mock: true, proxy: false, outbound: false },
    url_filter: "",
    latency: { probability: 0, min_ms: 500, max_ms: 1500, distribution: "uniform" },
    error: { probability: 0, statuses: [503] },
    drop: { probability: 0, mode: "reset", hang_ms: 30000 },
    corrupt: { probability: 0, mode: "truncate" },
    preset: null,
  };
}

export function anyTarget(policy: ChaosPolicy): boolean {
  return policy.targets.mock || policy.targets.proxy || policy.targets.outbound;
}

export function anyFault(policy: ChaosPolicy): boolean {
  return [policy.error, policy.latency, policy.drop, policy.corrupt].some((f) => f.probability > 0);
}

/** Why starting would break nothing, or null when it is ready. */
export function readinessMessage(policy: ChaosPolicy): string | null {
  if (!anyTarget(policy)) return "Pick what to break in step 1 first.";
  if (!anyFault(policy)) return "Pick a scenario in step 2 first.";
  return null;
}

/** The preset the faults came from, "custom" for hand-set faults, or null for none. */
export function scenarioOf(policy: ChaosPolicy): string | null {
  if (policy.preset) return policy.preset;
  return anyFault(policy) ? "custom" : null;
}

export function targetLabels(policy: ChaosPolicy): string[] {
  const labels: string[] = [];
  if (policy.targets.mock) labels.push("mock servers");
  if (policy.targets.outbound) labels.push("requests sent from Corvanite");
  if (policy.targets.proxy) labels.push("capture proxy traffic");
  return labels;
}

export function latencyRange(policy: ChaosPolicy): string {
  const { min_ms, max_ms, distribution } = policy.latency;
  return distribution === "fixed" ? formatShortMillis(min_ms) : `${formatShortMillis(min_ms)}–${formatShortMillis(max_ms)}`;
}

/** The faults above 0 in words, joined by " · ". */
export function policySummary(policy: ChaosPolicy): string {
  const parts: string[] = [];
  const { error, latency, drop, corrupt } = policy;
  if (error.probability > 0) parts.push(`${error.probability}% fail with ${error.statuses.join(" / ")}`);
  if (latency.probability > 0) parts.push(`${latency.probability}% are ${latencyRange(policy)} slower`);
  if (drop.probability > 0) {
    parts.push(drop.mode === "hang" ? `${drop.probability}% hang for ${formatShortMillis(drop.hang_ms)}` : `${drop.probability}% lose the connection`);
  }
  if (corrupt.probability > 0) {
    parts.push(`${corrupt.probability}% ${corrupt.mode === "truncate" ? "get a cut-off body" : "get a garbled body"}`);
  }
  return parts.join(" · ");
}

export type OutcomeKind = "dropped" | "failed" | "broken" | "slow" | "normal";

export interface OutcomeShare {
  kind: OutcomeKind;
  share: number;
  label: string;
  colour: string;
}

export const CATEGORY_COLOURS = {
  ok: "#84cc16",
  slow: "#eab308",
  error: "var(--text-error)",
  dropped: "#f97316",
  broken: "#a855f7",
} as const;

/** Out of 100 requests, each counted in the first of dropped, failed, broken body, slow,
 *  normal that applies, the four faults rolled independently; whole percents. */
export function expectedOutcome(policy: ChaosPolicy): OutcomeShare[] {
  const d = policy.drop.probability / 100;
  const e = policy.error.probability / 100;
  const c = policy.corrupt.probability / 100;
  const l = policy.latency.probability / 100;
  const pct = (p: number) => Math.round(p * 100);
  return [
    { kind: "normal", share: pct((1 - d) * (1 - e) * (1 - c) * (1 - l)), label: "normal", colour: CATEGORY_COLOURS.ok },
    { kind: "slow", share: pct((1 - d) * (1 - e) * (1 - c) * l), label: "slow", colour: CATEGORY_COLOURS.slow },
    { kind: "failed", share: pct((1 - d) * e), label: `fail (${policy.error.statuses.join("/")})`, colour: CATEGORY_COLOURS.error },
    { kind: "dropped", share: pct(d), label: policy.drop.mode === "hang" ? "hang" : "connection lost", colour: CATEGORY_COLOURS.dropped },
    { kind: "broken", share: pct((1 - d) * (1 - e) * c), label: "broken body", colour: CATEGORY_COLOURS.broken },
  ];
}

export type HitCategory = keyof typeof CATEGORY_COLOURS;

export const CATEGORY_LABELS: Record<HitCategory, string> = {
  ok: "normal",
  slow: "slow",
  error: "error",
  dropped: "dropped / hung",
  broken: "broken body",
};

export function hitCategory(hit: Pick<ChaosProbeHit, "status" | "chaos" | "broken_body">): HitCategory {
  if (hit.status === null) return "dropped";
  if (hit.chaos.includes("error-")) return "error";
  if (hit.broken_body || hit.chaos.includes("truncated") || hit.chaos.includes("corrupted")) return "broken";
  if (hit.chaos.includes("latency")) return "slow";
  return "ok";
}

/** The categories that occurred, in a fixed order, with their counts. */
export function hitLegend(hits: readonly Pick<ChaosProbeHit, "status" | "chaos" | "broken_body">[]): { category: HitCategory; count: number }[] {
  const order: HitCategory[] = ["ok", "slow", "error", "dropped", "broken"];
  return order
    .map((category) => ({ category, count: hits.filter((h) => hitCategory(h) === category).length }))
    .filter((item) => item.count > 0);
}

/** A status chip click: removes a chosen status unless it is the last, adds another at the end. */
export function toggledStatus(statuses: readonly number[], code: number): number[] {
  if (!statuses.includes(code)) return [...statuses, code];
  return statuses.length > 1 ? statuses.filter((s) => s !== code) : [...statuses];
}

/** A number field's committed text: rounded and clamped, or null when it is no finite number. */
export function committedNumber(text: string, min: number, max: number): number | null {
  if (!text.trim()) return null;
  const value = Number(text);
  if (!Number.isFinite(value)) return null;
  return Math.min(max, Math.max(min, Math.round(value)));
}
