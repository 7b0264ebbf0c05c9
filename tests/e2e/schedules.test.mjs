// The Schedules section driven in Chromium against `corvanite --serve`, engine and browser
// on one fixed time zone: a new schedule for a collection of fast-ok requests with the
// engine's cron preview checked against python3-croniter, Run Now, a check against a
// closed loopback port raising the alert, the badge and the strip while another view is
// open, pause and resume, clearing and deleting, and a flow target.

import { execFileSync } from "node:child_process";
import net from "node:net";
import { join } from "node:path";
import { assert, assertEqual, callInPage, launchBrowser, pollUntil, startHeadless, tempDir, waitForEngine } from "./harness.mjs";

const TZ = "America/New_York";

/** The next `count` times of `cron` after `base` (ms) in the fixed zone, as epoch ms. */
function croniterTimes(cron, base, count) {
  const script = [
    "import sys, datetime, zoneinfo",
    "from croniter import croniter",
    "zone = zoneinfo.ZoneInfo(sys.argv[3])",
    "it = croniter(sys.argv[1], datetime.datetime.fromtimestamp(float(sys.argv[2]) / 1000, zone))",
    "print(' '.join(str(int(it.get_next(datetime.datetime).timestamp() * 1000)) for _ in range(int(sys.argv[4]))))",
  ].join("\n");
  return execFileSync("/usr/bin/python3", ["-c", script, cron, String(base), TZ, String(count)], { encoding: "utf8" }).trim().split(" ").map(Number);
}

