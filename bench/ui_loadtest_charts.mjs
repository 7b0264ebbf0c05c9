// The load-test studio's live charts after a long run, in Chromium against
// `corvanite --serve`: the page's `loadtest_start` is answered inside the page and its
// channel is fed synthetic ticks, 250 ms of test time apiece, until the charts hold the
// points of a 3-hour test (43,200); then 5 s of ticks at the live rate of 4 per second are
// timed. The same is done for a 40-point run. Reports the longest main-thread task, the
// longest frame gap, the frames later than two display frames, the main thread's busy time
// a tick (Chromium's own task time over the timed ticks) and the JS heap of each, and the
// ratios long / short.
// Usage: node bench/ui_loadtest_charts.mjs [points]   (needs build/default/corvanite)
//        node bench/ui_loadtest_charts.mjs [points] --rounds N --before <older corvanite>
// The second form runs N rounds, each the older build and then this one (CORVANITE_BIN,
// else build/default/corvanite), every run with an engine and a browser of its own, and
// prints each run's figures and the medians of each build.

import { spawnSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import { launchBrowser, startHeadless } from "../tests/e2e/harness.mjs";
import { feedOfItsOwn } from "../tests/e2e/loadtest_feed.mjs";
import { instrument, timeStep } from "./ui_frame_timing.mjs";

const args = process.argv.slice(2);
const option = (name) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : undefined;
};
const LONG = Number(args.find((a, i) => /^\d+$/.test(a) && (i === 0 || !args[i - 1].startsWith("--"))) ?? 43_200);
const SHORT = 40;
const LIVE_SECONDS = 5;
/** A frame gap over this is a dropped frame (a display frame is 16.7 ms). */
const SLOW_FRAME_MS = 25;

/** In the page: times the frames and the animation-frame callbacks while the bench runs. */
function timeFrames(SLOW_FRAME_MS) {
  // The longest animation-frame callback while timing: the charts draw in these.
  const raf = window.requestAnimationFrame.bind(window);
  window.__rafMax = 0;
  window.requestAnimationFrame = (callback) =>
    raf((t) => {
      const started = performance.now();
      callback(t);
      if (window.__bench?.running) window.__rafMax = Math.max(window.__rafMax, performance.now() - started);
    });
  // Frames later than two display frames while timing, and how many frames there were.
  window.__frames = { slow: 0, count: 0, last: 0 };
  const everyFrame = (t) => {
    const f = window.__frames;
    if (window.__bench?.running) {
      if (f.last && t - f.last > SLOW_FRAME_MS) f.slow++;
      f.count++;
      f.last = t;
    } else f.last = 0;
    raf(everyFrame);
  };
  raf(everyFrame);
  window.__tickMax = 0;
  window.__tick = (n) => {
    const started = performance.now();
    const t = window.__ticks ?? 0;
    for (let i = 0; i < n; i++) {
      const k = t + i;
      const wave = Math.sin(k / 40);
      const point = {
        t_ms: (k + 1) * 250,
        active_vus: 50 + Math.round(wave * 10),
        target_vus: 50,
        rps: 4000 + wave * 800 + (k % 7) * 20,
        error_rps: k % 50 === 0 ? 12 : 0,
        p50_ms: 1.2 + wave * 0.2,
        p90_ms: 2,
        p95_ms: 2.5 + wave * 0.5,
        p99_ms: 4 + (k % 13) * 0.1,
        max_ms: 9,
        mean_ms: 1.4,
        bytes_in_per_s: 500000,
        bytes_out_per_s: 90000,
      };
      const requests = (k + 1) * 1000;
      const totals = {
        elapsed_ms: point.t_ms,
        requests,
        ok: requests,
        failed: 0,
        errors: 0,
        error_rate_pct: 0,
        rps: 4000,
        bytes_in: requests * 120,
        bytes_out: requests * 80,
        connections_opened: 50,
        latency: { min_ms: 0.3, mean_ms: 1.4, stdev_ms: 0.4, p50_ms: 1.2, p75_ms: 1.6, p90_ms: 2, p95_ms: 2.5, p99_ms: 4, p999_ms: 7, max_ms: 9 },
        statuses: [{ label: "200", count: requests }],
        errors_by_kind: [],
      };
      window.__feed({ type: "tick", run_id: "bench-run", point, totals });
    }
    window.__ticks = t + n;
    if (window.__bench?.running) window.__tickMax = Math.max(window.__tickMax, performance.now() - started);
  };
}

