// The collection runner's results screen with a large stored run, in Chromium against
// `corvanite --serve`: a run of 5,000 iterations × 10 fast-ok requests against one of 50
// iterations × 10. For each, opened from the run history: the time until the results
// show, the longest main-thread task while scrolling the Results tree and the matrix from
// top to bottom and the time of a scroll step's frame (mean and largest), and
// the JS heap after a collection; then the ratios large / small.
// The large run is started from the page; beside its time, the CPU time a send of the
// engine, its script hosts and the browser shows which side sets its pace. Before it, the
// same run (the same requests over the same rows) is started through a channel of the
// page's bridge that drops its events: the engine's own pace for that run, with nothing
// drawing it; the page's run is measured against it (then that run is deleted, so the
// history holds the two runs measured below).
// Usage: node bench/ui_runner_results.mjs [iterations]   (needs build/default/corvanite;
// pinning: see bench/ui_process_cpu.mjs)
// With UI_BENCH_RUNNER_DATA=<folder> the engine's data and the collection stay in that
// folder: a first run there makes and stores both runs, later ones only open and scroll
// them, so that two builds (CORVANITE_BIN) can be measured in alternating rounds:
//   UI_BENCH_RUNNER_DATA=<folder> node bench/ui_runner_results.mjs --rounds N --before <older corvanite>
// runs N rounds, each the older build and then this one (CORVANITE_BIN, else
// build/default/corvanite), each in a fresh engine and browser on the same stored runs, and
// prints every round: the longest tasks, the scroll frames over 40 ms and the steps taken.

import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { callInPage, tempDir } from "../tests/e2e/harness.mjs";
import { openTransferPage } from "../tests/e2e/import_export.test.mjs";
import { instrument, timeStep } from "./ui_frame_timing.mjs";
import { cpuSeconds, pinProcesses } from "./ui_process_cpu.mjs";

const args = process.argv.slice(2);
const option = (name) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : undefined;
};
const LARGE = Number(args.find((a, i) => /^\d+$/.test(a) && (i === 0 || !args[i - 1].startsWith("--"))) ?? 5000);
const SMALL = 50;
const REQUESTS = 10;
/** A scroll step's frame slower than this is counted (two display frames and more). */
const SLOW_FRAME_MS = 40;

const KEPT = process.env.UI_BENCH_RUNNER_DATA;
if (option("--rounds")) {
  rounds(Math.max(1, Number(option("--rounds"))), option("--before"));
  process.exit(0);
}
if (KEPT) mkdirSync(join(KEPT, "engine"), { recursive: true });
const { server, browser, page } = await openTransferPage(KEPT ? { dataDir: join(KEPT, "engine") } : undefined);
pinProcesses();
const call = async (cmd, args) => {
  const reply = await callInPage(page, cmd, args);
  if (reply.status !== "ok") throw new Error(`${cmd}: ${JSON.stringify(reply.error ?? reply.thrown)}`);
  return reply.data;
};
const rowsText = (n) => `n\n${Array.from({ length: n }, (_, i) => i + 1).join("\n")}\n`;

async function openBenchRunner() {
  await page.getByRole("treeitem", { name: "Bench", exact: true }).waitFor({ timeout: 10000 });
  const row = page.getByTestId("tree-row").filter({ has: page.getByRole("treeitem", { name: "Bench", exact: true }) });
  await row.hover();
  await row.getByRole("button", { name: "More actions for Bench" }).click();
  await page.getByRole("menuitem", { name: /^Run collection…/ }).click();
  await page.getByTestId("runner-setup").waitFor({ timeout: 10000 });
}

/** Runs the collection over `iterations` rows through a channel of the page's bridge whose
 *  events go nowhere, then deletes the stored run; answers the time from the start until its
 *  finished event (sent once the run is stored) and the CPU ms a send of each side. */
