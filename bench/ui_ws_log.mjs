// The WebSocket tab's frame log under load, in Chromium against `corvanite --serve`: a
// 100,000-frame `!burst` from the built-in test server's echo endpoint while the log
// follows the newest row, against the same span of an idle, connected log. Reports the
// longest main-thread task and the longest gap between display frames of each, and the
// ratios burst / idle.
// Usage: node bench/ui_ws_log.mjs [frames]   (needs build/default/corvanite)

import { launchBrowser, startHeadless } from "../tests/e2e/harness.mjs";
import { instrument, timeStep } from "./ui_frame_timing.mjs";

const FRAMES = Number(process.argv[2] ?? 100_000);

const server = await startHeadless();
const browser = await launchBrowser();
const page = await browser.context.newPage();

const measure = (step) => timeStep(page, step);

async function typeDraft(text) {
  await page.getByRole("textbox", { name: "WebSocket message" }).click();
  await page.keyboard.press("Control+A");
  await page.keyboard.press("Backspace");
  await page.keyboard.insertText(text);
}

try {
  await page.goto(server.url);
  await page.getByTestId("engine-status").filter({ hasText: "Engine: Healthy" }).waitFor({ timeout: 15000 });
  await page.getByTestId("new-request-menu").click();
  await page.getByRole("menuitem", { name: "New WebSocket Request" }).click();
  await page.getByTestId("ws-url").click();
  await page.keyboard.insertText(`ws://127.0.0.1:${server.testServerPort}/__debug/ws-echo`);
  await page.getByTestId("ws-connect").click();
  await page.getByTestId("ws-status").filter({ hasText: /^Connected/ }).waitFor({ timeout: 15000 });
  await page.getByRole("radiogroup", { name: "Message format" }).getByRole("radio", { name: "Text" }).click();
  await typeDraft(`!burst ${FRAMES}`);
  await instrument(page);
  const received = (n) => `${n.toLocaleString("en-US")} received`;
  const burst = await measure(async () => {
    await page.getByTestId("ws-send").click();
    await page.waitForFunction((t) => document.querySelector('[data-testid="ws-totals"]').textContent.includes(t), received(FRAMES), { timeout: 300000 });
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  });
  const idle = await measure(() => new Promise((r) => setTimeout(r, burst.wallMs)));
  const older = await page.getByTestId("ws-older").innerText().catch(() => "none");
  const ratio = (a, b) => (b > 0 ? (a / b).toFixed(2) : "n/a");
  console.log(`${FRAMES.toLocaleString("en-US")} frames while following; footer: ${older}`);
  console.log("log   | wall ms | longest task ms | frame gap ms");
  for (const [label, f] of [["idle", idle], ["burst", burst]]) {
    console.log(`${label.padEnd(5)} | ${String(f.wallMs).padStart(7)} | ${f.longestTaskMs.toFixed(0).padStart(15)} | ${f.frameGapMs.toFixed(1).padStart(12)}`);
  }
  console.log(`burst / idle: longest task x ${ratio(burst.longestTaskMs, idle.longestTaskMs)}, frame gap x ${ratio(burst.frameGapMs, idle.frameGapMs)}`);
} finally {
  await browser.close();
  await server.stop();
}