async function runOnce(server, points) {
  const browser = await launchBrowser();
  await browser.context.addInitScript(feedOfItsOwn, "bench-run");
  await browser.context.addInitScript(timeFrames, SLOW_FRAME_MS);
  const page = await browser.context.newPage();
  try {
    await page.goto(server.url);
    await page.getByTestId("engine-status").filter({ hasText: "Engine: Healthy" }).waitFor({ timeout: 15000 });
    await page.getByRole("tab", { name: "Load Test (Alt+8)" }).click();
    await page.getByRole("button", { name: "Start Load Test", exact: true }).click();
    await page.waitForFunction(() => typeof window.__feed === "function");
    await page.evaluate(() =>
      window.__feed({ type: "started", run_id: "bench-run", name: "bench", target_label: "GET bench", profile_label: "50 VUs · 3 h", protocol: "HTTP/1.1", planned_duration_ms: 3 * 3600_000, max_vus: 50, target_rps: 0, started_at: new Date().toISOString(), warnings: [] }),
    );
    const prefill = Math.max(0, points - LIVE_SECONDS * 4);
    for (let fed = 0; fed < prefill; ) {
      const n = Math.min(2000, prefill - fed);
      await page.evaluate((n) => {
        window.__tick(n);
        return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      }, n);
      fed += n;
    }
    await instrument(page);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Performance.enable");
    const taskSeconds = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration").value;
    const busyBefore = await taskSeconds();
    const live = await timeStep(page, async () => {
      for (let i = 0; i < LIVE_SECONDS * 4; i++) {
        await page.evaluate(() => {
          window.__tick(1);
          return new Promise((r) => setTimeout(r, 250));
        });
      }
    });
    const busyMsPerTick = ((await taskSeconds()) - busyBefore) * 1000 / (LIVE_SECONDS * 4);
    // A full collection of the page's heap, timed: the collector's work for what the page keeps.
    const gcStarted = performance.now();
    await cdp.send("HeapProfiler.collectGarbage");
    const fullGcMs = performance.now() - gcStarted;
    const { usedSize } = await cdp.send("Runtime.getHeapUsage");
    const { held, frameMs, tickMs, frames } = await page.evaluate(() => ({ held: window.__ticks, frameMs: window.__rafMax, tickMs: window.__tickMax, frames: window.__frames }));
    return { ...live, heapMb: usedSize / 1048576, held, frameMs, tickMs, slowFrames: frames.slow, frames: frames.count, busyMsPerTick, fullGcMs };
  } finally {
    await browser.close();
  }
}

const ratio = (a, b) => (b > 0 ? (a / b).toFixed(2) : "n/a");

/** One run of both point counts with the build CORVANITE_BIN names. */
async function measure() {
  const server = await startHeadless();
  try {
    return { short: await runOnce(server, SHORT), long: await runOnce(server, LONG) };
  } finally {
    await server.stop();
  }
}