async function runUnviewed(collection, iterations) {
  const dataset = await call("data_dataset_parse", { text: rowsText(iterations), format: "auto" });
  const config = {
    collection_id: collection.id, folder_path: null, request_ids: collection.requests.map((r) => r.id), dataset_id: dataset.dataset_id,
    iterations, environment_id: null, delay_ms: 0, stop_on_failure: false,
  };
  const cpuBefore = cpuSeconds();
  const { runId, ms } = await page.evaluate(
    (config) =>
      new Promise((resolve, reject) => {
        const bridge = window.__CORVANITE_BRIDGE__;
        const started = performance.now();
        const id = bridge.registerChannel((frame) => {
          if (frame.end === undefined && frame.message.type === "finished") {
            bridge.unregisterChannel(id);
            resolve({ runId: frame.message.run_id, ms: performance.now() - started });
          }
        });
        bridge.invoke("data_run_start", { config, onEvent: `__CHANNEL__:${id}` }).catch((e) => reject(new Error(JSON.stringify(e))));
      }),
    config,
  );
  const cpu = cpuPerSend(cpuBefore, cpuSeconds(), iterations);
  await call("data_run_delete", { runId });
  return { ms, cpu };
}

/** CPU ms a send of each side between two readings, for a run of `iterations` × REQUESTS. */
function cpuPerSend(before, after, iterations) {
  const per = (side) => (((after[side] - before[side]) * 1000) / (iterations * REQUESTS)).toFixed(2);
  return { engine: per("engine"), scripts: per("scripts"), browser: per("browser") };
}

/** Runs the collection over `iterations` pasted rows and waits until the run is stored;
 *  answers whether the live view had shown its end by then, the time from the press on the
 *  run button until the run was stored (to the history's poll, once a second) and the CPU
 *  ms a send of each side meanwhile. */
async function runWith(iterations) {
  const remove = page.getByTestId("run-data-card").getByRole("button", { name: "Remove data" });
  if (await remove.count()) await remove.click();
  await page.getByRole("button", { name: "Paste", exact: true }).click();
  // One input event with the whole text: typing thousands of lines is not what is measured.
  await page.getByTestId("run-paste-text").evaluate((el, text) => {
    el.value = text;
    el.dispatchEvent(new Event("input", { bubbles: true }));
  }, rowsText(iterations));
  await page.getByRole("button", { name: "Use this data" }).click();
  await page.getByTestId("run-data-card").waitFor({ timeout: 10000 });
  const before = (await call("data_run_history", { collectionId: null, limit: 50 })).length;
  const cpuBefore = cpuSeconds();
  const pressed = Date.now();
  await page.getByTestId("run-start").click();
  const deadline = pressed + 1800000;
  for (;;) {
    const history = await call("data_run_history", { collectionId: null, limit: 50 });
    if (history.length > before && history[0].status !== "running") break;
    if (Date.now() > deadline) throw new Error(`the run of ${iterations} iterations was not stored within 30 minutes`);
    // Seldom enough that the checks cost the engine and the browser nothing worth counting.
    await new Promise((r) => setTimeout(r, 1000));
  }
  const runMs = Date.now() - pressed;
  const cpu = cpuPerSend(cpuBefore, cpuSeconds(), iterations);
  const ended = page.getByTestId("run-status-pill").getByText(/^(Passed|Completed with failures|Stopped|Cancelled)$/);
  const liveEnded = await ended.waitFor({ timeout: 10000 }).then(() => true, () => false);
  // A fresh page: what is measured is a stored run opened from the history.
  await page.reload();
  await page.getByTestId("engine-status").filter({ hasText: "Engine: Healthy" }).waitFor({ timeout: 15000 });
  await openBenchRunner();
  return { liveEnded, runMs, cpu };
}

/** Scrolls the element with the test id from top to bottom in bounded steps, a frame each;
 *  answers the time from each step's frame to the next (ms): what one step costs the page,
 *  under the long-task threshold too. */
async function scrollThrough(testId, selector) {
  return page.evaluate(
    async ({ testId, selector }) => {
      const root = document.querySelector(`[data-testid="${testId}"]`);
      const el = selector ? root.querySelector(selector) : root;
      const frame = () => new Promise((r) => requestAnimationFrame((t) => r(t)));
      const gaps = [];
      let last = await frame();
      for (let i = 0; i < 400 && el.scrollTop + el.clientHeight < el.scrollHeight - 1; i++) {
        el.scrollTop += Math.max(200, Math.floor(el.scrollHeight / 120));
        const now = await frame();
        gaps.push(now - last);
        last = now;
      }
      return gaps;
    },
    { testId, selector },
  );
}

/** The mean and the largest of a list of frame times (each is a whole number of display
 *  frames; the mean is what tells two builds apart). */
function frameFigures(gaps) {
  if (gaps.length === 0) return { mean: Number.NaN, max: Number.NaN, slow: 0, steps: 0 };
  return { mean: gaps.reduce((sum, g) => sum + g, 0) / gaps.length, max: Math.max(...gaps), slow: gaps.filter((g) => g > SLOW_FRAME_MS).length, steps: gaps.length };
}

