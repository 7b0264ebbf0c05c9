import { describe, expect, it } from "vitest";
import type { RequestTabState } from "../workbench/tab_types";
import {
  buildLoadConfig,
  buildLoadTarget,
  defaultExportPath,
  defaultLoadTestForm,
  FORM_STORAGE_KEY,
  nextStage,
  plannedDuration,
  plannedLabel,
  reportSlug,
  restoreLoadTestForm,
  storeLoadTestForm,
  type LoadTestForm,
} from "./loadtest_form";

const form = (patch: Partial<LoadTestForm> = {}): LoadTestForm => ({ ...defaultLoadTestForm(), ...patch });
const tab = (id: string, protocol?: RequestTabState["protocol"]) => ({ id, protocol }) as Pick<RequestTabState, "id" | "protocol">;

function config(patch: Partial<LoadTestForm>) {
  const built = buildLoadConfig(form(patch), []);
  if (!built.ok) throw new Error(built.message);
  return built.value;
}

describe("the engine configuration built from the form", () => {
  it.each([
    ["a fixed cap of 0", { kind: "fixed", rps: 0 }, 0],
    ["a fixed cap of 250.7", { kind: "fixed", rps: 250.7 }, 250],
    ["a constant rate of 0", { kind: "rps", rps: 0 }, 0],
    ["a negative constant rate", { kind: "rps", rps: -5 }, 0],
    ["a negative ramp cap", { kind: "ramp", rps: -1 }, 0],
  ] as const)("sends the rate for %s", (_name, patch, rps) => {
    expect(config(patch).profile.rps).toBe(rps);
  });

  it("takes blank or unreadable thresholds as none and keeps numbers", () => {
    expect(config({ p95Ms: "abc", p99Ms: "", errorRatePct: "1.5", minRps: 200 }).thresholds).toEqual({
      p95_ms: null,
      p99_ms: null,
      error_rate_pct: 1.5,
      min_rps: 200,
    });
    expect(config({}).thresholds).toEqual({ p95_ms: null, p99_ms: null, error_rate_pct: null, min_rps: null });
  });

  it("turns seconds into rounded milliseconds and negative numbers into 0", () => {
    const c = config({
      name: "  nightly  ",
      vus: -3,
      durationS: 2.5004,
      rampUpS: -1,
      startVus: 4.9,
      stages: [
        { duration_ms: 1500.6, target_vus: -2 },
        { duration_ms: -10, target_vus: 7.8 },
      ],
      timeoutMs: -100,
      thinkTimeMs: 12.9,
      maxRequests: -1,
      successStatuses: "200-299, 304",
      environmentId: "",
    });
    expect(c.name).toBe("nightly");
    expect(c.profile).toMatchObject({ vus: 0, duration_ms: 2500, ramp_up_ms: 0, start_vus: 4 });
    expect(c.profile.stages).toEqual([
      { duration_ms: 1500, target_vus: 0 },
      { duration_ms: 0, target_vus: 7 },
    ]);
    expect(c).toMatchObject({ timeout_ms: 0, think_time_ms: 12, max_requests: 0, success_statuses: "200-299, 304", environment_id: null });
  });

  it("tests a typed address as a new HTTP request with the chosen method", () => {
    const c = config({ url: "  http://127.0.0.1:9/x  ", method: "POST" });
    expect(c.target.kind).toBe("request");
    if (c.target.kind !== "request") return;
    expect(c.target.tab).toMatchObject({ protocol: "http", method: "POST", url: "http://127.0.0.1:9/x", name: "http://127.0.0.1:9/x" });
  });
});

