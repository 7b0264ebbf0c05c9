// The Flows section driven in Chromium against `corvanite --serve`: creating, filtering,
// duplicating and deleting flows from the side panel, flows made by the engine's own
// callers appearing without a reload, the export and import dialogs (answered from a
// queue), and a run started outside the page shown on its card and run from the palette.

import { readFileSync, rmSync, writeFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { answerPluginCalls, assert, assertEqual, callInPage, launchBrowser, pollUntil, startHeadless, tempDir, waitForEngine } from "./harness.mjs";

/** A flow document whose Start node leads into one Delay node of `ms` milliseconds. */
export function withDelay(flow, ms) {
  const start = flow.nodes.find((n) => n.config.kind === "start");
  const delay = { id: "node-delay", key: "node1", label: "", x: start.x + 300, y: start.y, config: { kind: "delay", ms } };
  return { ...flow, nodes: [start, delay], edges: [{ id: "edge-start-delay", source: start.id, source_port: "out", target: delay.id }] };
}

export function flowTests() {
  let server;
  let browser;
  let page;
  let work;
  const call = async (cmd, args = {}) => {
    const reply = await callInPage(page, cmd, args);
    assertEqual(reply.status, "ok", `${cmd}: ${JSON.stringify(reply)}`);
    return reply.data;
  };
  const panel = () => page.getByRole("complementary", { name: "Flows" });
  const card = (name) => panel().getByTestId("flow-card").filter({ has: page.getByText(name, { exact: true }) });
  const toast = (title) => page.getByTestId("toast").filter({ has: page.getByTestId("toast-title").getByText(title, { exact: true }) });
  const answer = (value) => page.evaluate((v) => window.__dialogAnswers.push(v), value);
  const menu = async (name, item) => {
    await card(name).getByRole("button", { name: `${name} actions` }).click();
    await page.getByRole("menuitem", { name: item, exact: true }).click();
  };
  const confirm = async (title, text, button) => {
    const ask = page.getByRole("alertdialog", { name: title });
    await ask.waitFor();
    assertEqual(await ask.getByText(text, { exact: true }).count(), 1, `the question "${text}" in ${await ask.innerText()}`);
    await ask.getByRole("button", { name: button, exact: true }).click();
  };
  const openCard = () => panel().locator('[data-testid="flow-card"][aria-current="true"]');
  const studioTitle = () => page.getByTestId("flow-studio-title");

  return [
    [
      "flows: a served page with answered file dialogs, the empty Flows section",
      async () => {
        work = tempDir("corvanite-e2e-flows-");
        server = await startHeadless();
        browser = await launchBrowser();
        await browser.context.addInitScript(answerPluginCalls);
        page = await browser.context.newPage();
        await page.goto(server.url);
        await waitForEngine(page);
        await page.getByRole("tab", { name: "Flows (Alt+4)" }).click();
        await panel().getByText("No flows yet. Click + to build one.", { exact: true }).waitFor();
        await page.getByTestId("flow-studio-empty").getByText("Visual Flow Builder", { exact: true }).waitFor();
      },
    ],
    [
      "flows: New Visual Flow makes Flow 1 with a Start node, highlighted; the filter says when nothing matches",
      async () => {
        await panel().getByRole("button", { name: "New Visual Flow" }).click();
        await studioTitle().getByText("Visual Flow Builder · Flow 1", { exact: true }).waitFor();
        assertEqual(await openCard().innerText(), "Flow 1\n1 node · never run", "the open flow's card");
        const [listed] = await call("flow_list");
        const stored = await call("flow_get", { flowId: listed.id });
        assertEqual(stored.nodes.map((n) => [n.key, n.config.kind]), [["start", "start"]], "the new flow's nodes");
        assertEqual(await card("Flow 1").getByTestId("flow-dot").getAttribute("title"), "Never run", "the dot's title");
        const filter = panel().getByLabel("Filter flows");
        await filter.fill("zz");
        await panel().getByText("No flow matches “zz”.", { exact: true }).waitFor();
        await filter.fill(" FLOW ");
        await card("Flow 1").waitFor();
        await filter.fill("");
      },
    ],
    [
      "flows: Duplicate opens the copy; Delete asks first and removes the card; a flow made elsewhere appears",
      async () => {
        await menu("Flow 1", "Duplicate");
        await studioTitle().getByText("Visual Flow Builder · Flow 1 (copy)", { exact: true }).waitFor();
        assertEqual((await openCard().innerText()).split("\n")[0], "Flow 1 (copy)", "the copy's card is highlighted");
        await menu("Flow 1", "Delete");
        await confirm("Delete flow", 'Delete "Flow 1" and its run history?', "Delete");
        await card("Flow 1").waitFor({ state: "detached" });
        assertEqual((await call("flow_list")).map((f) => f.name), ["Flow 1 (copy)"], "the stored flows");
        await call("flow_create", { name: "Made by the harness" });
        await card("Made by the harness").waitFor();
      },
    ],
    [
      "flows: Export as JSON writes <slug>.flow.json as stored; Import opens a copy with its schedule off and names it",
      async () => {
        const made = (await call("flow_list")).find((f) => f.name === "Made by the harness");
        const flow = await call("flow_get", { flowId: made.id });
        const hourly = flow.nodes.map((n) => (n.config.kind === "start" ? { ...n, config: { ...n.config, trigger: "schedule", every_secs: 3600 } } : n));
        await call("flow_save", { flow: { ...flow, name: "My Flow!", nodes: hourly } });
        await card("My Flow!").waitFor();
        const target = join(work, "my-flow.flow.json");
        await answer(target);
        await menu("My Flow!", "Export as JSON…");
        await toast("Flow exported").getByText(target, { exact: true }).waitFor();
        const save = await page.evaluate(() => window.__dialogCalls.at(-1));
        assertEqual(
          [save.cmd, save.options.title, save.options.defaultPath, save.options.filters],
          ["plugin:dialog|save", "Export flow", "my-flow.flow.json", [{ name: "Corvanite flow", extensions: ["json"] }]],
          "the save dialog",
        );
        const stored = join(work, "stored.json");
        writeFileSync(stored, JSON.stringify(await call("flow_get", { flowId: made.id })));
        const same = execFileSync("python3", ["-c", "import json,sys; a,b=(json.load(open(p)) for p in sys.argv[1:]); print(a==b)", target, stored]).toString().trim();
        assertEqual(same, "True", "the written file equals the stored flow");

        await answer(target);
        await panel().getByRole("button", { name: "Import a flow" }).click();
        await toast("Flow imported").getByText("My Flow! (imported)", { exact: true }).waitFor();
        await toast("Its schedule is switched off").getByText(/^Its schedule \(every 1 h\) is switched off: /).waitFor();
        const open = await page.evaluate(() => window.__dialogCalls.at(-1));
        assertEqual([open.cmd, open.options.title, open.options.multiple, open.options.filters[0].name], ["plugin:dialog|open", "Import flow", false, "Corvanite flow"], "the open dialog");
        await page.waitForFunction(() => document.querySelectorAll('[data-testid="flow-card"]').length === 3);
        const listed = await call("flow_list");
        const imported = listed.find((f) => f.name === "My Flow! (imported)");
        assert(imported && imported.id !== made.id, "the import is a flow of its own, named apart");
        assertEqual(imported.schedule_secs, null, "the imported schedule does not run");
        assertEqual(listed.find((f) => f.id === made.id).schedule_secs, 3600, "the exported flow keeps its schedule");
        const openId = await openCard().getAttribute("data-flow-id");
        assertEqual(openId, imported.id, "the imported flow is open");
        // The header says the schedule is off until the user switches it on.
        const paused = page.getByTestId("flow-schedule-paused");
        await paused.getByText("Schedule off", { exact: true }).waitFor();
        await paused.getByRole("button", { name: "Switch on" }).click();
        await paused.waitFor({ state: "detached" });
        const scheduled = async () => (await call("flow_list")).find((f) => f.id === imported.id).schedule_secs === 3600;
        assert(await pollUntil(scheduled), "switched on and saved, the imported flow is scheduled");
        // A file that is not a flow names the failure.
        const broken = join(work, "broken.flow.json");
        writeFileSync(broken, "{ not json");
        await answer(broken);
        await panel().getByRole("button", { name: "Import a flow" }).click();
        await toast("Could not import the flow").waitFor();
      },
    ],
    [
      "flows: a run started outside the page blinks on its card, then shows its result; the palette runs the open flow",
      async () => {
        const copy = (await call("flow_list")).find((f) => f.name === "Flow 1 (copy)");
        const flow = withDelay(await call("flow_get", { flowId: copy.id }), 1500);
        await call("flow_save", { flow });
        await card("Flow 1 (copy)").click();
        await studioTitle().getByText("Visual Flow Builder · Flow 1 (copy)", { exact: true }).waitFor();
        await call("flow_run", { flow });
        const line = card("Flow 1 (copy)").getByTestId("flow-card-line");
        await line.getByText("2 nodes · running…", { exact: true }).waitFor();
        assert((await card("Flow 1 (copy)").getByTestId("flow-dot").getAttribute("class")).includes("flow-dot-running"), "the blinking dot");
        await page.waitForFunction(() =>
          [...document.querySelectorAll('[data-testid="flow-card-line"]')].some((el) => /^2 nodes · last run passed \d+\.\d\d s$/.test(el.textContent ?? "")),
        );
        assert((await card("Flow 1 (copy)").getByTestId("flow-dot").getAttribute("class")).includes("flow-dot-success"), "the green dot");

        await page.keyboard.press("Control+k");
        await page.getByLabel("Search commands").fill("Flows: Run");
        const entry = page.getByRole("option", { name: /Flows: Run "Flow 1 \(copy\)"/ });
        await entry.waitFor();
        const runsBefore = (await call("flow_runs", { flowId: copy.id, limit: 30 })).length;
        await entry.click();
        const ran = await pollUntil(async () => {
          const runs = await call("flow_runs", { flowId: copy.id, limit: 30 });
          return runs.length === runsBefore + 1 && runs[0].status === "success";
        });
        assert(ran, "the palette ran the flow once");
        await page.waitForFunction(() => document.querySelectorAll('[data-testid="toast-title"]').length > 0);
        const message = await toast('"Flow 1 (copy)" finished').last().getByTestId("toast-message").innerText();
        assert(/^2 succeeded · 0 failed · 0 skipped · \d+ ms$/.test(message), `the finished toast: ${message}`);
      },
    ],
    [
      "flows: stop",
      async () => {
        await browser?.close();
        await server?.stop();
        if (work) rmSync(work, { recursive: true, force: true });
      },
    ],
  ];
}
