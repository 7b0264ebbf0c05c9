// Every job's view in the real desktop window under Xvfb at its least size (1024 × 640):
// the proxy with a selected XML exchange, a webhook hit, a mock server, the Chaos Lab, a
// flow, the collection runner, the schedules and the load-test studio, one screenshot
// each (cropped to the window) for a person to look at. The data is made first through
// `corvanite --serve` on the same data directory, where the places to click are measured
// at the same size in Chromium; curl sends the proxied requests and the webhook hit.

import { execFile } from "node:child_process";
import { rmSync } from "node:fs";
import http from "node:http";
import { join } from "node:path";
import { promisify } from "node:util";
import { assert, freePort, haveTestKeyring, outputDir, tempDir, WAIT_MS, waitForEngine, withEnginePage } from "./harness.mjs";
import { SMALLEST_WINDOW } from "./shell.test.mjs";
import { have, openDesktopWindow, saturatedPixels, waitFor } from "./window.test.mjs";

const run = promisify(execFile);
/** A schedule whose next run is months away: it shows, it does not run by itself. */
const FAR_CRON = "0 9 1 1 *";
/** An empty stretch of the activity bar at 1024 × 640: a click there gives the page the keyboard. */
const QUIET_SPOT = [24, 460];

export function windowSmallViewTests() {
  let dataDir;
  let work;
  let desktop;
  let origin;
  let proxyPort;
  /** Where the rows to click sit in a 1024 × 640 page. */
  let spots;
  const ready = () => have("Xvfb") && have("xdotool") && have("import") && have("convert") && haveTestKeyring();
  const centre = async (locator) => {
    const box = await locator.boundingBox();
    return [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)];
  };
  /** The screen once `action` has drawn, cropped to the window, with some colour in it. */
  const shot = async (name, action) => {
    const screen = await desktop.shotAfter(`window-small-${name}-screen.png`, action);
    const file = join(outputDir, `window-small-${name}-1024x640.png`);
    await run("convert", [screen, "-crop", `${SMALLEST_WINDOW.width}x${SMALLEST_WINDOW.height}+0+0`, "+repage", file]);
    const coloured = await saturatedPixels(file);
    assert(coloured > 300, `${name}: coloured pixels ${coloured}`);
    console.log(`     ${file}`);
    return file;
  };
  const through = (url) =>
    run("curl", ["-s", "-o", "/dev/null", "--noproxy", "", "--max-time", "5", "-x", `http://127.0.0.1:${proxyPort}`, url], { timeout: 10000 });

  return [
    [
      "window small views: a proxy, an inbox with a hit, a mock server, a flow, a collection and a schedule, and where their rows sit",
      async () => {
        if (!ready()) return "skip";
        dataDir = tempDir("corvanite-window-small-data-");
        work = tempDir("corvanite-window-small-work-");
        origin = http.createServer((req, res) => {
          const xml = req.url.startsWith("/catalog");
          res.setHeader("Content-Type", xml ? "application/xml" : "application/json");
          res.end(xml ? '<?xml version="1.0"?><catalog><book id="1"><title>Dune</title><price>9.99</price></book></catalog>' : JSON.stringify({ ok: true, path: req.url }));
        });
        await new Promise((r) => origin.listen(0, "127.0.0.1", r));
        proxyPort = await freePort();
        const webhookPort = await freePort();
        spots = await withEnginePage(dataDir, async ({ call, page }) => {
          await page.setViewportSize(SMALLEST_WINDOW);
          await call("proxy_update_settings", {
            settings: { port: proxyPort, listen_all: false, https_decrypt: false, include_hosts: [], exclude_hosts: [], upstream_insecure: false, autostart: true },
          });
          await call("proxy_start");
          await call("webhook_update_settings", { port: webhookPort, listenAll: false });
          await call("webhook_create_inbox", { name: "Stripe Dev", slug: "stripe-dev", response: null });
          await run("curl", ["-s", "-o", "/dev/null", "--noproxy", "*", "-X", "POST", `http://127.0.0.1:${webhookPort}/wh/stripe-dev/events?x=1`, "-H", "Content-Type: application/json", "-H", "Stripe-Signature: t=1,v1=abc", "-d", JSON.stringify({ type: "invoice.paid", amount: 4900, customer: { id: "cus_1" } })], { timeout: 10000 });
          const routes = [{ id: "", name: "List orders", enabled: true, method: "GET", path: "/orders", responses: [{ id: "", name: "OK", status: 200, headers: [], body: "[]", delay_ms: 0 }], rules: [], default_response_id: "", script: "", origin: "manual", origin_label: "", origin_id: null, hits: 0 }];
          await call("mock_create_server", { draft: { name: "Orders API", port: null, delay_ms: 0, source: { kind: "blank", routes }, start: true } });
          const made = await call("flow_create", { name: "Checkout" });
          const start = made.nodes[0];
          const at = (id, key, label, x, y, config) => ({ id, key, label, x: start.x + x, y: start.y + y, config });
          await call("flow_save", {
            flow: {
              ...made,
              nodes: [
                start,
                // Two columns, so that fitting the narrow canvas keeps the cards readable.
                at("login", "node1", "Log in", 260, 0, { kind: "http", method: "POST", url: "corvanite://debug/fast-ok" }),
                at("check", "node2", "Check status", 0, 150, { kind: "condition", expression: "$.status == 200" }),
                at("wait", "node3", "", 260, 150, { kind: "delay", ms: 250 }),
                at("token", "node4", "", 0, 330, { kind: "transform", assignments: [{ name: "token", expression: "$.body.token", enabled: true }] }),
                at("each", "node5", "", 260, 330, { kind: "loop", items: "$.body.items", max_iterations: 10, continue_on_error: false }),
              ],
              edges: [
                { id: "e1", source: start.id, source_port: "out", target: "login" },
                { id: "e2", source: "login", source_port: "out", target: "check" },
                { id: "e3", source: "check", source_port: "true", target: "wait" },
                { id: "e4", source: "check", source_port: "false", target: "token" },
                { id: "e5", source: "wait", source_port: "out", target: "each" },
              ],
            },
          });
          const list = await call("list_collections", {});
          const template = list[0].requests[0];
          const shop = await call("create_collection", { name: "Shop API", directoryPath: join(work, "shop"), format: "yaml" });
          for (const name of ["List products", "Get product", "Add to cart"]) {
            const tab = { ...template, id: "", name, method: "GET", url: "corvanite://debug/fast-ok", params: [], headers: [], collection_id: shop.id, test_script: "", pre_request_script: "" };
            await call("save_collection_request", { collectionId: shop.id, requestId: null, tab, folderPath: null });
          }
          const schedule = await call("schedule_save", {
            schedule: { id: "", name: "Shop API check", cron: FAR_CRON, target: { kind: "collection", collection_id: shop.id, folder_path: null }, environment_id: null, enabled: true, latency_threshold_ms: 500, notify_on_failure: false },
          });
          await call("schedule_run_now", { scheduleId: schedule.id });
          await page.reload();
          await waitForEngine(page);
          await page.locator("body").press("Alt+6");
          const inbox = page.getByTestId("webhook-sidebar").getByTestId("inbox-row").filter({ hasText: "Stripe Dev" });
          const inboxAt = await centre(inbox);
          await inbox.click();
          const hitAt = await centre(page.getByTestId("hit-row").first());
          await page.locator("body").press("Alt+4");
          const flowCard = page.getByRole("complementary", { name: "Flows" }).getByTestId("flow-card").filter({ hasText: "Checkout" });
          const flowAt = await centre(flowCard);
          await flowCard.click();
          // An empty corner of the canvas: a click there gives it the keys (Ctrl+0 fits the flow).
          const canvas = await page.getByTestId("flow-canvas").boundingBox();
          const canvasAt = [Math.round(canvas.x + 16), Math.round(canvas.y + 16)];
          await page.locator("body").press("Alt+9");
          const scheduleAt = await centre(page.getByTestId("schedule-row").filter({ hasText: "Shop API check" }));
          return { inboxAt, hitAt, flowAt, canvasAt, scheduleAt };
        });
      },
    ],
    [
      "window small views: the proxy, a webhook hit, a mock server and the Chaos Lab at 1024 × 640",
      async () => {
        if (!spots) return "skip";
        desktop = await openDesktopWindow(dataDir, "window-small-views");
        await desktop.xdo("windowsize", desktop.id, String(SMALLEST_WINDOW.width), String(SMALLEST_WINDOW.height));
        await waitFor(async () => {
          const { stdout } = await run("xwininfo", ["-id", desktop.id], { env: desktop.env });
          return stdout.includes(`Width: ${SMALLEST_WINDOW.width}`) && stdout.includes(`Height: ${SMALLEST_WINDOW.height}`);
        }, WAIT_MS, "the window at 1024 × 640");
        await desktop.settled({ what: "the smaller window" });
        await desktop.click(...QUIET_SPOT);
        await desktop.settledAfter(() => desktop.keys("alt+5"), { what: "the proxy section" });
        // Nothing is selected: the first exchange to arrive is, and its detail opens under the table.
        await desktop.settledAfter(() => through(`http://127.0.0.1:${origin.address().port}/catalog?page=1`), { what: "the XML exchange" });
        await shot("proxy", () => through(`http://127.0.0.1:${origin.address().port}/health`));
        await desktop.settledAfter(() => desktop.keys("alt+6"), { what: "the webhook section" });
        await desktop.settledAfter(() => desktop.click(...spots.inboxAt), { what: "the Stripe inbox" });
        await shot("webhook", () => desktop.click(...spots.hitAt));
        await shot("mock", () => desktop.keys("alt+7"));
        await shot("chaos", () => desktop.keys("alt+0"));
      },
    ],
    [
      "window small views: a flow, the collection runner, the schedules and the load-test studio at 1024 × 640",
      async () => {
        if (!desktop) return "skip";
        await desktop.settledAfter(() => desktop.keys("alt+4"), { what: "the flows section" });
        await desktop.settledAfter(() => desktop.click(...spots.flowAt), { what: "the flow" });
        await desktop.settledAfter(() => desktop.click(...spots.canvasAt), { what: "the canvas focused" });
        await shot("flows", () => desktop.keys("ctrl+0"));
        await desktop.settledAfter(() => desktop.keys("ctrl+k"), { what: "the palette" });
        await desktop.settledAfter(() => desktop.xdo("type", "--delay", "20", "Open Collection Runner"), { what: "the typed query" });
        await shot("runner", () => desktop.keys("Return"));
        await desktop.settledAfter(() => desktop.keys("alt+9"), { what: "the schedules section" });
        await shot("schedules", () => desktop.click(...spots.scheduleAt));
        await shot("loadtest", () => desktop.keys("alt+8"));
      },
    ],
    [
      "window small views: stop",
      async () => {
        await desktop?.close();
        origin?.close();
        for (const dir of [dataDir, work]) if (dir) rmSync(dir, { recursive: true, force: true });
        if (!ready()) return "skip";
      },
    ],
  ];
}
