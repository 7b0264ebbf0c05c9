// The flow canvas with a large flow, in Chromium against `corvanite --serve`: a flow of
// 300 nodes and 400 wires against one of 30 nodes and 40 wires. For each it reports the
// longest main-thread task while a node is dragged, the longest task and frame gap while
// a run's node events arrive (two per node) and its dots travel the wires, and the frame
// rate during that run, the run's time on the page (from the press of Run Flow to the
// frame showing its end) and in the engine, the bridge's messages the page received during
// the run and the frames they carried, and when the page sent `flow_run`, when the engine
// ran the flow, and when the page handled the run's first event and its last (all from the
// press); then the ratios large / small.
// Usage: node bench/ui_flow_canvas.mjs [nodes]   (needs build/default/corvanite;
// pinning: see bench/ui_process_cpu.mjs)
//        node bench/ui_flow_canvas.mjs [nodes] --rounds N --before <older corvanite>
// runs N rounds, each the older build and then this one (CORVANITE_BIN, else
// build/default/corvanite), each in a fresh engine and browser, and prints every round
// and the medians of the per-round ratios: the page's run over the engine's for each
// build, and this build over the older one.

import { spawnSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import { launchBrowser, startHeadless } from "../tests/e2e/harness.mjs";
import { instrument, timeStep } from "./ui_frame_timing.mjs";
import { cpuSeconds, pinProcesses } from "./ui_process_cpu.mjs";

const args = process.argv.slice(2);
const option = (name) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : undefined;
};
const LARGE = Number(args.find((a, i) => /^\d+$/.test(a) && (i === 0 || !args[i - 1].startsWith("--"))) ?? 300);
const SMALL = Math.max(2, Math.round(LARGE / 10));
const COLUMNS = 15;

/** A flow of Start and `count - 1` Delay 0 nodes on a grid: a chain through every node
 *  plus a wire skipping one node from every third, about 4 wires for 3 nodes. */
function gridFlow(made, count) {
  const start = made.nodes[0];
  const nodes = [{ ...start, x: 80, y: 80 }];
  for (let i = 1; i < count; i++) {
    nodes.push({ id: `n${i}`, key: `node${i}`, label: "", x: 80 + (i % COLUMNS) * 260, y: 80 + Math.floor(i / COLUMNS) * 150, config: { kind: "delay", ms: 0 } });
  }
  const edges = [];
  for (let i = 1; i < count; i++) edges.push({ id: `c${i}`, source: nodes[i - 1].id, source_port: "out", target: nodes[i].id });
  for (let i = 1; i + 2 < count && edges.length < Math.round((count * 4) / 3); i += 3) {
    edges.push({ id: `s${i}`, source: nodes[i].id, source_port: "out", target: nodes[i + 2].id });
  }
  return { ...made, nodes, edges };
}

/** Milliseconds since the epoch of an RFC 3339 UTC time, with its fraction of a second
 *  (which Date.parse would cut at milliseconds); null when it is missing. */
function wallClockMs(text) {
  const m = /^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)(\.\d+)?/.exec(text ?? "");
  return m ? Date.parse(`${m[1]}Z`) + Number(m[2] ?? 0) * 1000 : null;
}

