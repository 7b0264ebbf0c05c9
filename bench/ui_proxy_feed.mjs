// The Capture Proxy view under load, in Chromium against `corvanite --serve`: requests
// sent through the proxy to a loopback origin (20 at a time, kept-alive connections)
// while "Follow new" selects each new exchange, against the same span of the idle view.
// Reports the longest main-thread task and the longest gap between display frames of
// each, and the ratios load / idle.
// Usage: node bench/ui_proxy_feed.mjs [requests]   (needs build/default/corvanite)

import http from "node:http";
import net from "node:net";
import { launchBrowser, startHeadless } from "../tests/e2e/harness.mjs";
import { instrument, timeStep } from "./ui_frame_timing.mjs";

const REQUESTS = Number(process.argv[2] ?? 5000);
const PARALLEL = 20;

const origin = http.createServer((req, res) => {
  res.setHeader("Content-Type", "application/json");
  res.end(JSON.stringify({ path: req.url, ok: true }));
});
await new Promise((r) => origin.listen(0, "127.0.0.1", r));
const proxyPort = await new Promise((resolve) => {
  const probe = net.createServer();
  probe.listen(0, "127.0.0.1", () => {
    const { port } = probe.address();
    probe.close(() => resolve(port));
  });
});

/** Sends `count` GETs through the proxy, `PARALLEL` at a time. */
async function sendThroughProxy(count) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: PARALLEL });
  let next = 0;
  const one = () =>
    new Promise((resolve, reject) => {
      const path = `http://127.0.0.1:${origin.address().port}/items/${next++}`;
      const req = http.request({ host: "127.0.0.1", port: proxyPort, path, agent }, (res) => {
        res.resume();
        res.on("end", resolve);
      });
      req.on("error", reject);
      req.end();
    });
  await Promise.all(
    Array.from({ length: PARALLEL }, async () => {
      while (next < count) await one();
    }),
  );
  agent.destroy();
}

const server = await startHeadless();
const browser = await launchBrowser();
const page = await browser.context.newPage();
try {
  await page.goto(server.url);
  await page.getByTestId("engine-status").filter({ hasText: "Engine: Healthy" }).waitFor({ timeout: 15000 });
  await page.locator("body").press("Alt+5");
  await page.getByTestId("proxy-sidebar").getByRole("button", { name: "Proxy settings", exact: true }).click();
  await page.getByTestId("proxy-settings-form").getByRole("spinbutton", { name: "Port" }).fill(String(proxyPort));
  await page.getByTestId("proxy-settings-form").getByRole("button", { name: "Apply" }).click();
  await page.getByTestId("proxy-toggle").click();
  await page.getByTestId("proxy-state-title").filter({ hasText: "Capturing" }).waitFor({ timeout: 15000 });
  await page.getByText("Follow new", { exact: true }).click();
  await instrument(page);
  const total = `${REQUESTS.toLocaleString("en-US")} captured`;
  const load = await timeStep(page, async () => {
    await sendThroughProxy(REQUESTS);
    await page.waitForFunction((t) => document.querySelector('[data-testid="proxy-count"]')?.textContent === t, total, { timeout: 300000 });
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  });
  const idle = await timeStep(page, () => new Promise((r) => setTimeout(r, load.wallMs)));
  const ratio = (a, b) => (b > 0 ? (a / b).toFixed(2) : "n/a");
  console.log(`${REQUESTS.toLocaleString("en-US")} requests through the proxy, following the newest`);
  console.log("view  | wall ms | longest task ms | frame gap ms");
  for (const [label, f] of [["idle", idle], ["load", load]]) {
    console.log(`${label.padEnd(5)} | ${String(f.wallMs).padStart(7)} | ${f.longestTaskMs.toFixed(0).padStart(15)} | ${f.frameGapMs.toFixed(1).padStart(12)}`);
  }
  console.log(`load / idle: longest task x ${ratio(load.longestTaskMs, idle.longestTaskMs)}, frame gap x ${ratio(load.frameGapMs, idle.frameGapMs)}`);
} finally {
  await browser.close();
  await server.stop();
  origin.close();
}
