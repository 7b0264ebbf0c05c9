// The load-test form: its defaults, how it is kept in local storage, and how it becomes
// the engine's test configuration.

import type { LoadProfileKind, LoadStage, LoadTarget, LoadTestConfig } from "../gen/commands";
import type { RequestTabState } from "../workbench/tab_types";
import { newHttpTab } from "../workbench/tab_defaults";
import { fileSlug } from "../lib/file_slug";

export type LoadTargetMode = "url" | "tab" | "collection";
/** A threshold as typed: a number, the text of an input, or null for none. */
export type ThresholdEntry = number | string | null;

export interface LoadTestForm {
  name: string;
  mode: LoadTargetMode;
  tabId: string;
  method: string;
  url: string;
  collectionId: string;
  folderPath: string;
  environmentId: string;
  kind: LoadProfileKind;
  vus: number;
  durationS: number;
  rampUpS: number;
  rps: number;
  startVus: number;
  stages: LoadStage[];
  timeoutMs: number;
  thinkTimeMs: number;
  successStatuses: string;
  maxRequests: number;
  p95Ms: ThresholdEntry;
  p99Ms: ThresholdEntry;
  errorRatePct: ThresholdEntry;
  minRps: ThresholdEntry;
}

export const FORM_STORAGE_KEY = "corvanite.loadtest.form";
export const BENCHMARK_URL = "http://127.0.0.1:45123/__debug/fast-ok";
export const BENCHMARK_DELAY_URL = `${BENCHMARK_URL}?delay_ms=5`;
export const MOCK_SERVER_URL = "http://127.0.0.1:45126/users/42";
export const LOAD_METHODS = ["GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"] as const;

export function defaultLoadTestForm(): LoadTestForm {
  return {
    name: "",
    mode: "url",
    tabId: "",
    method: "GET",
    url: BENCHMARK_URL,
    collectionId: "",
    folderPath: "",
    environmentId: "",
    kind: "fixed",
    vus: 50,
    durationS: 10,
    rampUpS: 2,
    rps: 1000,
    startVus: 10,
    stages: [
      { duration_ms: 30000, target_vus: 200 },
      { duration_ms: 10000, target_vus: 200 },
    ],
    timeoutMs: 30000,
    thinkTimeMs: 0,
    successStatuses: "",
    maxRequests: 0,
    p95Ms: null,
    p99Ms: null,
    errorRatePct: null,
    minRps: null,
  };
}

const THRESHOLD_FIELDS = new Set(["p95Ms", "p99Ms", "errorRatePct", "minRps"]);
const isStage = (v: unknown) =>
  !!v && typeof v === "object" && Number.isFinite((v as LoadStage).duration_ms) && Number.isFinite((v as LoadStage).target_vus);

/** Whether a stored value can stand in for the default of that field: same kind of value,
 *  one of the known modes and profiles, stages of two numbers. */
function fitsField(defaults: LoadTestForm, key: string, value: unknown): boolean {
  if (!(key in defaults)) return false;
  if (THRESHOLD_FIELDS.has(key)) return value === null || typeof value === "number" || typeof value === "string";
  if (key === "mode") return value === "url" || value === "tab" || value === "collection";
  if (key === "kind") return value === "fixed" || value === "ramp" || value === "rps";
  if (key === "stages") return Array.isArray(value) && value.every(isStage);
  const fallback = defaults[key as keyof LoadTestForm];
  return typeof value === typeof fallback && (typeof value !== "number" || Number.isFinite(value));
}

/** The defaults overlaid with the stored form (when it parses); the tab is never restored. */
export function restoreLoadTestForm(storage: Pick<Storage, "getItem"> | undefined): LoadTestForm {
  const form = defaultLoadTestForm();
  try {
    const text = storage?.getItem(FORM_STORAGE_KEY);
    if (text) {
      const stored: unknown = JSON.parse(text);
      if (stored && typeof stored === "object" && !Array.isArray(stored)) {
        const known = Object.fromEntries(Object.entries(stored).filter(([key, value]) => fitsField(form, key, value)));
        Object.assign(form, known);
      }
    }
  } catch {
    // An unreadable store leaves the defaults.
  }
  form.tabId = "";
  return form;
}

/** Writes the form without its tab; a failing write is ignored. */
export function storeLoadTestForm(storage: Pick<Storage, "setItem"> | undefined, form: LoadTestForm): void {
  try {
    const { tabId: _tab, ...kept } = form;
    storage?.setItem(FORM_STORAGE_KEY, JSON.stringify(kept));
  } catch {
    // Storage full or unavailable: the form still works for this session.
  }
}