/** A loopback port nothing listens on. */
function closedPort() {
  return new Promise((resolve) => {
    const probe = net.createServer();
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

export function scheduleTests() {
  let server;
  let browser;
  let page;
  let work;
  const call = async (cmd, args = {}) => {
    const reply = await callInPage(page, cmd, args);
    assertEqual(reply.status, "ok", `${cmd}: ${JSON.stringify(reply.error ?? reply.thrown)}`);
    return reply.data;
  };
  const toast = (title) => page.getByTestId("toast").filter({ has: page.getByTestId("toast-title").getByText(title, { exact: true }) });
  const editor = () => page.getByTestId("schedule-editor");
  const sidebar = () => page.getByTestId("schedules-sidebar");
  const row = (name) => sidebar().getByTestId("schedule-row").filter({ has: page.getByText(name, { exact: true }) });
  const confirm = async (title, text, button) => {
    const ask = page.getByRole("alertdialog", { name: title });
    await ask.waitFor();
    assertEqual(await ask.getByText(text, { exact: true }).count(), 1, `the question "${text}" in ${await ask.innerText()}`);
    await ask.getByRole("button", { name: button, exact: true }).click();
  };
  const schedulesTab = () => page.getByRole("tab", { name: "Schedules (Cron) (Alt+9)" });

  return [
    [
      "schedules: collections of fast-ok requests and of a closed port, a flow, and the empty dashboard",
      async () => {
        work = tempDir("corvanite-e2e-schedules-");
        server = await startHeadless({ env: { ...process.env, TZ } });
        browser = await launchBrowser({ timezoneId: TZ });
        page = await browser.context.newPage();
        await page.goto(server.url);
        await waitForEngine(page);
        const list = await call("list_collections");
        const template = list[0].requests[0];
        for (const c of list) await call("remove_collection", { collectionId: c.id });
        const port = await closedPort();
        const add = async (collection, name, url) => {
          const tab = { ...template, id: "", name, method: "GET", url, params: [], headers: [], collection_id: collection.id, test_script: "", pre_request_script: "" };
          await call("save_collection_request", { collectionId: collection.id, requestId: null, tab, folderPath: null });
        };
        const shop = await call("create_collection", { name: "Shop", directoryPath: join(work, "shop"), format: "yaml" });
        for (const name of ["Products", "Product", "Cart"]) await add(shop, name, "corvanite://debug/fast-ok");
        const down = await call("create_collection", { name: "Down", directoryPath: join(work, "down"), format: "yaml" });
        await add(down, "Closed port", `http://127.0.0.1:${port}/health`);
        await call("flow_create", { name: "Login check" });
        await page.reload();
        await waitForEngine(page);
        await schedulesTab().click();
        await page.getByTestId("schedules-empty").getByText("Scheduled Health Checks", { exact: true }).waitFor();
        await sidebar().getByText("No schedules yet. A schedule runs a collection or flow on a cron expression while Corvanite is open.", { exact: true }).waitFor();
      },
    ],
    [
      "schedules: a four-field cron shows the engine's message in red; five fields list croniter's next runs",
      async () => {
        await page.getByTestId("schedules-empty").getByRole("button", { name: "New Schedule" }).click();
        await editor().getByRole("heading", { name: "New Schedule" }).waitFor();
        await editor().getByRole("combobox", { name: "Collection" }).selectOption({ label: "Shop" });
        const cron = editor().getByTestId("schedule-cron");
        await cron.fill("*/5 * * *");
        const expected = await callInPage(page, "schedule_preview", { cron: "*/5 * * *", count: 5 });
        assertEqual(expected.status, "error", "the engine refuses four fields");
        const error = editor().getByTestId("schedule-preview-error");
        await error.getByText(expected.error.message, { exact: true }).waitFor();
        assertEqual(await error.evaluate((el) => getComputedStyle(el).color), "rgb(239, 68, 68)", "the message is red");
        assertEqual(await cron.evaluate((el) => getComputedStyle(el).borderTopColor), "rgb(239, 68, 68)", "the input's border is red");
        // L and W of other cron dialects are named as unsupported, not as names or a column.
        for (const [typed, field, item] of [["0 9 L * *", "Days of Month", "L"], ["0 9 * * 5L", "Days of Week", "5L"], ["0 9 15W * *", "Days of Month", "15W"]]) {
          await cron.fill(typed);
          await error
            .getByText(`'${typed}' is not a valid cron expression: The '${field}' field does not support L (last) or W (nearest weekday). '${item}' specified.`, { exact: true })
            .waitFor();
        }
        const before = Date.now();
        await cron.fill("*/5 * * * *");
        const runs = editor().getByTestId("schedule-next-run");
        await pollUntil(async () => (await runs.count()) === 5);
        const after = Date.now();
        const shown = await runs.evaluateAll((els) => els.map((el) => Date.parse(el.dataset.at)));
        const matches = [before, after].some((base) => JSON.stringify(croniterTimes("*/5 * * * *", base, 5)) === JSON.stringify(shown));
        assert(matches, `the preview ${JSON.stringify(shown)} against croniter ${JSON.stringify(croniterTimes("*/5 * * * *", before, 5))}`);
        assertEqual(await editor().getByRole("button", { name: "Every 5 minutes" }).getAttribute("aria-pressed"), "true", "the preset chip");
        const texts = await runs.allInnerTexts();
        assertEqual(texts[0], await page.evaluate((t) => new Date(t).toLocaleString(), shown[0]), "the browser's local form of the first run");
      },
    ],
    [
      "schedules: Run Now waits for a save, then the check passes with its three requests",
      async () => {
        await editor().getByRole("textbox", { name: "Name" }).fill("Shop check");
        await editor().getByRole("button", { name: "Create Schedule" }).click();
        await toast("Schedule created").waitFor();
        await editor().getByRole("heading", { name: "Shop check" }).waitFor();
        const runNow = editor().getByRole("button", { name: "Run Now" });
        assertEqual(await runNow.isEnabled(), true, "Run Now after the save");
        await editor().getByRole("textbox", { name: "Name" }).fill("Shop checks");
        assertEqual(await runNow.isEnabled(), false, "Run Now while dirty");
        assertEqual(await runNow.getAttribute("title"), "Save first", "its title while dirty");
        await editor().getByRole("button", { name: "Save", exact: true }).click();
        await toast("Schedule saved").waitFor();
        assertEqual(await runNow.getAttribute("title"), "Run the check now", "its title once saved");
        await runNow.click();
        const passed = toast("Shop checks: passed");
        await passed.waitFor();
        const text = await passed.getByTestId("toast-message").innerText();
        assert(/^3\/3 requests · avg \d+ ms$/.test(text), `the passed toast's message: ${text}`);
        await page.getByTestId("schedule-run-row").first().waitFor();
        const bars = page.getByTestId("schedule-bar");
        assertEqual(await bars.count(), 1, "one bar for the one run");
        assertEqual(await bars.first().getAttribute("data-failed"), "false", "the passed run's bar");
        // Opening the run from the history brings its stored rows into sight, below it.
        await page.getByTestId("schedule-run-row").first().click();
        const details = page.getByTestId("schedule-run-details");
        await details.waitFor();
        const inSight = () => details.evaluate((el) => {
          const box = el.getBoundingClientRect();
          return box.top >= 0 && box.top < window.innerHeight;
        });
        assert(await pollUntil(inSight), "the run's details scrolled into sight");
        const rows = await details.getByTestId("schedule-result-row").allInnerTexts();
        assertEqual(rows.length, 3, `the run's three requests in ${JSON.stringify(rows)}`);
        assertEqual(rows.map((t) => t.split(/\s+/).slice(1, 4)), [["Cart", "PASS", "200"], ["Product", "PASS", "200"], ["Products", "PASS", "200"]], "request, result and status of each row");
      },
    ],
    [
      "schedules: a failing check while the Flows view is open toasts, raises the badge and the alert; View opens that run",
      async () => {
        const down = await callInPage(page, "schedule_save", {
          schedule: { id: "", name: "Down check", cron: "0 9 * * *", target: { kind: "collection", collection_id: (await call("list_collections")).find((c) => c.name === "Down").id, folder_path: null }, environment_id: null, enabled: true, latency_threshold_ms: null, notify_on_failure: true },
        });
        assertEqual(down.status, "ok", JSON.stringify(down.error));
        await row("Down check").waitFor();
        await page.getByRole("tab", { name: "Flows (Alt+4)" }).click();
        await page.getByTestId("schedules-dashboard").waitFor({ state: "detached" });
        const reply = await callInPage(page, "schedule_run_now", { scheduleId: down.data.id });
        assertEqual(reply.status, "ok", JSON.stringify(reply.error));
        assertEqual(reply.data.status === "passed", false, "the check failed");
        await toast("Health check failed: Down check").waitFor();
        await page.getByTestId("section-badge-schedules").getByText("1", { exact: true }).waitFor();
        await schedulesTab().click();
        await page.getByTestId("section-badge-schedules").waitFor({ state: "detached" });
        const alert = page.getByTestId("schedule-alert");
        await alert.getByText("Health check failed: Down check", { exact: true }).waitFor();
        await sidebar().getByTestId("schedule-sidebar-alert").getByText("Down check failed", { exact: true }).waitFor();
        await alert.getByRole("button", { name: "View" }).click();
        await editor().getByRole("heading", { name: "Down check" }).waitFor();
        const details = page.getByTestId("schedule-run-details");
        await details.waitFor();
        assertEqual(await details.getByTestId("schedule-result-row").count(), 1, "the run's one request");
        const bars = page.getByTestId("schedule-bar");
        assertEqual(await bars.count(), 1, "one bar");
        assertEqual(await bars.first().evaluate((el) => getComputedStyle(el).backgroundColor), "rgb(239, 68, 68)", "the failed run's bar is red");
      },
    ],
    [
      "schedules: Pause draws the row at 60 % and says paused; Resume shows the next run",
      async () => {
        await row("Down check").hover();
        await row("Down check").getByRole("button", { name: "Down check actions" }).click();
        await page.getByRole("menuitem", { name: "Pause", exact: true }).click();
        await pollUntil(async () => (await row("Down check").getAttribute("data-enabled")) === "false");
        // The row is drawn again when the engine's answer comes: read its style once it has settled.
        const opacity = () => row("Down check").evaluate((el) => getComputedStyle(el).opacity);
        await pollUntil(async () => (await opacity().catch(() => "")) === "0.6");
        assertEqual(await opacity(), "0.6", "the paused row's opacity");
        assert((await row("Down check").getByTestId("schedule-row-line").innerText()).endsWith(" · paused"), "the row says paused");
        assertEqual(await editor().getByRole("checkbox", { name: "Enabled" }).isChecked(), false, "the editor follows");
        await row("Down check").getByRole("button", { name: "Down check actions" }).click();
        await page.getByRole("menuitem", { name: "Resume", exact: true }).click();
        await pollUntil(async () => /· in \d+ (s|min|h)$|· \d/.test(await row("Down check").getByTestId("schedule-row-line").innerText()));
      },
    ],
    [
      "schedules: Clear asks before emptying the history; deleting asks before removing the schedule",
      async () => {
        await page.getByTestId("schedule-history").getByRole("button", { name: "Clear" }).click();
        await confirm("Clear run history", "Delete every stored run of this schedule?", "Clear");
        await page.getByTestId("schedule-history-empty").getByText("No runs yet. Click Run Now, or wait for the next scheduled time.", { exact: true }).waitFor();
        assertEqual((await call("schedule_runs", { scheduleId: (await call("schedule_list")).find((i) => i.schedule.name === "Down check").schedule.id, limit: 200 })).length, 0, "no stored runs");
        await editor().getByRole("button", { name: "Delete schedule" }).click();
        await confirm("Delete schedule", 'Delete "Down check" and its run history?', "Delete");
        await row("Down check").waitFor({ state: "detached" });
        await page.getByTestId("schedule-card").first().waitFor();
        assertEqual(await page.getByTestId("schedule-alert").count(), 0, "the deleted schedule's alert went with it");
      },
    ],
    [
      "schedules: a flow target lists the Flows section's flows and labels the card with the flow",
      async () => {
        await sidebar().getByRole("button", { name: "New Schedule" }).click();
        const name = editor().getByRole("textbox", { name: "Name" });
        const first = await editor().getByRole("combobox", { name: "Collection" }).evaluate((el) => el.selectedOptions[0].textContent);
        assertEqual(await name.inputValue(), `${first} health check`, "the first collection's default name");
        await editor().getByRole("combobox", { name: "Runs" }).selectOption("flow");
        // The collection's default name does not stay on a flow: the flow's takes its place.
        assertEqual(await name.inputValue(), "Login check health check", "the flow's default name");
        const flows = await editor().getByRole("combobox", { name: "Flow" }).locator("option").allInnerTexts();
        assertEqual(flows, ["Pick a flow…", "Login check"], "the flow list");
        await editor().getByRole("combobox", { name: "Flow" }).selectOption({ label: "Login check" });
        await editor().getByRole("textbox", { name: "Name" }).fill("Login flow");
        await editor().getByRole("button", { name: "Create Schedule" }).click();
        // The first schedule's toast may still show: the heading names this one once it is stored.
        await toast("Schedule created").waitFor();
        await editor().getByRole("heading", { name: "Login flow" }).waitFor();
        await editor().getByRole("button", { name: "← All schedules" }).click();
        const card = page.getByTestId("schedule-card").filter({ has: page.getByText("Login flow", { exact: true }) });
        await card.getByTestId("schedule-card-target").getByText("Flow: Login check", { exact: true }).waitFor();
      },
    ],
    [
      "schedules: close",
      async () => {
        await browser?.close();
        await server?.stop();
      },
    ],
  ];
}
