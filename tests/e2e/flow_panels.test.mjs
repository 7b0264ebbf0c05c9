// The flow studio's panels driven in Chromium against `corvanite --serve` and its test
// server: a flow configured through the inspector's forms only, validated and run, its
// node output copied; a flow that cannot run; the body editor by method; a For Each's
// iteration chips; the Runs tab and an older run; a saved request linked, copied into
// the node and added from the Saved Request menu.

import { rmSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual, callInPage, launchBrowser, outputDir, startHeadless, tempDir, waitForEngine, pollUntil } from "./harness.mjs";

export function flowPanelTests() {
  let server;
  let browser;
  let page;
  let work;
  const call = async (cmd, args = {}) => {
    const reply = await callInPage(page, cmd, args);
    assertEqual(reply.status, "ok", `${cmd}: ${JSON.stringify(reply)}`);
    return reply.data;
  };
  const canvas = () => page.getByTestId("flow-canvas");
  const runButton = () => page.getByTestId("flow-header").getByRole("button", { name: "Run Flow" });
  const inspector = () => page.getByTestId("flow-inspector");
  const status = () => page.getByTestId("flow-status");
  const node = (label) => page.getByTestId("flow-node").filter({ has: page.getByTestId("flow-node-label").getByText(label, { exact: true }) });
  const toast = (title) => page.getByTestId("toast").filter({ has: page.getByTestId("toast-title").getByText(title, { exact: true }) });
  const drop = (title, x, y) => page.getByTestId("flow-palette-item").filter({ hasText: title }).dragTo(canvas(), { targetPosition: { x, y } });
  const centre = async (locator) => {
    const b = await locator.boundingBox();
    return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
  };
  const select = async (label) => {
    const c = await centre(node(label).getByTestId("flow-node-label"));
    await page.mouse.click(c.x, c.y);
    await inspector().getByTestId("flow-node-panel").waitFor();
  };
  const wire = async (fromLabel, toLabel, port = "out") => {
    const from = await centre(node(fromLabel).locator(`[data-port="${port}"]`));
    const to = await centre(node(toLabel));
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2, { steps: 4 });
    await page.mouse.move(to.x, to.y, { steps: 4 });
    await page.mouse.up();
  };
  const dismissToasts = () => page.evaluate(() => document.querySelectorAll('[data-testid="toast"] button[aria-label="Dismiss notification"]').forEach((b) => b.click()));
  const openFlow = async (name) => {
    await page.getByRole("complementary", { name: "Flows" }).getByTestId("flow-card").filter({ hasText: name }).click();
    await page.getByTestId("flow-studio-title").getByText(`Visual Flow Builder · ${name}`, { exact: true }).waitFor();
  };

  return [
    [
      "flow panels: a new flow reads \"Not run yet · 1 node\"",
      async () => {
        server = await startHeadless();
        browser = await launchBrowser();
        page = await browser.context.newPage();
        await page.setViewportSize({ width: 1600, height: 940 });
        await browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: server.origin });
        await page.goto(server.url);
        await waitForEngine(page);
        await page.getByRole("tab", { name: "Flows (Alt+4)" }).click();
        await page.getByRole("complementary", { name: "Flows" }).getByRole("button", { name: "New Visual Flow" }).click();
        await status().getByText("Not run yet · 1 node", { exact: true }).waitFor();
        await page.getByTestId("flow-inspector-heading").getByText("Flow", { exact: true }).waitFor();
      },
    ],
    [
      "flow panels: a flow built through the forms validates, runs and shows each node's output",
      async () => {
        await drop("HTTP Request", 420, 120);
        const panel = inspector().getByTestId("flow-node-panel");
        await panel.getByRole("textbox", { name: "URL" }).fill("corvanite://debug/fast-ok");
        await drop("Condition", 420, 330);
        await panel.getByRole("textbox", { name: "Expression" }).fill("");
        await panel.getByRole("button", { name: "$.status == 200", exact: true }).click();
        assertEqual(await panel.getByRole("textbox", { name: "Expression" }).inputValue(), "$.status == 200", "the example chip");
        await drop("Set Variables", 720, 330);
        await panel.getByRole("textbox", { name: "Variable value" }).fill("$.body.ok");
        await wire("Start", "HTTP Request");
        await wire("HTTP Request", "If $.status == 200");
        await wire("If $.status == 200", "Set Variables", "true");
        await page.getByTestId("flow-header").getByRole("button", { name: "Validate" }).click();
        await toast("No problems found").getByText("Every node is configured and wired; the flow is ready to run.", { exact: true }).waitFor();
        await runButton().click();
        await status().getByText(/^Last run passed in .+ · 4 of 4 nodes ran$/).waitFor();
        await page.getByTestId("flow-save-state").getByText(" · Saved", { exact: true }).waitFor();
        await select("HTTP Request");
        const section = panel.getByTestId("flow-last-run");
        assertEqual(await section.getByTestId("flow-last-run-state").innerText(), "SUCCESS", "the state chip");
        const output = section.getByTestId("flow-node-output");
        await output.getByText('"ok": true').first().waitFor();
        await section.getByRole("button", { name: "Copy", exact: true }).click();
        // The copy lands a moment after the click.
        let copied = "";
        await pollUntil(async () => (copied = await page.evaluate(() => navigator.clipboard.readText())).includes('"ok": true'));
        assert(copied.includes('"status": 200') && copied.includes('"ok": true'), `the copied output ${copied.slice(0, 200)}`);
        await page.keyboard.press("Escape");
        await page.mouse.click((await canvas().boundingBox()).x + 20, (await canvas().boundingBox()).y + 20);
        const variables = inspector().getByTestId("flow-variables");
        await variables.getByTestId("flow-variable-row").filter({ hasText: "token" }).getByText("true", { exact: true }).waitFor();
      },
    ],
    [
      "flow panels: the key field's checks; a reserved key is a problem to fix, and the flow cannot run",
      async () => {
        await dismissToasts();
        await select("If $.status == 200");
        const panel = inspector().getByTestId("flow-node-panel");
        const key = panel.getByRole("textbox", { name: "Key" });
        for (const [text, message] of [
          ["2x", "Letters, digits and _ only; not starting with a digit."],
          ["node1", "Another node uses this key."],
        ]) {
          await key.fill(text);
          await panel.getByTestId("flow-key-error").getByText(message, { exact: true }).waitFor();
          await panel.getByText("Other nodes read this node's output as {{node2.…}}").waitFor();
        }
        const doc = await call("flow_get", { flowId: (await call("flow_list"))[0].id });
        assertEqual(doc.nodes.find((n) => n.config.kind === "condition").key, "node2", "the stored key after refused ones");
        // The engine refuses reserved names that the form lets through.
        await key.fill("vars");
        await panel.getByText("Other nodes read this node's output as {{vars.…}}").waitFor();
        await page.mouse.click((await canvas().boundingBox()).x + 20, (await canvas().boundingBox()).y + 20);
        await page.getByTestId("flow-inspector-heading").getByText("Flow", { exact: true }).waitFor();
        await page.getByTestId("flow-header").getByRole("button", { name: "Validate" }).click();
        await toast("1 problem to fix").getByText("'vars' is a reserved name; pick another node key.", { exact: true }).waitFor();
        await page.getByTestId("flow-inspector-heading").getByText("Condition", { exact: true }).waitFor();
        await page.locator('[data-testid="flow-node"].flow-node-selected[data-kind="condition"]').waitFor();
        await runButton().click();
        await toast("The flow cannot run").waitFor();
        await status().getByText("Could not run: fix the problems shown on the nodes", { exact: true }).waitFor();
        await key.fill("node2");
        await page.getByTestId("flow-issue-pill").waitFor({ state: "detached" });
      },
    ],
    [
      "flow panels: GET hides the body editor and keeps its text; the inline request opens as a tab",
      async () => {
        await select("HTTP Request");
        const panel = inspector().getByTestId("flow-node-panel");
        const method = panel.getByRole("combobox", { name: "Method" });
        await method.selectOption("POST");
        const body = panel.getByTestId("flow-request-body").locator(".cm-content");
        await body.click();
        await page.keyboard.type('{"user": "ann"');
        await panel.getByTestId("flow-request-body").getByText('"ann"').waitFor();
        await method.selectOption("GET");
        assertEqual(await panel.getByTestId("flow-request-body").count(), 0, "no body editor for GET");
        await method.selectOption("POST");
        await panel.getByTestId("flow-request-body").getByText('"ann"').waitFor();
        await panel.getByRole("textbox", { name: "Title" }).fill("Login call");
        await panel.getByRole("button", { name: "Open in a request tab" }).click();
        await page.getByRole("tab", { name: /Login call/ }).first().waitFor();
        await openFlow("Flow 1");
      },
    ],
    [
      "flow panels: a For Each over three items shows chips #1 to #3 on its body node; #2 shows that item",
      async () => {
        const made = await call("flow_create", { name: "Three items" });
        const start = made.nodes[0];
        const at = (id, key, x, y, config) => ({ id, key, label: "", x: start.x + x, y: start.y + y, config });
        await call("flow_save", {
          flow: {
            ...made,
            nodes: [start, at("loop", "node1", 260, 0, { kind: "loop", items: "[10, 20, 30]" }), at("pick", "node2", 260, 180, { kind: "transform", assignments: [{ name: "picked", expression: "item", enabled: true }] })],
            edges: [
              { id: "e1", source: start.id, source_port: "out", target: "loop" },
              { id: "e2", source: "loop", source_port: "each", target: "pick" },
            ],
          },
        });
        await openFlow("Three items");
        await runButton().click();
        await status().getByText(/^Last run passed in /).waitFor();
        await select("Set Variables");
        const chips = inspector().getByTestId("flow-iterations");
        assertEqual(await chips.getByRole("button").allInnerTexts(), ["Last", "#1", "#2", "#3"], "the iteration chips");
        await chips.getByRole("button", { name: "#2", exact: true }).click();
        const shows = (text) => page.waitForFunction((t) => document.querySelector('[data-testid="flow-node-output"] .cm-content')?.textContent.replace(/\s+/g, "").includes(t), text);
        await shows('"picked":20');
        await chips.getByRole("button", { name: "Last", exact: true }).click();
        await shows('"picked":30');
      },
    ],
    [
      "flow panels: the Runs tab lists runs newest first; an older run is marked",
      async () => {
        await runButton().click();
        await page.getByRole("radio", { name: /^Runs\s*2$/ }).waitFor();
        await page.getByRole("radio", { name: /^Runs/ }).click();
        await page.getByTestId("flow-inspector-heading").getByText("Run history", { exact: true }).waitFor();
        const rows = inspector().getByTestId("flow-run-row");
        assertEqual(await rows.count(), 2, "two runs");
        for (const text of await rows.allInnerTexts()) assert(/success · .+ · manual/.test(text), `a run row: ${text}`);
        const history = await call("flow_runs", { flowId: (await call("flow_list")).find((f) => f.name === "Three items").id, limit: 30 });
        assertEqual(await rows.evaluateAll((els) => els.map((e) => e.getAttribute("data-run-id"))), history.map((r) => r.run_id), "newest first");
        await rows.nth(1).click();
        await status().getByText(/ · older run$/).waitFor();
        await rows.nth(0).click();
        await status().getByText(/nodes ran$/).waitFor();
      },
    ],
    [
      "flow panels: a linked saved request names a blank node; Copy into node copies it; the Saved Request menu adds one",
      async () => {
        work = tempDir("corvanite-e2e-flow-panels-");
        const template = (await call("list_collections"))[0]?.requests[0];
        assert(template, "a saved request to copy the shape of");
        const team = await call("create_collection", { name: "Team API", directoryPath: join(work, "team"), format: "yaml" });
        await call("save_collection_request", {
          collectionId: team.id,
          requestId: null,
          folderPath: null,
          tab: {
            ...template,
            id: "",
            collection_id: team.id,
            name: "Sign in",
            method: "POST",
            url: "corvanite://debug/fast-ok",
            params: [],
            headers: [{ id: "h-team", key: "X-Team", value: "blue", description: "", enabled: true }],
            body: '{"user": "ann", "pass": "x"}',
            body_mode: "raw",
            raw_language: "json",
            disabled_json_paths: ["/pass"],
            test_script: "",
            pre_request_script: "",
          },
        });
        await page.reload();
        await waitForEngine(page);
        await page.getByRole("tab", { name: "Flows (Alt+4)" }).click();
        await openFlow("Three items");
        await drop("HTTP Request", 520, 120);
        const panel = inspector().getByTestId("flow-node-panel");
        const request = panel.getByRole("combobox", { name: "Request" });
        const option = await request.locator("option", { hasText: "POST Sign in" }).getAttribute("value");
        await request.selectOption(option);
        assertEqual(await panel.getByRole("textbox", { name: "Title" }).inputValue(), "Sign in", "the blank title takes the request's name");
        await panel.getByTestId("flow-linked-request").getByText("From “Team API”", { exact: false }).waitFor();
        await node("Sign in").getByTestId("flow-node-summary").getByText("saved request · Sign in", { exact: true }).waitFor();
        await panel.getByRole("button", { name: "Copy into node" }).click();
        assertEqual(await request.inputValue(), "", "unlinked");
        assertEqual(await panel.getByRole("combobox", { name: "Method" }).inputValue(), "POST", "the method");
        assertEqual(await panel.getByRole("textbox", { name: "URL" }).inputValue(), "corvanite://debug/fast-ok", "the URL");
        assertEqual(await panel.getByRole("textbox", { name: "Header name" }).inputValue(), "X-Team", "the header");
        await panel.getByTestId("flow-request-body").getByText('"ann"').waitFor();
        await page.getByTestId("flow-save-state").getByText(" · Saved", { exact: true }).waitFor();
        const doc = await call("flow_get", { flowId: (await call("flow_list")).find((f) => f.name === "Three items").id });
        const copied = doc.nodes.find((n) => n.label === "Sign in").config;
        assertEqual([copied.request_id ?? null, copied.body, copied.disabled_body_paths], [null, '{"user": "ann", "pass": "x"}', ["/pass"]], "the stored copy");
        // The inline copy opens as a request tab with its raw body and its unticked key.
        await panel.getByRole("button", { name: "Open in a request tab" }).click();
        await page.getByRole("tab", { name: /Sign in/ }).first().waitFor();
        await page.getByTestId("section-body").click();
        assert(await page.getByRole("radio", { name: "raw" }).isChecked(), "the raw body mode");
        const toggle = (path) => page.locator(`.cm-json-toggle[data-path="${path}"]`);
        await toggle("/user").waitFor();
        assertEqual([await toggle("/user").isChecked(), await toggle("/pass").isChecked()], [true, false], "the body's ticks in the tab");
        await openFlow("Three items");
        // The menu, grouped by collection, adds a linked node named after the request.
        await page.getByTestId("flow-saved-request").click();
        const menu = page.getByRole("menu", { name: "Saved Request" });
        await menu.getByText("Team API", { exact: true }).waitFor();
        await menu.getByRole("menuitem", { name: /Sign in/ }).click();
        await page.getByTestId("flow-node-summary").getByText("saved request · Sign in", { exact: true }).waitFor();
        assertEqual(await node("Sign in").count(), 2, "a second Sign in node");
      },
    ],
    [
      "flow panels: the Start form's unit keeps the interval; a typed number is stored in the unit; a palette click adds at the centre",
      async () => {
        await select("Start");
        const panel = inspector().getByTestId("flow-node-panel");
        await panel.getByRole("radio", { name: "Scheduled" }).check();
        const every = panel.getByRole("spinbutton", { name: "Run every" });
        const unit = panel.getByRole("combobox", { name: "Unit" });
        const storedEvery = async () => {
          await page.getByTestId("flow-save-state").getByText(" · Saved", { exact: true }).waitFor();
          const doc = await call("flow_get", { flowId: (await call("flow_list")).find((f) => f.name === "Three items").id });
          return doc.nodes.find((n) => n.config.kind === "start").config.every_secs;
        };
        assertEqual([await every.inputValue(), await unit.inputValue()], ["5", "60"], "300 s shows as 5 minutes");
        await unit.selectOption("1");
        assertEqual(await every.inputValue(), "300", "in seconds");
        assertEqual(await storedEvery(), 300, "switching to seconds keeps 300 s");
        await unit.selectOption("3600");
        await every.fill("2");
        await every.press("Enter");
        await panel.getByText("Currently every 2 h.", { exact: true }).waitFor();
        assertEqual(await storedEvery(), 7200, "2 hours");
        await every.fill("");
        await every.press("Tab");
        assertEqual([await every.inputValue(), await storedEvery()], ["1", 3600], "no number stores one unit");
        await panel.getByRole("radio", { name: "Manual (Run Flow)" }).check();
        // A palette click places the node's top left at the canvas centre less (112, 40).
        const c = await canvas().boundingBox();
        const before = await page.getByTestId("flow-node").count();
        await page.getByTestId("flow-palette-item").filter({ hasText: "Delay" }).click();
        await page.waitForFunction((n) => document.querySelectorAll('[data-testid="flow-node"]').length === n + 1, before);
        const added = await page.locator('[data-testid="flow-node"].flow-node-selected').boundingBox();
        const zoom = Number((await page.getByTestId("flow-zoom").innerText()).replace("%", "")) / 100;
        const layer = await page.getByTestId("flow-layer").boundingBox();
        const centre = { x: (c.x + c.width / 2 - layer.x) / zoom, y: (c.y + c.height / 2 - layer.y) / zoom };
        const at = { x: (added.x - layer.x) / zoom, y: (added.y - layer.y) / zoom };
        assert(Math.abs(at.x - (centre.x - 112)) <= 2 && Math.abs(at.y - (centre.y - 40)) <= 2, `placed at ${JSON.stringify(at)}, centre ${JSON.stringify(centre)}`);
      },
    ],
    [
      "flow panels: beside the side panel at 1600 and 1280 px the palette shows Nodes, every kind's title, Saved Request and the hint in 150 px, and the inspector is 300 px",
      async () => {
        const palette = page.getByTestId("flow-palette");
        const hint = palette.getByText("Drag a node onto the canvas, then drag from its right-side dot onto another node.", { exact: true });
        for (const size of [{ width: 1600, height: 940 }, { width: 1280, height: 800 }]) {
          const what = `${size.width} × ${size.height}`;
          await page.setViewportSize(size);
          await page.getByRole("complementary", { name: "Flows" }).waitFor();
          assertEqual(await palette.getByText("Nodes", { exact: true }).isVisible(), true, `${what}: the Nodes label`);
          assertEqual(await palette.getByTestId("flow-palette-item").allInnerTexts(), ["HTTP Request", "Condition", "Delay", "Set Variables", "For Each"], `${what}: the items' titles`);
          assertEqual(await page.getByTestId("flow-saved-request").innerText(), "Saved Request", `${what}: the Saved Request button`);
          assertEqual(await hint.isVisible(), true, `${what}: the hint`);
          assertEqual(Math.round((await palette.boundingBox()).width), 150, `${what}: the palette's width`);
          assertEqual(Math.round((await inspector().boundingBox()).width), 300, `${what}: the inspector's width`);
        }
        await page.screenshot({ path: join(outputDir, "flow-panels-1280x800.png") });
        await page.setViewportSize({ width: 1600, height: 940 });
      },
    ],
    [
      "flow panels: stop",
      async () => {
        await browser?.close();
        await server?.stop();
        if (work) rmSync(work, { recursive: true, force: true });
      },
    ],
  ];
}
