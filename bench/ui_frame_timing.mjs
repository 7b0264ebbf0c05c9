// Main-thread figures of a page step for the interface benches: the longest task the
// browser reports and the longest gap between display frames while the step runs.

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
  await page.evaluate(() => Object.assign(window.__bench, { longest: 0, gap: 0, last: 0, running: true }));
  const started = Date.now();
  await step();
  const wallMs = Date.now() - started;
  const { longest, gap } = await page.evaluate(() => {
    window.__bench.running = false;
    return window.__bench;
  });
  return { wallMs, longestTaskMs: longest, frameGapMs: gap };
}