/** Any value as a number; what is not a finite number counts as 0. */
export function numberOrZero(value: unknown): number {
  const n = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
  return Number.isFinite(n) ? n : 0;
}

const whole = (value: unknown) => Math.max(0, Math.floor(numberOrZero(value)));
const millis = (seconds: unknown) => Math.max(0, Math.round(numberOrZero(seconds) * 1000));

/** A threshold as the engine takes it: null when blank or not a number. */
export function thresholdValue(entry: ThresholdEntry | undefined): number | null {
  if (entry === null || entry === undefined) return null;
  if (typeof entry === "string" && entry.trim() === "") return null;
  const n = typeof entry === "number" ? entry : Number(entry);
  return Number.isFinite(n) ? n : null;
}

export type Built<T> = { ok: true; value: T } | { ok: false; message: string };

type OpenTab = Pick<RequestTabState, "id" | "protocol">;

export function buildLoadTarget(form: LoadTestForm, openTabs: readonly OpenTab[]): Built<LoadTarget> {
  if (form.mode === "collection") {
    if (!form.collectionId) return { ok: false, message: "Pick a collection." };
    return { ok: true, value: { kind: "collection", collection_id: form.collectionId, folder_path: form.folderPath || null, request_ids: [] } };
  }
  if (form.mode === "tab") {
    const tab = openTabs.find((t) => t.id === form.tabId);
    if (!form.tabId || !tab) return { ok: false, message: "Pick an open request tab." };
    const protocol = tab.protocol ?? "http";
    if (protocol !== "http" && protocol !== "graphql") {
      return { ok: false, message: "Load tests send HTTP requests; pick an HTTP or GraphQL tab." };
    }
    return { ok: true, value: { kind: "request", tab: JSON.parse(JSON.stringify(tab)) as RequestTabState } };
  }
  const url = form.url.trim();
  if (!url) return { ok: false, message: "Enter the URL to load test." };
  const tab = newHttpTab({ name: url, method: form.method as RequestTabState["method"], url });
  return { ok: true, value: { kind: "request", tab } };
}

export function buildLoadConfig(form: LoadTestForm, openTabs: readonly OpenTab[]): Built<LoadTestConfig> {
  const target = buildLoadTarget(form, openTabs);
  if (!target.ok) return target;
  const rate = whole(form.rps);
  return {
    ok: true,
    value: {
      name: form.name.trim(),
      target: target.value,
      profile: {
        kind: form.kind,
        vus: whole(form.vus),
        duration_ms: millis(form.durationS),
        ramp_up_ms: millis(form.rampUpS),
        start_vus: whole(form.startVus),
        stages: form.stages.map((s) => ({ duration_ms: whole(s.duration_ms), target_vus: whole(s.target_vus) })),
        rps: form.kind === "rps" || rate > 0 ? rate : 0,
      },
      environment_id: form.environmentId || null,
      timeout_ms: whole(form.timeoutMs),
      think_time_ms: whole(form.thinkTimeMs),
      success_statuses: form.successStatuses,
      max_requests: whole(form.maxRequests),
      thresholds: {
        p95_ms: thresholdValue(form.p95Ms),
        p99_ms: thresholdValue(form.p99Ms),
        error_rate_pct: thresholdValue(form.errorRatePct),
        min_rps: thresholdValue(form.minRps),
      },
    },
  };
}

/** Planned milliseconds: the stages' sum for a ramp, else the duration. */
export function plannedDuration(form: Pick<LoadTestForm, "kind" | "stages" | "durationS">): number {
  if (form.kind === "ramp") return Math.max(0, form.stages.reduce((sum, s) => sum + Math.max(0, numberOrZero(s.duration_ms)), 0));
  return Math.max(0, numberOrZero(form.durationS) * 1000);
}

/** "≈ 40 s total", "≈ 2.5 s total". */
export function plannedLabel(ms: number): string {
  const s = ms / 1000;
  return `≈ ${Number.isInteger(s) ? String(s) : String(Math.round(s * 10) / 10)} s total`;
}

/** A stage's seconds as typed, kept as rounded milliseconds. */
export const stageMillis = (seconds: unknown) => millis(seconds);

/** The stage "+ Add stage" appends: 10 s towards the last stage's target (10 without one). */
export function nextStage(stages: readonly LoadStage[]): LoadStage {
  return { duration_ms: 10000, target_vus: stages.length ? stages[stages.length - 1].target_vus : 10 };
}

/** The report's name as a file-name part: lower case, runs of other characters as "-". */
export function reportSlug(name: string): string {
  return fileSlug(name, "load-test", 60);
}

export function defaultExportPath(name: string, startedAt: string, format: "html" | "json"): string {
  return `${reportSlug(name)}-${startedAt.slice(0, 10)}.${format}`;
}
