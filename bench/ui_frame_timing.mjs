// Main-thread figures of a page step for the interface benches: the longest task the
// browser reports and the longest gap between display frames while the step runs.
//
// The timed window holds the step and nothing else. With UI_BENCH_TRACE=1 the tracing and the
// sampling profiler are started first and the page has drawn two frames since (their start-up
// work on the main thread is over) before the window opens; the window is closed before they
// are stopped, and the page marks both ends in the trace (`bench-window-start`,
// `bench-window-end`) so that the trace's report counts only tasks, frames and samples
// between the marks. Untraced runs time the step alone as well, with no mark made.

/** Installs a long-task observer and a frame-gap recorder in the page. */
export async function instrument(page) {
  await page.evaluate(() => {
    window.__bench = { longest: 0, gap: 0, last: 0, running: false };
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) if (window.__bench.running) window.__bench.longest = Math.max(window.__bench.longest, e.duration);
    }).observe({ type: "longtask" });
    const frame = (t) => {
      const b = window.__bench;
      if (b.running && b.last) b.gap = Math.max(b.gap, t - b.last);
      b.last = t;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
}

/** Runs one step; answers its wall time, longest task and longest frame gap (ms). */
export async function timeStep(page, step) {
  const trace = TRACE ? await startTrace(page) : null;
  await page.evaluate((mark) => {
    Object.assign(window.__bench, { longest: 0, gap: 0, last: 0, running: true });
    if (mark) performance.mark(mark);
  }, trace ? WINDOW_START : null);
  const started = Date.now();
  await step();
  const wallMs = Date.now() - started;
  const { longest, gap } = await page.evaluate((mark) => {
    window.__bench.running = false;
    if (mark) performance.mark(mark);
    return window.__bench;
  }, trace ? WINDOW_END : null);
  if (trace) await trace.report();
  return { wallMs, longestTaskMs: longest, frameGapMs: gap };
}

// With UI_BENCH_TRACE=1 in the environment, `timeStep` also records a Chromium performance
// trace of the step and prints where the main thread spent it: scripting, style, layout,
// paint and compositing, plus the busiest script functions of a sampled CPU profile.
const TRACE = process.env.UI_BENCH_TRACE === "1";
// With UI_BENCH_TRACE_INVALIDATIONS=1 as well, the trace also says which elements were
// marked for layout and why (Chromium's invalidation tracking, which slows the page).
const INVALIDATIONS = process.env.UI_BENCH_TRACE_INVALIDATIONS === "1";
const TRACE_CATEGORIES = [
  "devtools.timeline",
  "disabled-by-default-devtools.timeline",
  "v8.execute",
  "blink",
  "blink.user_timing",
  ...(INVALIDATIONS ? ["disabled-by-default-devtools.timeline.invalidationTracking"] : []),
].join(",");
const BUCKETS = [
  ["scripting", ["FunctionCall", "EvaluateScript", "TimerFire", "FireAnimationFrame", "EventDispatch", "RunMicrotasks", "v8.run", "V8.Execute", "GCEvent", "MinorGC", "MajorGC", "V8.GCScavenger", "V8.GCFinalizeMC"]],
  ["style", ["UpdateLayoutTree", "RecalculateStyles", "ScheduleStyleRecalculation", "ParseAuthorStyleSheet"]],
  ["layout", ["Layout", "UpdateLayerTree", "HitTest", "IntersectionObserverController::computeIntersections"]],
  ["paint", ["Paint", "PaintImage", "RasterTask", "Decode Image", "PrePaint", "Layerize"]],
  ["composite", ["CompositeLayers", "Commit", "UpdateLayer"]],
];

// The page's marks at the two ends of the timed window.
const WINDOW_START = "bench-window-start";
const WINDOW_END = "bench-window-end";

/** Starts the tracing and the sampling profiler and waits until the page has drawn two frames
 *  since, so that their start-up work on the main thread is over before the window opens;
 *  answers `report`, which stops both and prints what the trace holds between the marks. */
async function startTrace(page) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", (m) => events.push(...m.value));
  const done = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
  await cdp.send("Tracing.start", { categories: TRACE_CATEGORIES, transferMode: "ReportEvents" });
  await cdp.send("Profiler.start");
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  return {
    async report() {
      const { profile } = await cdp.send("Profiler.stop");
      await cdp.send("Tracing.end");
      await done;
      await cdp.detach();
      printTrace(events, profile);
    },
  };
}

/** The window's marks: where the page made them is its renderer's main thread (the trace may
 *  hold other renderers' threads of the same name), and their times (µs, the trace's clock)
 *  are the window's ends. */