async function heapBytes() {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize } = await cdp.send("Runtime.getHeapUsage");
  await cdp.detach();
  return usedSize;
}

async function measure(entryIndex) {
  await page.getByTestId("run-history-entry").nth(entryIndex).waitFor({ timeout: 10000 });
  // The page's own part of the open, apart from the driver's round trips: from the press on
  // the entry until the second frame after the first iteration is in the document.
  await page.evaluate(() => {
    const mark = (window.__benchOpen = { pressed: 0, drawn: 0 });
    document.addEventListener("pointerdown", () => (mark.pressed = performance.now()), { capture: true, once: true });
    const seen = new MutationObserver(() => {
      if (!mark.pressed || !document.querySelector('[data-testid="run-result-iteration"]')) return;
      seen.disconnect();
      requestAnimationFrame(() => requestAnimationFrame(() => (mark.drawn = performance.now())));
    });
    seen.observe(document.body, { childList: true, subtree: true });
  });
  const open = await timeStep(page, async () => {
    await page.getByTestId("run-history-entry").nth(entryIndex).click();
    await page.getByTestId("run-result-iteration").first().waitFor({ timeout: 60000 });
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  });
  const inPage = await page.evaluate(async () => {
    for (let i = 0; i < 100 && !window.__benchOpen.drawn; i++) await new Promise((r) => setTimeout(r, 20));
    return window.__benchOpen.drawn ? window.__benchOpen.drawn - window.__benchOpen.pressed : Number.NaN;
  });
  let treeGaps = [];
  let matrixGaps = [];
  const tree = await timeStep(page, async () => (treeGaps = await scrollThrough("run-results-tree", ".overflow-auto")));
  await page.getByRole("tab", { name: "Matrix" }).click();
  await page.getByTestId("run-matrix-row").first().waitFor({ timeout: 10000 });
  const matrix = await timeStep(page, async () => (matrixGaps = await scrollThrough("run-matrix-grid")));
  await page.getByRole("tab", { name: "Results" }).click();
  const heap = await heapBytes();
  await page.getByRole("button", { name: "Back to run setup" }).click();
  return {
    openMs: open.wallMs,
    openInPageMs: inPage,
    treeTaskMs: tree.longestTaskMs,
    matrixTaskMs: matrix.longestTaskMs,
    treeFrames: frameFigures(treeGaps),
    matrixFrames: frameFigures(matrixGaps),
    heap,
  };
}

const work = KEPT ?? tempDir("corvanite-bench-runner-");
try {
  const stored = KEPT && existsSync(join(KEPT, "bench"));
  let large = null;
  let unviewed = null;
  let smallLiveEnded = null;
  if (!stored) {
    const template = (await call("list_collections", {}))[0].requests[0];
    const made = await call("create_collection", { name: "Bench", directoryPath: join(work, "bench"), format: "yaml" });
    for (let i = 0; i < REQUESTS; i++) {
      const tab = { ...template, id: "", name: `Step ${i + 1}`, method: "GET", url: "corvanite://debug/fast-ok", params: [], headers: [], collection_id: made.id,
        test_script: 'pm.test("ok", () => pm.response.to.have.status(200));', pre_request_script: "" };
      await call("save_collection_request", { collectionId: made.id, requestId: null, tab, folderPath: null });
    }
    await page.reload();
    await openBenchRunner();
    const collection = (await call("list_collections", {})).find((c) => c.id === made.id);
    unviewed = await runUnviewed(collection, LARGE);
    large = await runWith(LARGE);
    smallLiveEnded = (await runWith(SMALL)).liveEnded;
  } else {
    await openBenchRunner();
  }
  await instrument(page);
  // The history lists the newest first: the small run, then the large one.
  const largeOpen = await measure(1);
  const smallOpen = await measure(0);
  const ratio = (a, b) => (b > 0 ? (a / b).toFixed(2) : "n/a");
  if (args.includes("--json")) {
    console.log(JSON.stringify({ small: smallOpen, large: largeOpen }));
  } else if (!stored) {
    const sends = LARGE * REQUESTS;
    const cpuText = ({ engine, scripts, browser }) => `CPU ms a send: engine ${engine}, script hosts ${scripts}, browser ${browser}`;
    console.log(`stored runs of ${LARGE.toLocaleString("en-US")} and ${SMALL} iterations × ${REQUESTS} requests (the large run took ${large.runMs} ms)`);
    console.log(`the large run from the page: ${(large.runMs / sends).toFixed(2)} ms a send; ${cpuText(large.cpu)}`);
    console.log(`the same run with its events dropped: ${(unviewed.ms / sends).toFixed(2)} ms a send (${unviewed.ms.toFixed(0)} ms); ${cpuText(unviewed.cpu)}`);
    console.log(`the page's run against the engine's own pace: x ${ratio(large.runMs, unviewed.ms)}`);
    console.log(`the live view showed the end of the run: large ${large.liveEnded ? "yes" : "NO"}, small ${smallLiveEnded ? "yes" : "NO"}`);
  } else {
    console.log(`the stored runs in ${KEPT}, opened by ${process.env.CORVANITE_BIN ?? "build/default/corvanite"}`);
  }
  if (!args.includes("--json")) printTable(smallOpen, largeOpen, ratio);
} finally {
  await browser.close();
  await server.stop();
  if (!KEPT) rmSync(work, { recursive: true, force: true });
}

