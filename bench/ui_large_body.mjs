// The large-body view under load, in Chromium against `corvanite --serve`: opening,
// scrolling end to end, searching and filtering a 100 MB JSON body, each step against
// the same step on a 1 KB body. Reports per step the wall time, the longest main-thread
// task, the longest gap between frames and the JS heap after a collection.
// Usage: node bench/ui_large_body.mjs [size_mb]   (needs build/default/corvanite)

import { launchBrowser, startHeadless } from "../tests/e2e/harness.mjs";
import { instrument, timeStep } from "./ui_frame_timing.mjs";

const SIZE_MB = Number(process.argv[2] ?? 100);
/** Scroll positions visited from the top to the end of the body. */
const SCROLL_STEPS = 120;

const server = await startHeadless();
const browser = await launchBrowser();
const page = await browser.context.newPage();
const cdp = await page.context().newCDPSession(page);

async function heapMb() {
  await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize } = await cdp.send("Runtime.getHeapUsage");
  return usedSize / (1024 * 1024);
}

/** Runs one step and returns its figures. */
async function measure(step) {
  return { ...(await timeStep(page, step)), heapMb: await heapMb() };
}

async function setUrl(url) {
  await page.getByTestId("request-url").click();
  await page.keyboard.press("Control+A");
  await page.keyboard.insertText(url);
}

async function runBody(query) {
  await setUrl(`http://127.0.0.1:${server.testServerPort}/__debug/huge-json?${query}`);
  await page.getByTestId("send-button").click();
  await page.getByTestId("send-button").waitFor({ timeout: 120000 });
  await page.getByTestId("status-pill").waitFor();
  const steps = {};
  steps.open = await measure(async () => {
    await page.getByTestId("response-tab-body").click();
    await page.locator('[data-testid="body-lines"] [data-line="0"]').waitFor({ timeout: 120000 });
  });
  const lineCount = Number((await page.getByTestId("body-view-summary").innerText()).split(" ")[0].replace(/,/g, ""));
  steps.scroll = await measure(async () => {
    for (let i = 1; i <= SCROLL_STEPS; i++) {
      await page.getByTestId("body-lines").evaluate((el, f) => (el.scrollTop = (el.scrollHeight - el.clientHeight) * f), i / SCROLL_STEPS);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    }
    await page.locator(`[data-testid="body-lines"] [data-line="${lineCount - 1}"]`).waitFor({ timeout: 60000 });
  });
  steps.search = await measure(async () => {
    await page.getByTestId("body-search").fill("user4242");
    await page.getByTestId("body-search").press("Enter");
    await page.waitForFunction(() => /^(0|1\/)/.test(document.querySelector('[data-testid="search-counter"]')?.textContent ?? ""), null, { timeout: 120000 });
  });
  steps.filter = await measure(async () => {
    await page.getByTestId("jsonpath-field").fill("$.records[0:3].email");
    await page.getByTestId("jsonpath-field").press("Enter");
    await page.getByTestId("jsonpath-status").waitFor({ timeout: 120000 });
  });
  await page.getByTestId("jsonpath-field").press("Escape");
  await page.getByTestId("body-search").press("Escape");
  return { lineCount, steps };
}

try {
  await page.goto(server.url);
  await page.getByTestId("engine-status").filter({ hasText: "Engine: Healthy" }).waitFor({ timeout: 15000 });
  await instrument(page);
  const small = await runBody("size_kb=1");
  const large = await runBody(`size_mb=${SIZE_MB}`);
  const ratio = (a, b) => (b > 0 ? (a / b).toFixed(2) : "n/a");
  console.log(`1 KB body: ${small.lineCount} lines; ${SIZE_MB} MB body: ${large.lineCount.toLocaleString("en-US")} lines`);
  console.log("step    | body    | wall ms | longest task ms | frame gap ms | heap MB | wall x | frame gap x | heap x");
  for (const name of ["open", "scroll", "search", "filter"]) {
    const s = small.steps[name];
    const l = large.steps[name];
    for (const [label, f] of [["1 KB", s], [`${SIZE_MB} MB`, l]]) {
      const extra = f === l ? ` | ${ratio(l.wallMs, s.wallMs)} | ${ratio(l.frameGapMs, s.frameGapMs)} | ${ratio(l.heapMb, s.heapMb)}` : "";
      console.log(`${name.padEnd(7)} | ${label.padEnd(7)} | ${String(f.wallMs).padStart(7)} | ${f.longestTaskMs.toFixed(0).padStart(15)} | ${f.frameGapMs.toFixed(1).padStart(12)} | ${f.heapMb.toFixed(1).padStart(7)}${extra}`);
    }
  }
} finally {
  await browser.close();
  await server.stop();
}