describe("the target messages", () => {
  const tabs = [tab("h"), tab("g", "graphql"), tab("w", "websocket")];
  it.each([
    [{ mode: "url", url: "   " }, "Enter the URL to load test."],
    [{ mode: "tab", tabId: "" }, "Pick an open request tab."],
    [{ mode: "tab", tabId: "closed" }, "Pick an open request tab."],
    [{ mode: "tab", tabId: "w" }, "Load tests send HTTP requests; pick an HTTP or GraphQL tab."],
    [{ mode: "collection", collectionId: "" }, "Pick a collection."],
  ] as const)("%o gives %s", (patch, message) => {
    expect(buildLoadTarget(form(patch), tabs)).toEqual({ ok: false, message });
    expect(buildLoadConfig(form(patch), tabs)).toEqual({ ok: false, message });
  });

  it("copies an HTTP or GraphQL tab, a tab without protocol counting as HTTP", () => {
    for (const id of ["h", "g"]) {
      const built = buildLoadTarget(form({ mode: "tab", tabId: id }), tabs);
      expect(built.ok && built.value.kind === "request" && built.value.tab.id).toBe(id);
      expect(built.ok && built.value.kind === "request" && built.value.tab !== (tabs.find((t) => t.id === id) as unknown)).toBe(true);
    }
  });

  it("names a collection and an empty folder as the whole collection", () => {
    expect(buildLoadTarget(form({ mode: "collection", collectionId: "c1", folderPath: "" }), [])).toEqual({
      ok: true,
      value: { kind: "collection", collection_id: "c1", folder_path: null, request_ids: [] },
    });
  });
});

describe("the planned duration", () => {
  it.each([
    [{ kind: "ramp", stages: [{ duration_ms: 30000, target_vus: 200 }, { duration_ms: 10000, target_vus: 200 }] }, 40000, "≈ 40 s total"],
    [{ kind: "fixed", durationS: 2.5 }, 2500, "≈ 2.5 s total"],
    [{ kind: "rps", durationS: -4 }, 0, "≈ 0 s total"],
    [{ kind: "ramp", stages: [{ duration_ms: -500, target_vus: 1 }, { duration_ms: 1250, target_vus: 1 }] }, 1250, "≈ 1.3 s total"],
  ] as const)("%o is %d ms", (patch, ms, label) => {
    const planned = plannedDuration(form(patch as Partial<LoadTestForm>));
    expect(planned).toBe(ms);
    expect(plannedLabel(planned)).toBe(label);
  });

  it("adds a ten-second stage to the last target, or to 10 without stages", () => {
    expect(nextStage([{ duration_ms: 5000, target_vus: 200 }])).toEqual({ duration_ms: 10000, target_vus: 200 });
    expect(nextStage([])).toEqual({ duration_ms: 10000, target_vus: 10 });
  });
});

describe("the export file name", () => {
  it.each([
    ["My Test!", "2026-01-02T10:00:00Z", "html", "my-test-2026-01-02.html"],
    ["   ", "2026-01-02T10:00:00Z", "json", "load-test-2026-01-02.json"],
    ["--Ümlaut__API v2--", "2026-03-04", "json", "mlaut-api-v2-2026-03-04.json"],
  ] as const)("%j started %s", (name, startedAt, format, path) => {
    expect(defaultExportPath(name, startedAt, format)).toBe(path);
  });

  it("keeps at most 60 characters of the slug", () => {
    expect(reportSlug("a".repeat(80))).toHaveLength(60);
  });
});

describe("the stored form", () => {
  const memory = () => {
    const items = new Map<string, string>();
    return { getItem: (k: string) => items.get(k) ?? null, setItem: (k: string, v: string) => void items.set(k, v), items };
  };

  it("restores every field but the tab", () => {
    const storage = memory();
    const edited = form({ name: "n", mode: "tab", tabId: "t1", kind: "ramp", vus: 7, p95Ms: "250" });
    storeLoadTestForm(storage, edited);
    expect(JSON.parse(storage.items.get(FORM_STORAGE_KEY)!)).not.toHaveProperty("tabId");
    expect(restoreLoadTestForm(storage)).toEqual({ ...edited, tabId: "" });
  });

  it.each([["not json"], ["[1,2]"], ['"text"'], [null]])("falls back to the defaults for %j", (stored) => {
    const storage = { getItem: () => stored };
    expect(restoreLoadTestForm(storage)).toEqual(defaultLoadTestForm());
  });

  it("keeps the defaults of stored fields of the wrong kind", () => {
    const stored = { vus: "many", mode: "ftp", kind: "ramp", stages: [{ duration_ms: 1000 }], url: 7, p95Ms: {}, name: "kept", extra: 1 };
    const restored = restoreLoadTestForm({ getItem: () => JSON.stringify(stored) });
    expect(restored).toEqual({ ...defaultLoadTestForm(), kind: "ramp", name: "kept" });
  });

  it("ignores a storage that throws", () => {
    const broken = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("full");
      },
    };
    expect(restoreLoadTestForm(broken)).toEqual(defaultLoadTestForm());
    expect(() => storeLoadTestForm(broken, form())).not.toThrow();
  });
});