function printTable(small, large, ratio) {
  console.log("run   | open ms | of it in the page | tree longest task ms | matrix longest task ms | tree frame ms mean / max | matrix frame ms mean / max | heap MB");
  const frames = ({ mean, max }, width) => `${mean.toFixed(1)} / ${max.toFixed(1)}`.padStart(width);
  for (const [label, m] of [["small", small], ["large", large]]) {
    console.log(
      `${label.padEnd(5)} | ${String(m.openMs).padStart(7)} | ${m.openInPageMs.toFixed(0).padStart(17)} | ${m.treeTaskMs.toFixed(0).padStart(20)} | ${m.matrixTaskMs.toFixed(0).padStart(22)} | ` +
        `${frames(m.treeFrames, 24)} | ${frames(m.matrixFrames, 26)} | ${(m.heap / 1048576).toFixed(1).padStart(7)}`,
    );
  }
  console.log(
    `large / small: open x ${ratio(large.openMs, small.openMs)}, tree task x ${ratio(large.treeTaskMs, small.treeTaskMs)}, ` +
      `matrix task x ${ratio(large.matrixTaskMs, small.matrixTaskMs)}, heap x ${ratio(large.heap, small.heap)}`,
  );
}

/** Rounds of the older build and this one on the same stored runs, one after the other,
 *  each a child process of this bench in `--json` mode with its own engine and browser. */
function rounds(count, before) {
  if (!before) throw new Error("--rounds needs --before <an older corvanite>");
  if (!KEPT) throw new Error("--rounds needs UI_BENCH_RUNNER_DATA: both builds open the same stored runs");
  const current = process.env.CORVANITE_BIN ?? fileURLToPath(new URL("../build/default/corvanite", import.meta.url));
  const script = fileURLToPath(import.meta.url);
  const one = (bin) => {
    const child = spawnSync(process.execPath, [script, String(LARGE), "--json"], { env: { ...process.env, CORVANITE_BIN: bin }, encoding: "utf8", timeout: 2400000 });
    const line = (child.stdout ?? "").split("\n").find((l) => l.startsWith("{"));
    if (!line) throw new Error(`the bench of ${bin} gave no result:\n${child.stdout}\n${child.stderr}`);
    return JSON.parse(line).large;
  };
  console.log(`round | build  | open ms | tree longest task ms | matrix longest task ms | tree frames over ${SLOW_FRAME_MS} ms / steps | matrix frames over ${SLOW_FRAME_MS} ms / steps | tree / matrix frame ms mean`);
  for (let r = 1; r <= count; r++) {
    for (const [name, bin] of [["before", before], ["after", current]]) {
      const m = one(bin);
      const cells = [
        String(r).padStart(5),
        name.padEnd(6),
        String(m.openMs).padStart(7),
        m.treeTaskMs.toFixed(0).padStart(20),
        m.matrixTaskMs.toFixed(0).padStart(22),
        `${m.treeFrames.slow} / ${m.treeFrames.steps}`.padStart(32),
        `${m.matrixFrames.slow} / ${m.matrixFrames.steps}`.padStart(34),
        `${m.treeFrames.mean.toFixed(1)} / ${m.matrixFrames.mean.toFixed(1)}`,
      ];
      console.log(cells.join(" | "));
    }
  }
}