function windowOf(events) {
  const mark = (name) => events.find((e) => e.name === name && e.cat?.includes("blink.user_timing"));
  const [start, end] = [mark(WINDOW_START), mark(WINDOW_END)];
  if (!start || !end || start.tid !== end.tid) return null;
  return { main: start.tid, from: start.ts, to: end.ts };
}

function printTrace(allEvents, profile) {
  const marked = windowOf(allEvents);
  if (!marked) {
    console.log("  trace: the window's marks are missing from the trace; nothing reported");
    return;
  }
  const { main, from, to } = marked;
  const window = [from, to];
  // Only what began inside the window: the task that made the start mark and the one that
  // made the end mark are the bench's own, and the tracing's start and stop lie outside.
  const events = allEvents.filter((e) => e.ts >= from && e.ts < to);
  console.log(`  traced window: ${((to - from) / 1000).toFixed(0)} ms between the page's marks`);
  const totals = Object.fromEntries(BUCKETS.map(([name]) => [name, 0]));
  // Self time per event on the renderer's main thread: nested complete events are subtracted
  // from their parents so that a function call inside a task is counted once.
  const complete = events.filter((e) => e.ph === "X" && e.tid === main && typeof e.dur === "number").sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const stack = [];
  const self = new Map();
  for (const e of complete) {
    while (stack.length && stack[stack.length - 1].ts + stack[stack.length - 1].dur <= e.ts) stack.pop();
    const parent = stack[stack.length - 1];
    if (parent) self.set(parent, (self.get(parent) ?? parent.dur) - e.dur);
    self.set(e, self.get(e) ?? e.dur);
    stack.push(e);
  }
  for (const [e, us] of self) {
    const bucket = BUCKETS.find(([, names]) => names.includes(e.name));
    if (bucket) totals[bucket[0]] += Math.max(0, us) / 1000;
  }
  const lines = Object.entries(totals).map(([k, v]) => `${k} ${v.toFixed(0)} ms`);
  console.log(`  trace (main thread self time): ${lines.join(" · ")}`);
  console.log(`  busiest script functions: ${hotFunctions(profile, 8, window).join(" · ")}`);
  // The longest gap between two animation frames and what the main thread did in it.
  const frames = complete.filter((e) => e.name === "FireAnimationFrame").map((e) => e.ts);
  let gapAt = -1;
  for (let i = 1; i < frames.length; i++) if (gapAt < 0 || frames[i] - frames[i - 1] > frames[gapAt] - frames[gapAt - 1]) gapAt = i;
  if (gapAt > 0) {
    const [from, to] = [frames[gapAt - 1], frames[gapAt]];
    const inside = new Map();
    for (const [e, us] of self) if (e.ts >= from && e.ts < to) inside.set(e.name, (inside.get(e.name) ?? 0) + Math.max(0, us) / 1000);
    const top = [...inside.entries()].sort((a, b) => b[1] - a[1]).slice(0, 6).map(([k, ms]) => `${k} ${ms.toFixed(1)} ms`);
    console.log(`  longest frame gap ${((to - from) / 1000).toFixed(1)} ms: ${top.join(" · ")}`);
  }
  // The three longest layouts with how much of the tree they had to visit (Chromium's own
  // counts of layout objects), and the three longest style recalculations with the elements
  // they touched: a large layout for a few dirty objects points at what is not contained.
  const layouts = layoutSpans(events, main).sort((a, b) => b.dur - a.dur).slice(0, 3);
  if (layouts.length) {
    const text = layouts.map((e) => {
      const begin = e.args?.beginData ?? {};
      return `${(e.dur / 1000).toFixed(1)} ms (${begin.dirtyObjects ?? "?"} of ${begin.totalObjects ?? "?"} objects dirty${begin.partialLayout ? ", partial" : ""})`;
    });
    console.log(`  longest layouts: ${text.join(" · ")}`);
  }
  // The collector's pauses on the main thread: young-generation scavenges and full
  // (mark-compact) collections, each as a count and their total time.
  const pauses = (name) => complete.filter((e) => e.name === name);
  const gcText = ["MinorGC", "MajorGC"].map((name) => {
    const list = pauses(name);
    const ms = list.reduce((sum, e) => sum + e.dur, 0) / 1000;
    const longest = list.reduce((max, e) => Math.max(max, e.dur), 0) / 1000;
    return `${name} ×${list.length} ${ms.toFixed(1)} ms (longest ${longest.toFixed(1)})`;
  });
  console.log(`  collector: ${gcText.join(" · ")}`);
  const styles = complete.filter((e) => e.name === "UpdateLayoutTree").sort((a, b) => b.dur - a.dur).slice(0, 3);
  if (styles.length) console.log(`  longest style recalcs: ${styles.map((e) => `${(e.dur / 1000).toFixed(1)} ms (${e.args?.elementCount ?? "?"} elements)`).join(" · ")}`);
  if (INVALIDATIONS) {
    const marked = new Map();
    for (const e of events) {
      if (e.name !== "LayoutInvalidationTracking" && e.name !== "StyleRecalcInvalidationTracking") continue;
      const data = e.args?.data ?? {};
      const key = `${e.name === "LayoutInvalidationTracking" ? "layout" : "style"} ${data.nodeName ?? "?"} (${data.reason ?? data.invalidationSet ?? "?"})`;
      marked.set(key, (marked.get(key) ?? 0) + 1);
    }
    const top = [...marked.entries()].sort((a, b) => b[1] - a[1]).slice(0, 12).map(([k, n]) => `${k} ×${n}`);
    console.log(`  marked: ${top.join(" · ")}`);
    // What the longest layout was for: the elements marked since the layout before it.
    const spans = layoutSpans(events, main).sort((a, b) => a.ts - b.ts);
    const longest = spans.reduce((best, e) => (!best || e.dur > best.dur ? e : best), null);
    if (longest) {
      const before = spans.filter((e) => e.ts < longest.ts).pop();
      const since = before ? before.ts + before.dur : 0;
      const served = new Map();
      for (const e of events) {
        if (e.name !== "LayoutInvalidationTracking" || e.ts < since || e.ts > longest.ts) continue;
        const data = e.args?.data ?? {};
        const key = `${data.nodeName ?? "?"} (${data.reason ?? "?"})`;
        served.set(key, (served.get(key) ?? 0) + 1);
      }
      const list = [...served.entries()].sort((a, b) => b[1] - a[1]).slice(0, 10).map(([k, n]) => `${k} ×${n}`);
      console.log(`  the longest layout (${(longest.dur / 1000).toFixed(1)} ms) followed: ${list.join(" · ")}`);
    }
  }
  const longestTask = complete.filter((e) => e.name === "RunTask").reduce((max, e) => Math.max(max, e.dur), 0);
  console.log(`  longest task in the window: ${(longestTask / 1000).toFixed(1)} ms`);
  // The three longest tasks, each with the script functions that took most of it.
  const tasks = complete.filter((e) => e.name === "RunTask" && e.dur > 50000).sort((a, b) => b.dur - a.dur).slice(0, 3);
  for (const task of tasks) {
    const inside = new Map();
    for (const [e, us] of self) {
      if (e === task || e.ts < task.ts || e.ts + e.dur > task.ts + task.dur) continue;
      inside.set(e.name, (inside.get(e.name) ?? 0) + Math.max(0, us) / 1000);
    }
    const events = [...inside.entries()].sort((a, b) => b[1] - a[1]).slice(0, 5).map(([k, ms]) => `${k} ${ms.toFixed(0)} ms`);
    console.log(`  task of ${(task.dur / 1000).toFixed(0)} ms: ${events.join(" · ")}; script: ${hotFunctions(profile, 5, [task.ts, task.ts + task.dur]).join(" · ")}`);
  }
}