async function measure(page, name, count) {
  const made = await page.evaluate((n) => window.__CORVANITE_BRIDGE__.invoke("flow_create", { name: n }), name);
  const flow = gridFlow(made, count);
  await page.evaluate((f) => window.__CORVANITE_BRIDGE__.invoke("flow_save", { flow: f }), flow);
  await page.getByRole("complementary", { name: "Flows" }).getByTestId("flow-card").filter({ hasText: name }).click();
  await page.waitForFunction((n) => document.querySelectorAll('[data-testid="flow-node"]').length === n, count, { timeout: 30000 });
  await instrument(page);
  const label = page.locator('[data-node-id="n1"] [data-testid="flow-node-label"]');
  const b = await label.boundingBox();
  const drag = await timeStep(page, async () => {
    await page.mouse.move(b.x + 20, b.y + b.height / 2);
    await page.mouse.down();
    await page.mouse.move(b.x + 120, b.y + 90, { steps: 60 });
    await page.mouse.up();
  });
  await page.evaluate(() => {
    window.__frames = 0;
    const count = () => {
      window.__frames++;
      if (window.__counting) requestAnimationFrame(count);
    };
    window.__counting = true;
    requestAnimationFrame(count);
  });
  // The page's own time for the run: from the press of Run Flow to the first frame that
  // shows "Last run passed", both read in the page. The end is looked for once a frame
  // with one query, so that the wait itself loads the page as little as it can.
  await page.evaluate(() => {
    window.__runShown = undefined;
    const button = [...document.querySelectorAll('[data-testid="flow-header"] button')].find((b) => b.textContent?.includes("Run Flow"));
    button?.addEventListener("pointerdown", () => (window.__runPressed = performance.now()), { once: true, capture: true });
    Object.assign(window.__messages, { on: true, messages: 0, frames: 0, runSent: undefined, firstEvent: undefined, lastEvent: undefined });
  });
  const cpuBefore = cpuSeconds();
  const run = await timeStep(page, async () => {
    await page.getByTestId("flow-header").getByRole("button", { name: "Run Flow" }).click();
    await page.waitForFunction(
      () => {
        if (!document.querySelector('[data-testid="flow-status"]')?.textContent?.startsWith("Last run passed")) return false;
        window.__runShown ??= performance.now();
        window.__messages.on = false;
        return true;
      },
      null,
      { polling: "raf", timeout: 120000 },
    );
  });
  const cpuAfter = cpuSeconds();
  const cpuMs = (side) => Math.round((cpuAfter[side] - cpuBefore[side]) * 1000);
  const pageRunMs = Math.round(await page.evaluate(() => window.__runShown - window.__runPressed));
  const bridge = await page.evaluate(() => window.__messages);
  const { pressed, origin } = await page.evaluate(() => ({ pressed: window.__runPressed, origin: performance.timeOrigin }));
  const since = (t) => (t === undefined || t === null ? null : Math.round(t - pressed));
  const phases = { runSent: since(bridge.runSent), firstEvent: since(bridge.firstEvent), lastEvent: since(bridge.lastEvent) };
  const frames = await page.evaluate(() => {
    window.__counting = false;
    return window.__frames;
  });
  // The engine's own time for the run, from its stored summary.
  const runs = await page.evaluate((id) => window.__CORVANITE_BRIDGE__.invoke("flow_runs", { flowId: id, limit: 1 }), made.id);
  const engineMs = Math.round(runs[0]?.duration_ms ?? 0);
  // When the engine ran, on the page's clock from the press: its start (the stored start
  // time, on the wall clock the page's time origin shares) and its end (start + duration).
  const startedAt = wallClockMs(runs[0]?.started_at);
  if (startedAt !== null) {
    phases.engineStart = Math.round(startedAt - origin - pressed);
    phases.engineEnd = Math.round(startedAt - origin - pressed + (runs[0]?.duration_ms ?? 0));
  }
  return { count, wires: flow.edges.length, drag, run, pageRunMs, engineMs, phases, fps: (frames * 1000) / Math.max(1, run.wallMs), bridge, browserCpuMs: cpuMs("browser"), engineCpuMs: cpuMs("engine") };
}

/** One measurement of both flows in a fresh engine and browser. */
async function single() {
  const server = await startHeadless();
  const browser = await launchBrowser();
  const page = await browser.context.newPage();
  // The bridge's messages the page receives, and the host frames they carry (a message is
  // one frame or an array of them), counted while `__countMessages` is set.
  await page.addInitScript(() => {
    window.__messages = { on: false, messages: 0, frames: 0 };
    const counted = window.WebSocket;
    window.WebSocket = class extends counted {
      send(data) {
        const m = window.__messages;
        if (m.on && m.runSent === undefined && typeof data === "string" && data.includes('"cmd":"flow_run"')) m.runSent = performance.now();
        return super.send(data);
      }
      set onmessage(handler) {
        super.onmessage = (event) => {
          const m = window.__messages;
          if (m.on) {
            m.messages++;
            const text = typeof event.data === "string" ? event.data : "";
            // Counted without parsing the message a second time: a frame's envelope starts
            // `{"t":`, which the text of a frame's data can hold only with its quotes escaped.
            if (text.startsWith("[")) for (let at = text.indexOf('{"t":'); at >= 0; at = text.indexOf('{"t":', at + 5)) m.frames++;
            else m.frames++;
            // When the run's first and last events reached the page's handler.
            if (m.firstEvent === undefined && text.includes('"type":"run_started"')) m.firstEvent = performance.now();
            if (text.includes('"type":"run_finished"')) m.lastEvent = performance.now();
          }
          handler(event);
        };
      }
      get onmessage() {
        return super.onmessage;
      }
    };
  });
  pinProcesses();
  try {
    await page.setViewportSize({ width: 1600, height: 940 });
    await page.goto(server.url);
    await page.getByTestId("engine-status").filter({ hasText: "Engine: Healthy" }).waitFor({ timeout: 15000 });
    await page.getByRole("tab", { name: "Flows (Alt+4)" }).click();
    const small = await measure(page, "Small grid", SMALL);
    const large = await measure(page, "Large grid", LARGE);
    const ratio = (a, b) => (b > 0 ? (a / b).toFixed(2) : "n/a");
    if (args.includes("--json")) {
      console.log(JSON.stringify({ small, large }));
      return;
    }
    console.log("flow        | nodes | wires | drag longest task ms | run wall ms | page run ms | engine run ms | run longest task ms | run frame gap ms | run fps");
    for (const [name, m] of [["small", small], ["large", large]]) {
      console.log(
        `${name.padEnd(11)} | ${String(m.count).padStart(5)} | ${String(m.wires).padStart(5)} | ${m.drag.longestTaskMs.toFixed(0).padStart(20)} | ${String(m.run.wallMs).padStart(11)} | ${String(m.pageRunMs).padStart(11)} | ${String(m.engineMs).padStart(13)} | ${m.run.longestTaskMs
          .toFixed(0)
          .padStart(19)} | ${m.run.frameGapMs.toFixed(1).padStart(16)} | ${m.fps.toFixed(1).padStart(7)}`,
      );
    }
    // CPU time of each side during the run step (read from /proc in 10 ms ticks): a firmer
    // figure than the frame rate on a loaded machine.
    for (const [name, m] of [["small", small], ["large", large]]) console.log(`${name}: CPU during the run: browser ${m.browserCpuMs} ms, engine ${m.engineCpuMs} ms`);
    for (const [name, m] of [["small", small], ["large", large]])
      console.log(
        `${name}: from the press: flow_run sent at ${m.phases.runSent} ms, the engine ran from ${m.phases.engineStart} to ${m.phases.engineEnd} ms, the page handled the first run event at ${m.phases.firstEvent} ms and the last at ${m.phases.lastEvent} ms, shown at ${m.pageRunMs} ms`,
      );
    for (const [name, m] of [["small", small], ["large", large]])
      console.log(`${name}: the bridge's messages to the page during the run: ${m.bridge.messages}, carrying ${m.bridge.frames} frames`);
    console.log(
      `large / small: drag longest task x ${ratio(large.drag.longestTaskMs, small.drag.longestTaskMs)}, run longest task x ${ratio(large.run.longestTaskMs, small.run.longestTaskMs)}, run frame gap x ${ratio(large.run.frameGapMs, small.run.frameGapMs)}, pulse frame rate x ${ratio(large.fps, small.fps)}`,
    );
  } finally {
    await browser.close();
    await server.stop();
  }
}

