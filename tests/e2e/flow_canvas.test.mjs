// The flow canvas driven in Chromium against `corvanite --serve`: a palette drop, wiring
// and its refusals, the zoom controls and the wheel, fit to view, selection keys (and keys
// typed into the inspector), a drag saved only after release and kept over a reload, and
// a run drawn on the nodes and wires: a countdown, fired and cut wires, pulses.

import { asked, assert, assertEqual, callInPage, countAnswers, launchBrowser, pollUntil, startHeadless, waitForAllAnswered, waitForEngine } from "./harness.mjs";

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
        // Room for the palette, the canvas and the inspector side by side.
        await page.setViewportSize({ width: 1600, height: 940 });
        await page.goto(server.url);
        await waitForEngine(page);
        await page.getByRole("tab", { name: "Flows (Alt+4)" }).click();
        await page.getByRole("complementary", { name: "Flows" }).getByRole("button", { name: "New Visual Flow" }).click();
        await node("Start").waitFor();
      },
    ],
    [
      "flow canvas: at 1024×640 the hint of a flow with its Start node alone leaves the node uncovered",
      async () => {
        await page.setViewportSize({ width: 1024, height: 640 });
        try {
          const hint = page.getByTestId("flow-canvas-hint");
          await hint.waitFor();
          const [h, n, c] = [await hint.boundingBox(), await node("Start").boundingBox(), await canvas().boundingBox()];
          const apart = h.x + h.width <= n.x || n.x + n.width <= h.x || h.y + h.height <= n.y || n.y + n.height <= h.y;
          assert(apart, `the hint ${JSON.stringify(h)} covers the Start node ${JSON.stringify(n)}`);
          assert(h.y >= c.y && h.y + h.height <= c.y + c.height, `the hint ${JSON.stringify(h)} inside the canvas ${JSON.stringify(c)}`);
        } finally {
          await page.setViewportSize({ width: 1600, height: 940 });
        }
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
        const saved = await pollUntil(async () => (await openFlowDoc()).nodes.length === 2);
        assert(saved, "the new node was saved");
        const doc = await openFlowDoc();
        const added = doc.nodes.find((n) => n.config.kind === "http");
        assertEqual([added.key, added.x, added.y], ["node1", Math.round(500 / zoom - 112), Math.round(200 / zoom - 20)], "the new node's key and place");
        await wire("Start", "HTTP Request");
        assert(await pollUntil(async () => (await openFlowDoc()).edges.length === 1), "the wire was saved");
        await wire("HTTP Request", "Start");
        await toast("Cannot connect").getByText("Nothing can be wired into the Start node.", { exact: true }).waitFor();
        // A Delay after the request, then a wire back to the request makes a loop.
        await page.getByTestId("flow-palette-item").filter({ hasText: "Delay" }).dragTo(canvas(), { targetPosition: { x: 500, y: 420 } });
        await node("Delay 500 ms").waitFor();
        await wire("HTTP Request", "Delay 500 ms");
        await wire("Delay 500 ms", "HTTP Request");
        await toast("Cannot connect").getByText("That wire would make a loop. Use a For Each node to repeat steps.", { exact: true }).waitFor();
        await wire("Delay 500 ms", "Delay 500 ms");
        assert(await pollUntil(async () => (await openFlowDoc()).edges.length === 2), "two wires stored");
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
      "flow canvas: fit to view frames every node; keys typed into the inspector leave the node alone",
      async () => {
        await page.getByRole("button", { name: "Fit to view" }).click();
        const c = await canvas().boundingBox();
        const boxes = await page.getByTestId("flow-node").evaluateAll((els) => els.map((e) => e.getBoundingClientRect().toJSON()));
        for (const b of boxes) assert(b.left >= c.x && b.top >= c.y && b.right <= c.x + c.width && b.bottom <= c.y + c.height, `node ${JSON.stringify(b)} inside ${JSON.stringify(c)}`);
        const zoom = Number((await page.getByTestId("flow-zoom").innerText()).replace("%", ""));
        assert(zoom <= 120 && zoom >= 25, `fit zoom ${zoom}`);
        const delay = await box(node("Delay 500 ms").first());
        await page.mouse.click(delay.x, delay.y);
        const title = page.getByTestId("flow-node-panel").getByRole("textbox", { name: "Title" });
        await title.click();
        await page.keyboard.type("Wait");
        for (const key of ["Backspace", "Delete", "Backspace", "Escape"]) await page.keyboard.press(key);
        await node("Wa").waitFor();
        assertEqual(await page.getByTestId("flow-node").count(), 4, "typing in the inspector deleted no node");
        await title.fill("");
      },
    ],
    [
      "flow canvas: a moved node is saved after release, not during the drag, and keeps its place over a reload",
      async () => {
        await page.keyboard.press("Escape");
        await countAnswers(page);
        // The title's edit is saved first, so that no save is due during the drag.
        await page.getByTestId("flow-save-state").getByText(" · Saved", { exact: true }).waitFor();
        const before = await asked(page, "flow_save");
        const http = await box(node("HTTP Request"));
        await page.mouse.move(http.x, http.y);
        await page.mouse.down();
        await page.mouse.move(http.x + 60, http.y + 40, { steps: 30 });
        await page.mouse.move(http.x + 90, http.y + 70, { steps: 30 });
        assertEqual(await asked(page, "flow_save"), before, "no save while dragging");
        await page.mouse.up();
        await waitForAllAnswered(page, "flow_save", before);
        const placed = await node("HTTP Request").getAttribute("style");
        const doc = await openFlowDoc();
        const moved = doc.nodes.find((n) => n.config.kind === "http");
        await page.reload();
        await waitForEngine(page);
        await page.getByRole("tab", { name: "Flows (Alt+4)" }).click();
        await page.getByRole("complementary", { name: "Flows" }).getByTestId("flow-card").first().click();
        await node("HTTP Request").waitFor();
        assertEqual(await node("HTTP Request").getAttribute("style"), placed, "the node's place after the reload");
        const again = (await openFlowDoc()).nodes.find((n) => n.id === moved.id);
        assertEqual([again.x, again.y], [moved.x, moved.y], "the stored place");
      },
    ],
    [
      "flow canvas: a run through a false Condition counts the Delay down, fires the false wire, cuts the true one and skips Get",
      async () => {
        const made = await call("flow_create", { name: "Branches" });
        const start = made.nodes[0];
        const nodeOf = (id, key, label, x, y, config) => ({ id, key, label, x: start.x + x, y: start.y + y, config });
        const flow = {
          ...made,
          nodes: [
            start,
            nodeOf("cond", "node1", "", 280, 0, { kind: "condition", expression: "1 == 2" }),
            nodeOf("get", "node2", "Get profile", 600, -120, { kind: "http", method: "GET", url: "corvanite://debug/fast-ok" }),
            nodeOf("wait", "node3", "", 600, 140, { kind: "delay", ms: 600 }),
          ],
          edges: [
            { id: "e-start", source: start.id, source_port: "out", target: "cond" },
            { id: "e-true", source: "cond", source_port: "true", target: "get" },
            { id: "e-false", source: "cond", source_port: "false", target: "wait" },
          ],
        };
        await call("flow_save", { flow });
        await page.getByRole("complementary", { name: "Flows" }).getByTestId("flow-card").filter({ hasText: "Branches" }).click();
        await node("Delay 600 ms").waitFor();
        await node("If 1 == 2").getByTestId("flow-node-summary").getByText("true → Get profile · false → Delay 600 ms", { exact: true }).waitFor();
        // Every dot drawn on the pulse canvas is counted for the wire it lies on.
        await page.evaluate(() => {
          window.__pulses = {};
          const wires = [...document.querySelectorAll('[data-testid="flow-wire"]')].map((g) => {
            const path = g.querySelectorAll("path")[1];
            const length = path.getTotalLength();
            const points = Array.from({ length: 201 }, (_, i) => path.getPointAtLength((length * i) / 200));
            return { id: g.getAttribute("data-edge-id"), points };
          });
          const ctx = document.querySelector('[data-testid="flow-pulses"]').getContext("2d");
          const arc = ctx.arc.bind(ctx);
          ctx.arc = (x, y, ...rest) => {
            for (const wire of wires)
              if (wire.points.some((p) => Math.hypot(p.x - x, p.y - y) < 3)) window.__pulses[wire.id] = (window.__pulses[wire.id] ?? 0) + 1;
            return arc(x, y, ...rest);
          };
        });
        // Idle cards show no badge (each card keeps one out of sight until its node runs).
        assertEqual(await page.locator('[data-testid="flow-node"] .flow-badge:visible').count(), 0, "no badge before the run");
        // The run shows itself on the elements the canvas already has: each card's badge, its
        // icons and its note line, each wire's paths.
        await page.evaluate(() => {
          window.__madeBefore = [...document.querySelectorAll('[data-testid="flow-node-badge"], [data-testid="flow-node-badge"] svg, [data-testid="flow-node-note"], [data-testid="flow-wire"] path')];
        });
        await page.getByTestId("flow-header").getByRole("button", { name: "Run Flow" }).click();
        await node("Delay 600 ms").getByTestId("flow-node-note").getByText(/^\d+ ms left$/).waitFor();
        await page.waitForSelector('[data-testid="flow-node"][data-node-id="wait"][data-state="success"] [data-testid="flow-node-badge"] svg:visible');
        await page.waitForSelector('[data-node-id="get"][data-state="skipped"]');
        assertEqual(await page.locator('[data-node-id="get"] [data-testid="flow-node-badge"]').innerText(), "skipped", "the skipped node's badge");
        // Each badge holds both icons; only the one of its card's state shows.
        const icons = (id) =>
          page.locator(`[data-node-id="${id}"] [data-testid="flow-node-badge"] svg`).evaluateAll((all) => all.filter((i) => i.getBoundingClientRect().width > 0).map((i) => i.getAttribute("class")));
        const shown = await icons("wait");
        assert(shown.length === 1 && shown[0].includes("lucide-check"), `the passed node's check mark alone shown: ${JSON.stringify(shown)}`);
        assertEqual(JSON.stringify(await icons("get")), "[]", "no icon on the skipped node's badge");
        const wire = (id) => page.locator(`[data-edge-id="${id}"]`);
        assertEqual(await wire("e-false").getAttribute("data-edge-state"), "fired", "the false wire fired");
        assertEqual(await wire("e-true").getAttribute("data-edge-state"), "cut", "the true wire was cut");
        // What is drawn of a wire's base path and its fired path: stroke, width, dashes, opacity.
        const drawn = async (id) =>
          wire(id).evaluate((g) =>
            [...g.querySelectorAll("path")].slice(1).map((p) => {
              const style = getComputedStyle(p);
              return [style.stroke, style.strokeWidth, style.strokeDasharray, style.opacity];
            }),
          );
        // The fired wire is drawn 2 px wide in its port's colour by its fired path alone, solid;
        // the cut wire by its base path dashed and dim, its fired path out of sight.
        const red = "rgb(239, 68, 68)";
        assertEqual(JSON.stringify((await drawn("e-false"))[1]), JSON.stringify([red, "2px", "none", "1"]), "the false wire drawn by its fired path");
        assertEqual((await drawn("e-false"))[0][3], "0", "the false wire's base path hidden");
        const cut = await drawn("e-true");
        assertEqual(JSON.stringify(cut[0].slice(1)), JSON.stringify(["1.75px", "3px, 5px", "0.35"]), "the true wire dashed and dim");
        assertEqual(cut[1][3], "0", "the cut wire's fired path hidden");
        const kept = await page.evaluate(() => {
          const now = new Set(document.querySelectorAll('[data-testid="flow-node-badge"], [data-testid="flow-node-badge"] svg, [data-testid="flow-node-note"], [data-testid="flow-wire"] path'));
          return { before: window.__madeBefore.length, kept: window.__madeBefore.filter((e) => e.isConnected && now.has(e)).length, now: now.size };
        });
        assert(kept.before > 0 && kept.kept === kept.before && kept.now === kept.before, `the run's elements are the canvas's own: ${JSON.stringify(kept)}`);
        // A selected wire shows the selection's look whatever its run state.
        await wire("e-false").locator("path").first().dispatchEvent("pointerdown");
        await page.waitForSelector('[data-edge-id="e-false"][data-selected]');
        const selected = await drawn("e-false");
        assertEqual(JSON.stringify([selected[0][1], selected[0][2], selected[0][3], selected[1][3]]), JSON.stringify(["2.5px", "none", "1", "0"]), "the selected fired wire");
        await page.keyboard.press("Escape");
        const pulses = await page.evaluate(() => window.__pulses);
        assert(pulses["e-start"] >= 1 && pulses["e-false"] >= 1 && !pulses["e-true"], `dots per wire ${JSON.stringify(pulses)}`);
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