/** The main thread's layouts: Chromium writes each as a begin and an end event, the
 *  counts of layout objects on the begin. */
function layoutSpans(events, main) {
  const spans = [];
  let open = null;
  for (const e of events) {
    if (e.tid !== main || e.name !== "Layout") continue;
    if (e.ph === "X") spans.push(e);
    else if (e.ph === "B") open = e;
    else if (e.ph === "E" && open) {
      spans.push({ ...open, dur: e.ts - open.ts });
      open = null;
    }
  }
  return spans;
}

function hotFunctions(profile, count = 8, window = null) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const selfTime = new Map();
  const gaps = profile.timeDeltas;
  let at = profile.startTime;
  profile.samples.forEach((id, i) => {
    at += gaps[i] ?? 0;
    if (window && (at < window[0] || at > window[1])) return;
    const node = byId.get(id);
    const f = node.callFrame;
    if (f.functionName === "(idle)" || f.functionName === "(program)") return;
    const key = `${f.functionName || "(anonymous)"} ${f.url.split("/").pop()}:${f.lineNumber + 1}`;
    selfTime.set(key, (selfTime.get(key) ?? 0) + (gaps[i + 1] ?? gaps[i] ?? 0));
  });
  return [...selfTime.entries()].sort((a, b) => b[1] - a[1]).slice(0, count).map(([k, us]) => `${k} ${(us / 1000).toFixed(0)} ms`);
}
