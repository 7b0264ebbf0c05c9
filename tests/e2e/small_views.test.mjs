// The webhook inspector, the flow studio and the load-test form at the smallest window
// (1024 × 640) in Chromium against `corvanite --serve`: a hit's tabs on one line with its
// sender's badge in the list and the detail, a canvas with room to work beside a titled
// Condition that shows its expression, the load-test URL's underscores, the runner's
// setup with whole request names, a new schedule's editor without a scroll, a mock
// route's whole path, and the status bar's words for the engine.

import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { assert, assertEqual, callInPage, freePort, launchBrowser, nextFrames, pollUntil, startHeadless, waitForEngine } from "./harness.mjs";
import { SMALLEST_WINDOW } from "./shell.test.mjs";

const run = promisify(execFile);

export function smallViewTests() {
  let server;
  let browser;
  let page;
  const call = async (cmd, args = {}) => {
    const reply = await callInPage(page, cmd, args);
    assertEqual(reply.status, "ok", `${cmd}: ${JSON.stringify(reply)}`);
    return reply.data;
  };
  const inWindow = async (locator, what) => {
    const box = await locator.boundingBox();
    const { width, height } = SMALLEST_WINDOW;
    assert(box && box.x >= 0 && box.y >= 0 && box.x + box.width <= width + 0.5 && box.y + box.height <= height + 0.5, `${what} inside the window: ${JSON.stringify(box)}`);
    return box;
  };

  return [
    [
      "small views: start the server and a browser at 1024 × 640",
      async () => {
        server = await startHeadless();
        browser = await launchBrowser({ viewport: SMALLEST_WINDOW });
        page = await browser.context.newPage();
        await page.goto(server.url);
        await waitForEngine(page);
        // The status bar names the engine in plain words, not by its libraries.
        const { engine_runtime: runtime } = await call("get_engine_health");
        assertEqual(runtime, "Native async engine + built-in HTTP client", "the engine's runtime text");
        await page.locator(`footer [title="${runtime}"]`).first().waitFor();
      },
    ],
    [
      "small views: a Stripe hit carries its sender's badge in the list and the detail, whose tabs stay on one line",
      async () => {
        await call("webhook_update_settings", { port: await freePort(), listenAll: false });
        await call("webhook_create_inbox", { name: "Stripe Dev", slug: "stripe-dev", response: null });
        const { base_url: base } = await call("webhook_status");
        const post = (path, headers, body) =>
          run("curl", ["-s", "-o", "/dev/null", "--noproxy", "*", "-X", "POST", `${base}/wh/stripe-dev${path}`, "-H", "Content-Type: application/json", ...headers.flatMap((h) => ["-H", h]), "-d", body], { timeout: 10000 });
        await post("/events", ["Stripe-Signature: t=1,v1=abc"], JSON.stringify({ type: "invoice.paid", amount: 4900 }));
        await post("/push", ["X-GitHub-Event: push", "X-GitHub-Delivery: 1"], JSON.stringify({ ref: "refs/heads/main" }));
        // The page reads the inboxes made through the engine when it loads.
        await page.reload();
        await waitForEngine(page);
        await page.locator("body").press("Alt+6");
        await page.getByTestId("webhook-sidebar").getByTestId("inbox-row").filter({ hasText: "Stripe Dev" }).click();
        const rows = page.getByTestId("hit-row");
        await page.waitForFunction(() => document.querySelectorAll('[data-testid="hit-row"]').length === 2, null);
        assertEqual(await rows.getByTestId("hit-sender").allInnerTexts(), ["GitHub", "Stripe"], "the badges, newest first");
        await rows.filter({ hasText: "invoice.paid" }).click();
        const detail = page.getByTestId("hit-detail");
        await detail.getByTestId("hit-body-viewer").waitFor();
        // The newest hit's detail shows until the clicked one's has loaded.
        await detail.getByTestId("hit-sender").filter({ hasText: /^Stripe$/ }).waitFor();
        assertEqual(await detail.getByTestId("hit-sender").innerText(), "Stripe", "the detail's badge");
        const tops = [];
        for (const tab of ["payload", "headers", "query", "form", "raw", "response"]) tops.push(Math.round((await detail.getByTestId(`hit-tab-${tab}`).boundingBox()).y));
        assertEqual(new Set(tops).size, 1, `the tabs on one line (${tops})`);
        const [scroll, client] = await detail.getByRole("tablist").locator(":scope > div").first().evaluate((el) => [el.scrollWidth, el.clientWidth]);
        assert(scroll <= client, `every tab in view without scrolling (${scroll} > ${client})`);
        await inWindow(detail.getByRole("button", { name: "Replay" }), "Replay");
        await inWindow(detail.getByRole("button", { name: "More actions" }), "More actions");
        await detail.getByTestId("hit-tab-response").click();
        await inWindow(detail.getByTestId("hit-tab-response"), "the Response tab, scrolled into view");
      },
    ],
    [
      "small views: the flow canvas keeps room beside the palette and the inspector; a titled Condition shows where it routes; a saved GraphQL request has its own glyph",
      async () => {
        const [collection] = await call("list_collections");
        const template = collection.requests[0];
        const query = { ...template, id: "", name: "Viewer query", method: "POST", protocol: "graphql", body_mode: "graphql", body: "{ viewer { id } }", url: "corvanite://debug/fast-ok", params: [], collection_id: collection.id };
        const listed = await call("save_collection_request", { collectionId: collection.id, requestId: null, tab: query, folderPath: null });
        const saved = listed.requests.find((r) => r.name === "Viewer query");
        const made = await call("flow_create", { name: "Small window" });
        const start = made.nodes[0];
        const at = (id, key, label, x, y, config) => ({ id, key, label, x: start.x + x, y: start.y + y, config });
        await call("flow_save", {
          flow: {
            ...made,
            nodes: [
              start,
              at("check", "node1", "Check status", 280, 0, { kind: "condition", expression: "$.status == 200" }),
              at("wait", "node2", "", 560, 0, { kind: "delay", ms: 100 }),
              at("gql", "node3", "", 0, 160, { kind: "http", request_id: saved.id }),
              at("rest", "node4", "Plain", 280, 160, { kind: "http", method: "GET", url: "corvanite://debug/fast-ok" }),
            ],
            edges: [
              { id: "e1", source: start.id, source_port: "out", target: "check" },
              { id: "e2", source: "check", source_port: "true", target: "wait" },
            ],
          },
        });
        // The page reads the collections when it loads.
        await page.reload();
        await waitForEngine(page);
        await page.locator("body").press("Alt+4");
        await page.getByRole("complementary", { name: "Flows" }).getByTestId("flow-card").filter({ hasText: "Small window" }).click();
        const canvas = page.getByTestId("flow-canvas");
        await canvas.waitFor();
        await nextFrames(page);
        const box = await canvas.boundingBox();
        assert(box.width >= 300 && box.height >= 300, `the canvas has ${box.width} × ${box.height} px`);
        await inWindow(page.getByTestId("flow-inspector"), "the inspector");
        const summary = page.locator('[data-testid="flow-node"][data-kind="condition"]').getByTestId("flow-node-summary");
        assertEqual(await summary.innerText(), "true → Delay 100 ms", "the Condition's summary");
        const glyphOf = (id) => page.locator(`[data-testid="flow-node"][data-node-id="${id}"] svg`).first().getAttribute("class");
        assert((await glyphOf("gql")).includes("lucide-braces"), `the GraphQL node's glyph: ${await glyphOf("gql")}`);
        assert((await glyphOf("rest")).includes("lucide-globe"), `the HTTP node's glyph: ${await glyphOf("rest")}`);
        // The palette keeps its glyphs, each named for the pointer and the screen reader.
        assertEqual(await page.getByTestId("flow-palette").getByRole("button", { name: "Condition" }).count(), 1, "the Condition item");
      },
    ],
    [
      "small views: the load-test URL field draws the underscores of __debug",
      async () => {
        await page.locator("body").press("Alt+8");
        const url = page.getByRole("textbox", { name: "Target URL" });
        await url.waitFor();
        const typed = await url.inputValue();
        assert(typed.includes("/__debug/"), `the pre-filled URL: ${typed}`);
        const shot = async (text) => {
          await url.fill(text);
          await nextFrames(page);
          return url.screenshot();
        };
        const underscores = await shot("http://127.0.0.1:45123/__debug/fast-ok");
        const blanks = await shot("http://127.0.0.1:45123/  debug/fast-ok");
        assert(!underscores.equals(blanks), "the underscores are drawn, unlike two blanks");
        await url.fill(typed);
      },
    ],
    [
      "small views: the runner's setup shows whole request names; a new schedule's editor fits without scrolling, and a stored one's run history does not widen the view",
      async () => {
        const [collection] = await call("list_collections");
        const name = collection.name;
        await page.locator("body").press("Alt+1");
        const row = page.getByTestId("tree-row").filter({ has: page.getByRole("treeitem", { name, exact: true }) });
        await row.hover();
        await row.getByRole("button", { name: `More actions for ${name}` }).click();
        await page.getByRole("menu", { name: `More actions for ${name}` }).getByRole("menuitem", { name: /^Run collection…/ }).click();
        const setup = page.getByTestId("runner-setup");
        await setup.waitFor();
        await nextFrames(page);
        // The run order takes the view's width here; its rows keep their names whole.
        const cut = await setup.evaluate((el) =>
          [...el.querySelectorAll(".truncate")].filter((t) => t.offsetWidth > 0 && t.scrollWidth > t.clientWidth + 1).map((t) => t.textContent),
        );
        assertEqual(cut, [], "names cut short in the runner's setup");
        await page.getByRole("tab", { name: "Schedules (Cron) (Alt+9)" }).click();
        await page.getByRole("button", { name: "New Schedule" }).first().click();
        await page.getByTestId("schedule-editor").waitFor();
        await page.getByTestId("schedule-next-run").nth(4).waitFor();
        await nextFrames(page);
        const dashboard = await page.getByTestId("schedules-dashboard").evaluate((el) => ({ scroll: el.scrollHeight, shown: el.clientHeight }));
        assert(dashboard.scroll <= dashboard.shown, `the editor fits: ${JSON.stringify(dashboard)}`);
        await page.getByRole("button", { name: "← All schedules" }).click();
        // A stored schedule with a run: its history sits below the editor without widening the view.
        const schedule = await call("schedule_save", {
          schedule: { id: "", name: "Small check", cron: "0 9 1 1 *", target: { kind: "collection", collection_id: collection.id, folder_path: null }, environment_id: null, enabled: true, latency_threshold_ms: 500, notify_on_failure: false },
        });
        await call("schedule_run_now", { scheduleId: schedule.id });
        await page.getByTestId("schedule-row").filter({ hasText: "Small check" }).click();
        await page.getByTestId("schedule-run-row").first().waitFor();
        await nextFrames(page);
        const wide = await page.getByTestId("schedules-dashboard").evaluate((el) => ({ scroll: el.scrollWidth, shown: el.clientWidth }));
        assert(wide.scroll <= wide.shown, `no sideways scroll: ${JSON.stringify(wide)}`);
        await call("schedule_delete", { scheduleId: schedule.id });
      },
    ],
    [
      "small views: a mock route's path field shows the whole path beside the route list",
      async () => {
        const path = "/orders/:orderId/items";
        const route = {
          id: "", name: "", enabled: true, method: "DELETE", path,
          responses: [{ id: "", name: "", status: 200, headers: [], body: '{"ok": true}', delay_ms: 0 }],
          rules: [], default_response_id: "", script: "", origin: "manual", origin_label: "", origin_id: null, hits: 0,
        };
        await call("mock_create_server", { draft: { name: "Small shop", port: null, delay_ms: 0, source: { kind: "blank", routes: [route] }, start: false } });
        // The page reads the mock servers when it loads.
        await page.reload();
        await waitForEngine(page);
        await page.locator("body").press("Alt+7");
        await page.getByTestId("mock-route-row").filter({ hasText: path }).click();
        const field = page.getByTestId("mock-route-path-input");
        await field.waitFor();
        await nextFrames(page);
        assertEqual(await field.inputValue(), path, "the path in its field");
        const [scroll, client] = await field.evaluate((el) => [el.scrollWidth, el.clientWidth]);
        assert(scroll <= client, `the whole path in view (${scroll} > ${client} px)`);
        await inWindow(field, "the path field");
        await inWindow(page.getByTestId("mock-route-save"), "Save");
        await inWindow(page.getByTestId("mock-route-close"), "Close");
      },
    ],
    [
      "small views: a response's sub-tabs past the pane's edge are offered in a menu that brings each into view, at 1024 × 640 and 1400 × 900",
      async () => {
        await page.locator("body").press("Alt+1");
        const url = page.getByTestId("request-url");
        await url.click();
        await page.keyboard.press("Control+A");
        await page.keyboard.insertText(`http://127.0.0.1:${server.testServerPort}/__debug/fast-ok`);
        await page.keyboard.press("Control+Enter");
        await page.getByTestId("status-pill").waitFor();
        const strip = page.getByRole("region", { name: "Response" }).getByRole("tablist");
        for (const size of [SMALLEST_WINDOW, { width: 1400, height: 900 }]) {
          await page.setViewportSize(size);
          await nextFrames(page);
          const menu = page.getByTestId("response-tabs-menu");
          const [scroll, client] = await strip.evaluate((el) => [el.scrollWidth, el.clientWidth]);
          assertEqual(await menu.isVisible(), scroll > client + 1, `the menu at ${size.width} × ${size.height} (${scroll} / ${client} px)`);
          if (scroll <= client + 1) continue;
          const box = await strip.boundingBox();
          assert(box.x + box.width <= size.width, `the strip inside the window at ${size.width}: ${JSON.stringify(box)}`);
          for (const [label, id] of [["Timeline", "timeline"], ["Body", "body"]]) {
            await menu.click();
            await page.getByRole("menuitemcheckbox", { name: new RegExp(`^${label}`) }).or(page.getByRole("menuitem", { name: new RegExp(`^${label}`) })).first().click();
            const tab = page.getByTestId(`response-tab-${id}`);
            await page.waitForFunction((el) => el.getAttribute("aria-selected") === "true", await tab.elementHandle());
            // The picked tab is scrolled into the strip's view.
            const inView = await pollUntil(async () => {
              const t = await tab.boundingBox();
              const b = await strip.boundingBox();
              return t.x >= b.x - 0.5 && t.x + t.width <= b.x + b.width + 0.5;
            });
            assert(inView, `the ${label} tab in the strip's view at ${size.width} × ${size.height}`);
          }
        }
        await page.setViewportSize(SMALLEST_WINDOW);
      },
    ],
    [
      "small views: stop",
      async () => {
        await browser?.close();
        await server?.stop();
      },
    ],
  ];
}
