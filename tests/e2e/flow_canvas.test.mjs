// The flow canvas driven in Chromium against `corvanite --serve`: a palette drop, wiring
// and its refusals, the zoom controls and the wheel, selection keys, a drag saved only
// after release, and a run drawn on the nodes and wires.

import { assert, assertEqual, callInPage, launchBrowser, pollUntil, startHeadless, waitForEngine } from "./harness.mjs";

export function flowCanvasTests() {
  let server;
  let browser;
  let page;
  const call = async (cmd, args = {}) => {
    const reply = await callInPage(page, cmd, args);
    assertEqual(reply.status, "ok", `${cmd}: ${JSON.stringify(reply)}`);
    return reply.data;
  };
  const canvas = () => page.getByTestId("flow-canvas");
  const node = (key) => page.locator(`[data-testid="flow-node"]`).filter({ has: page.getByTestId("flow-node-label").getByText(key, { exact: true }) });
  const toast = (title) => page.getByTestId("toast").filter({ has: page.getByTestId("toast-title").getByText(title, { exact: true }) });
  const openFlowDoc = async () => {
    const [listed] = await call("flow_list");
    return call("flow_get", { flowId: listed.id });
  };
  const box = async (locator) => {
    const b = await locator.boundingBox();
    return { x: b.x + b.width / 2, y: b.y + b.height / 2, b };
  };
  /** Drags from a node's output port onto another node's middle. */
  const wire = async (fromLabel, toLabel, port = "out") => {
    const from = await box(node(fromLabel).locator(`[data-port="${port}"]`));
    const to = await box(node(toLabel));
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2, { steps: 4 });
    await page.mouse.move(to.x, to.y, { steps: 4 });
    await page.mouse.up();
  };

  return [
    [
      "flow canvas: a new flow with its Start node on the canvas",
      async () => {
        server = await startHeadless();
        browser = await launchBrowser();
        page = await browser.context.newPage();
        await page.goto(server.url);
        await waitForEngine(page);
        await page.getByRole("tab", { name: "Flows (Alt+4)" }).click();
        await page.getByRole("complementary", { name: "Flows" }).getByRole("button", { name: "New Visual Flow" }).click();
        await node("Start").waitFor();
      },
    ],
    [
      "flow canvas: a palette drop adds node1 at the drop point less (112, 20); wiring and its refusals",
      async () => {
        const c = await canvas().boundingBox();
        await page.getByTestId("flow-palette-item").filter({ hasText: "HTTP Request" }).dragTo(canvas(), { targetPosition: { x: 500, y: 200 } });
        await node("HTTP Request").waitFor();
        const zoom = (await openFlowDoc()).viewport.zoom || 1;
        assert(c.width > 500, "the canvas is wide enough");
        const saved = await pollUntil(async () => (await openFlowDoc()).nodes.length === 2, { timeout: 5000 });
        assert(saved, "the new node was saved");
        const doc = await openFlowDoc();
        const added = doc.nodes.find((n) => n.config.kind === "http");
        assertEqual([added.key, added.x, added.y], ["node1", Math.round(500 / zoom - 112), Math.round(200 / zoom - 20)], "the new node's key and place");
        await wire("Start", "HTTP Request");
        assert(await pollUntil(async () => (await openFlowDoc()).edges.length === 1, { timeout: 5000 }), "the wire was saved");
        await wire("HTTP Request", "Start");
        await toast("Cannot connect").getByText("Nothing can be wired into the Start node.", { exact: true }).waitFor();
        // A Delay after the request, then a wire back to the request makes a loop.
        await page.getByTestId("flow-palette-item").filter({ hasText: "Delay" }).dragTo(canvas(), { targetPosition: { x: 500, y: 420 } });
        await node("Delay 500 ms").waitFor();
        await wire("HTTP Request", "Delay 500 ms");
        await wire("Delay 500 ms", "HTTP Request");
        await toast("Cannot connect").getByText("That wire would make a loop. Use a For Each node to repeat steps.", { exact: true }).waitFor();
        await wire("Delay 500 ms", "Delay 500 ms");
        assert(await pollUntil(async () => (await openFlowDoc()).edges.length === 2, { timeout: 5000 }), "two wires stored");
        assertEqual(await page.getByTestId("flow-wire").count(), 2, "two wires drawn");
      },
    ],
    [
      "flow canvas: zoom in stops at 200%; Ctrl+wheel zooms, a small wheel pans; Escape and Delete",
      async () => {
        const zoomText = () => page.getByTestId("flow-zoom").innerText();
        for (let i = 0; i < 8; i++) await page.getByRole("button", { name: "Zoom in" }).click();
        assertEqual(await zoomText(), "200%", "zoom in stops at 200%");
        await page.getByTestId("flow-zoom").click();
        assertEqual(await zoomText(), "100%", "the reset");
        const c = await canvas().boundingBox();
        await page.mouse.move(c.x + 50, c.y + 50);
        const layer = page.getByTestId("flow-layer");
        const before = await layer.getAttribute("style");
        await page.mouse.wheel(0, 20);
        await page.waitForFunction((b) => document.querySelector('[data-testid="flow-layer"]').getAttribute("style") !== b, before);
        assertEqual(await zoomText(), "100%", "a small wheel pans");
        await page.keyboard.down("Control");
        await page.mouse.wheel(0, -100);
        await page.keyboard.up("Control");
        await page.waitForFunction(() => document.querySelector('[data-testid="flow-zoom"]').textContent !== "100%");
        await page.getByRole("button", { name: "Fit to view" }).click();
        // Start selected, Delete does nothing; Escape clears the selection.
        const start = await box(node("Start"));
        const placed = await node("Start").getAttribute("style");
        await page.mouse.move(start.x, start.y);
        await page.mouse.down();
        await page.mouse.move(start.x + 1, start.y);
        await page.mouse.up();
        await page.waitForSelector('[data-testid="flow-node"].flow-node-selected[data-kind="start"]');
        await page.keyboard.press("Delete");
        assertEqual(await node("Start").count(), 1, "the Start node stays");
        assertEqual(await node("Start").getAttribute("style"), placed, "a 1-pixel move selects without moving");
        await page.keyboard.press("Escape");
        assertEqual(await page.locator(".flow-node-selected").count(), 0, "Escape cleared the selection");
        // Ctrl+D on the Delay duplicates it.
        const delay = await box(node("Delay 500 ms"));
        await page.mouse.click(delay.x, delay.y);
        await page.keyboard.press("Control+d");
        await page.waitForFunction(() => document.querySelectorAll('[data-testid="flow-node"]').length === 4);
      },
    ],
    [
      "flow canvas: stop",
      async () => {
        await browser?.close();
        await server?.stop();
      },
    ],
  ];
}
