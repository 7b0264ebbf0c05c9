// The choices of the network delay picker and what choosing or typing does to the value.

export const DELAY_PRESETS: readonly { label: string; ms: number }[] = [
  { label: "No delay", ms: 0 },
  { label: "Fast 3G · 100 ms", ms: 100 },
  { label: "Slow 2G · 300 ms", ms: 300 },
];

export const DELAY_MAX_MS = 60000;
const CUSTOM_START_MS = 1000;

export function isPresetDelay(ms: number): boolean {
  return DELAY_PRESETS.some((p) => p.ms === ms);
}

/** The value after choosing "Custom": a preset's value becomes 1000, any other stays. */
export function delayOnCustom(current: number): number {
  return isPresetDelay(current) ? CUSTOM_START_MS : current;
}

/** A typed custom value: rounded and held to 0..60000; a text that is no number is 0. */
export function delayFromInput(text: string): number {
  const n = Number(text.trim());
  if (text.trim() === "" || !Number.isFinite(n)) return 0;
  return Math.min(DELAY_MAX_MS, Math.max(0, Math.round(n)));
}