const median = (values) => {
  const sorted = values.filter((v) => Number.isFinite(v)).sort((x, y) => x - y);
  if (sorted.length === 0) return NaN;
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

/** Rounds of the older build and this one, one after the other, each a child process of
 *  this bench in `--json` mode with its own engine and browser. */
function rounds(count, before) {
  const current = process.env.CORVANITE_BIN ?? fileURLToPath(new URL("../build/default/corvanite", import.meta.url));
  const script = fileURLToPath(import.meta.url);
  const results = [];
  const one = (bin) => {
    const child = spawnSync(process.execPath, [script, String(LARGE), "--json"], { env: { ...process.env, CORVANITE_BIN: bin }, encoding: "utf8", timeout: 300000 });
    const line = (child.stdout ?? "").split("\n").find((l) => l.startsWith("{"));
    if (!line) throw new Error(`the bench of ${bin} gave no result:\n${child.stdout}\n${child.stderr}`);
    return JSON.parse(line).large;
  };
  console.log("round | build  | page run ms | engine run ms | page / engine | run fps | run longest task ms | run frame gap ms | browser CPU ms | flow_run sent | engine ran | first event | last event");
  for (let r = 1; r <= count; r++) {
    const round = { before: one(before), after: one(current) };
    results.push(round);
    for (const [name, m] of [["before", round.before], ["after", round.after]]) {
      const cells = [String(r).padStart(5), name.padEnd(6), String(m.pageRunMs).padStart(11), String(m.engineMs).padStart(13), (m.pageRunMs / Math.max(1, m.engineMs)).toFixed(1).padStart(13), m.fps.toFixed(1).padStart(7), m.run.longestTaskMs.toFixed(0).padStart(19), m.run.frameGapMs.toFixed(1).padStart(16), String(m.browserCpuMs).padStart(14), String(m.phases.runSent).padStart(13), `${m.phases.engineStart}-${m.phases.engineEnd}`.padStart(10), String(m.phases.firstEvent).padStart(11), String(m.phases.lastEvent).padStart(10)];
      console.log(cells.join(" | "));
    }
  }
  const per = (f) => median(results.map(f)).toFixed(2);
  console.log(`medians of ${count} rounds: page / engine before ${per((r) => r.before.pageRunMs / Math.max(1, r.before.engineMs))}, after ${per((r) => r.after.pageRunMs / Math.max(1, r.after.engineMs))}; after / before: page run x ${per((r) => r.after.pageRunMs / r.before.pageRunMs)}, browser CPU x ${per((r) => r.after.browserCpuMs / Math.max(1, r.before.browserCpuMs))}, run fps x ${per((r) => r.after.fps / r.before.fps)}; run fps before ${per((r) => r.before.fps)}, after ${per((r) => r.after.fps)}; longest task before ${per((r) => r.before.run.longestTaskMs)}, after ${per((r) => r.after.run.longestTaskMs)} ms; frame gap before ${per((r) => r.before.run.frameGapMs)}, after ${per((r) => r.after.run.frameGapMs)} ms`);
}

if (option("--rounds")) {
  const before = option("--before");
  if (!before) throw new Error("--rounds needs --before <an older corvanite>");
  rounds(Math.max(1, Number(option("--rounds"))), before);
} else {
  await single();
}