const HEADER = "points  | longest task ms (≥ 50 reported) | longest tick handling ms | longest frame callback ms | frame gap ms | frames over 25 ms / frames | main thread ms a tick | full collection ms | heap MB";
function row(r) {
  return [
    String(r.held).padStart(7),
    r.longestTaskMs.toFixed(0).padStart(31),
    r.tickMs.toFixed(2).padStart(24),
    r.frameMs.toFixed(2).padStart(25),
    r.frameGapMs.toFixed(1).padStart(12),
    `${r.slowFrames} / ${r.frames}`.padStart(26),
    r.busyMsPerTick.toFixed(2).padStart(21),
    r.fullGcMs.toFixed(1).padStart(18),
    r.heapMb.toFixed(1).padStart(7),
  ].join(" | ");
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

/** Rounds of the older build and this one, one after the other, each run a child process of
 *  this bench in `--json` mode. */
function rounds(count, before) {
  if (!before) throw new Error("--rounds needs --before <an older corvanite>");
  const current = process.env.CORVANITE_BIN ?? fileURLToPath(new URL("../build/default/corvanite", import.meta.url));
  const script = fileURLToPath(import.meta.url);
  const one = (bin) => {
    const child = spawnSync(process.execPath, [script, String(LONG), "--json"], { env: { ...process.env, CORVANITE_BIN: bin }, encoding: "utf8", timeout: 1200000 });
    const line = (child.stdout ?? "").split("\n").find((l) => l.startsWith("{"));
    if (!line) throw new Error(`the bench of ${bin} gave no result:\n${child.stdout}\n${child.stderr}`);
    return JSON.parse(line);
  };
  const kept = { before: [], after: [] };
  console.log(`round | build  | ${HEADER}`);
  for (let r = 1; r <= count; r++) {
    for (const [name, bin] of [["before", before], ["after", current]]) {
      const m = one(bin);
      kept[name].push(m);
      for (const run of [m.short, m.long]) console.log(`${String(r).padStart(5)} | ${name.padEnd(6)} | ${row(run)}`);
    }
  }
  console.log(
    "medians: build | frame gap ms short → long (long / short) | runs with a frame over 25 ms, short / long | main thread ms a tick short → long (long / short) | longest frame callback ms short → long | full collection ms short → long | heap MB short → long",
  );
  for (const name of ["before", "after"]) {
    const m = (side, key) => median(kept[name].map((k) => k[side][key]));
    const dropped = (side) => kept[name].filter((k) => k[side].slowFrames > 0).length;
    const pair = (key, digits) => `${m("short", key).toFixed(digits)} → ${m("long", key).toFixed(digits)}`;
    console.log(
      `${name.padEnd(6)} | ${pair("frameGapMs", 1)} (x ${ratio(m("long", "frameGapMs"), m("short", "frameGapMs"))})` +
        ` | ${dropped("short")} / ${dropped("long")} of ${count}` +
        ` | ${pair("busyMsPerTick", 2)} (x ${ratio(m("long", "busyMsPerTick"), m("short", "busyMsPerTick"))})` +
        ` | ${pair("frameMs", 2)} | ${pair("fullGcMs", 1)} | ${pair("heapMb", 1)}`,
    );
  }
}

if (option("--rounds")) {
  rounds(Math.max(1, Number(option("--rounds"))), option("--before"));
} else if (args.includes("--json")) {
  console.log(JSON.stringify(await measure()));
} else {
  const { short, long } = await measure();
  console.log(`live ticks at 4 per second for ${LIVE_SECONDS} s, after ${SHORT} and ${LONG.toLocaleString("en-US")} points`);
  console.log(HEADER);
  for (const r of [short, long]) console.log(row(r));
  console.log(
    `long / short: longest task x ${ratio(long.longestTaskMs, short.longestTaskMs)}, tick handling x ${ratio(long.tickMs, short.tickMs)}, frame callback x ${ratio(long.frameMs, short.frameMs)}, ` +
      `frame gap x ${ratio(long.frameGapMs, short.frameGapMs)}, main thread a tick x ${ratio(long.busyMsPerTick, short.busyMsPerTick)}, full collection x ${ratio(long.fullGcMs, short.fullGcMs)}, heap x ${ratio(long.heapMb, short.heapMb)}`,
  );
}
