// The Load Test section driven in Chromium against `corvanite --serve` and its built-in
// test server on a free loopback port: the form's messages, a short fixed test from start
// to its report and history entry, the live charts, stopping, the engine refusing a second
// test, a reload during a run, exporting through answered save dialogs, clearing and
// deleting history, and the palette's entries.

import { existsSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { answerPluginCalls, assert, assertEqual, callInPage, launchBrowser, nextFrames, pollUntil, startHeadless, tempDir, waitForEngine } from "./harness.mjs";


/** Pixels of a chart's canvas: how many are drawn, and how many are near a colour, in a region. */
async function canvasPixels(page, testId, { region = "plot", near } = {}) {
  return page.getByTestId(testId).locator("canvas").first().evaluate(
    (canvas, [region, near]) => {
      const ctx = canvas.getContext("2d");
      const dpr = window.devicePixelRatio || 1;
      const w = canvas.width;
      const h = canvas.height;
      const box = region === "right" ? [w - Math.round(50 * dpr), 0, Math.round(50 * dpr), h - Math.round(24 * dpr)] : [Math.round(56 * dpr), 0, w - Math.round(56 * dpr), h];
      const data = ctx.getImageData(box[0], box[1], box[2], box[3]).data;
      let drawn = 0;
      let matching = 0;
      for (let i = 0; i < data.length; i += 4) {
        if (data[i + 3] > 0) drawn += 1;
        if (near && data[i + 3] > 200 && Math.abs(data[i] - near[0]) < 16 && Math.abs(data[i + 1] - near[1]) < 16 && Math.abs(data[i + 2] - near[2]) < 16) matching += 1;
      }
      return { drawn, matching };
    },
    [region, near ?? null],
  );
}

export function loadTestStudioTests() {
  let server;
  let browser;
  let page;
  let work;
  const target = () => `http://127.0.0.1:${server.testServerPort}/__debug/fast-ok`;
  const call = async (cmd, args = {}) => {
    const reply = await callInPage(page, cmd, args);
    assertEqual(reply.status, "ok", `${cmd}: ${JSON.stringify(reply)}`);
    return reply.data;
  };
  const panel = () => page.getByRole("complementary", { name: "Load Test" });
  const studio = () => page.getByTestId("loadtest-studio");
  const toast = (title) => page.getByTestId("toast").filter({ has: page.getByTestId("toast-title").getByText(title, { exact: true }) });
  const errorBar = () => page.getByTestId("loadtest-error");
  const action = (name) => page.getByTestId("loadtest-actions").getByRole("button", { name, exact: true });
  const historyEntries = () => panel().getByTestId("loadtest-history-entry");
  const answer = (value) => page.evaluate((v) => window.__dialogAnswers.push(v), value);
  const commandCalls = (cmd) => page.evaluate((cmd) => window.__commandCalls.filter((c) => c === cmd).length, cmd);
  const figure = (label) => page.locator(`[data-testid="loadtest-figure"][data-label="${label}"]`).getByTestId("loadtest-figure-value");
  const setNumber = async (label, value) => {
    const input = studio().getByLabel(label, { exact: true });
    await input.fill(String(value));
    await input.press("Tab");
  };
  const palette = async (title) => {
    await page.keyboard.press("Control+K");
    await page.keyboard.insertText(title);
    await page.getByText(title, { exact: true }).first().click();
  };
  const fixedTest = async (vus, seconds) => {
    await page.getByTestId("loadtest-mode").getByText("URL", { exact: true }).click();
    await studio().getByLabel("Target URL", { exact: true }).fill(target());
    await page.getByTestId("loadtest-profile").getByText("Fixed VUs", { exact: true }).click();
    await setNumber("Virtual users", vus);
    await setNumber("Duration (s)", seconds);
    await setNumber("Ramp-up (s)", 0);
    await setNumber("RPS cap (0 = off)", 0);
  };
  const waitIdle = () => action("Start Load Test").or(action("New Load Test")).waitFor();
  const backToForm = async () => {
    if (await action("New Load Test").count()) await action("New Load Test").click();
    await page.getByTestId("loadtest-form").waitFor();
  };

  return [
    [
      "load test: a served page with answered save dialogs shows the empty studio; the benchmark chip marks the literal 45123 address",
      async () => {
        work = tempDir("corvanite-e2e-loadtest-");
        server = await startHeadless();
        browser = await launchBrowser();
        await browser.context.addInitScript(answerPluginCalls);
        page = await browser.context.newPage();
        await page.goto(server.url);
        await waitForEngine(page);
        await page.getByRole("tab", { name: "Load Test (Alt+8)" }).click();
        await studio().getByText("Ready when you are", { exact: true }).waitFor();
        await panel().getByText("No load tests yet.", { exact: true }).waitFor();
        const chips = page.getByTestId("loadtest-url-chips").getByRole("button");
        const chip = (name) => chips.filter({ hasText: name });
        await chip("Benchmark +5 ms").click();
        assertEqual(await studio().getByLabel("Target URL", { exact: true }).inputValue(), "http://127.0.0.1:45123/__debug/fast-ok?delay_ms=5", "the +5 ms address");
        await chip("Built-in benchmark").click();
        assertEqual(await studio().getByLabel("Target URL", { exact: true }).inputValue(), "http://127.0.0.1:45123/__debug/fast-ok", "the benchmark address");
        assertEqual(
          await chips.evaluateAll((list) => list.map((b) => [b.textContent, b.dataset.active])),
          [
            ["Built-in benchmark", "true"],
            ["Benchmark +5 ms", "false"],
            ["Mock server", "false"],
          ],
          "the highlighted chip",
        );
        // The chip marks the literal address whether or not anything listens on 45123.
        assertEqual(await chip("Built-in benchmark").getAttribute("data-active"), "true", "the chip on the literal 45123");
      },
    ],
    [
      "load test: an empty address and a WebSocket tab give their messages in the error bar; Dismiss clears it",
      async () => {
        await studio().getByLabel("Target URL", { exact: true }).fill("   ");
        await action("Start Load Test").click();
        await errorBar().getByText("Enter the URL to load test.", { exact: true }).waitFor();
        await errorBar().getByRole("button", { name: "Dismiss" }).click();
        await errorBar().waitFor({ state: "detached" });

        await palette("Request: New WebSocket Request Tab");
        await palette("Load Test: Load Test the Current Request");
        await page.getByTestId("loadtest-form").waitFor();
        assertEqual(await page.getByTestId("loadtest-mode").locator("[data-pressed]").innerText(), "Open request tab", "the target switch");
        await palette("Load Test: Start Load Test");
        await errorBar().getByText("Load tests send HTTP requests; pick an HTTP or GraphQL tab.", { exact: true }).waitFor();
        await errorBar().getByRole("button", { name: "Dismiss" }).click();
      },
    ],
    [
      "load test: ramp stages: the last stage cannot be removed, + Add stage copies the last target, an instant step is marked, the total follows",
      async () => {
        await page.getByTestId("loadtest-profile").getByText("Ramp / Steps", { exact: true }).click();
        const planned = page.getByTestId("loadtest-planned");
        await planned.getByText("≈ 40 s total", { exact: true }).waitFor();
        const stages = page.getByTestId("loadtest-stage");
        await studio().getByRole("button", { name: "Remove stage 2" }).click();
        assertEqual(await stages.count(), 1, "stages after a removal");
        assert(await studio().getByRole("button", { name: "Remove stage 1" }).isDisabled(), "the only stage cannot be removed");
        await studio().getByRole("button", { name: "+ Add stage" }).click();
        assertEqual(await studio().getByLabel("Stage 2 target VUs", { exact: true }).inputValue(), "200", "the new stage's target");
        assertEqual(await studio().getByLabel("Stage 2 duration", { exact: true }).inputValue(), "10", "the new stage's seconds");
        await setNumber("Stage 2 duration", 0);
        await stages.nth(1).getByText("(instant step)", { exact: true }).waitFor();
        await setNumber("Stage 1 duration", 2.5);
        await planned.getByText("≈ 2.5 s total", { exact: true }).waitFor();
        await page.getByTestId("loadtest-profile").getByText("Fixed VUs", { exact: true }).click();
      },
    ],
    [
      "load test: 5 VUs for 3 s show Connecting…, the pulsing entry with its figures and both live charts, then the finished toast, the report and a history entry",
      async () => {
        await page.getByTestId("loadtest-mode").getByText("URL", { exact: true }).click();
        await fixedTest(5, 3);
        await page.getByTestId("loadtest-actions").evaluate((box) => {
          window.__actionTexts = new Set();
          new MutationObserver(() => window.__actionTexts.add(box.textContent)).observe(box, { subtree: true, childList: true, characterData: true });
        });
        await action("Start Load Test").click();
        const line = panel().getByTestId("loadtest-running-line");
        await line.waitFor();
        await pollUntil(async () => /^[\d,]+ req\/s · 5 VUs · p95 \S+ (ms|s)$/.test((await line.innerText().catch(() => "")) ?? ""));
        const text = await line.innerText();
        assert(/^[\d,]+ req\/s · 5 VUs · p95 \S+ (ms|s)$/.test(text), `the running entry: ${text}`);
        assertEqual(await panel().getByTestId("loadtest-running-entry").locator(".pulse").count(), 1, "the pulsing dot");
        assert(await page.evaluate(() => [...window.__actionTexts].includes("Connecting…")), "the start button said Connecting…");
        await page.getByTestId("loadtest-result").getByText("● Running").waitFor();
        const drawn = await canvasPixels(page, "loadtest-chart-throughput");
        assert(drawn.drawn > 0, "the throughput chart is drawn while running");

        const done = toast("Load test finished");
        await done.waitFor();
        const message = await done.getByTestId("toast-message").innerText();
        assert(/^[\d,]+ requests · \d+ req\/s · p95 [\d.]+ ms · [\d.]+% errors$/.test(message), `the toast message: ${message}`);
        await historyEntries().first().waitFor();
        assertEqual(await historyEntries().count(), 1, "history entries");
        await page.getByTestId("loadtest-result").getByText("Completed", { exact: true }).waitFor();
        assertEqual(await page.getByTestId("loadtest-thresholds").count(), 0, "no thresholds table");
        await page.getByTestId("loadtest-statuses").getByText("HTTP 200", { exact: true }).waitFor();
        const [stored] = await call("loadtest_history", { limit: 10 });
        assertEqual(await figure("Total requests").innerText(), stored.requests.toLocaleString("en-US"), "Total requests against the stored run");
        assertEqual(await historyEntries().first().getAttribute("data-selected"), "true", "the entry on display");
        assertEqual(await historyEntries().first().getByTestId("loadtest-history-dot").getAttribute("data-dot"), "green", "the entry's dot");
      },
    ],
    [
      "load test: the report's charts: hover shows the time and three values, hiding Active VUs removes the right axis, a theme switch recolours without new data",
      async () => {
        const chart = page.getByTestId("loadtest-chart-throughput");
        const canvas = chart.locator("canvas").first();
        await canvas.scrollIntoViewIfNeeded();
        const box = await canvas.boundingBox();
        await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
        const tip = chart.getByTestId("loadtest-chart-tooltip");
        await tip.waitFor();
        assert(/^\d+\.\d\d s/.test(await tip.innerText()), `the tooltip: ${await tip.innerText()}`);
        assertEqual(await tip.getByTestId("loadtest-chart-tooltip-row").count(), 3, "tooltip rows");
        await page.mouse.move(box.x + box.width / 2, box.y - 60);
        await tip.waitFor({ state: "detached" });

        assert((await canvasPixels(page, "loadtest-chart-throughput", { region: "right" })).drawn > 0, "right-axis labels");
        await chart.getByRole("button", { name: "Active VUs" }).click();
        await nextFrames(page);
        assertEqual((await canvasPixels(page, "loadtest-chart-throughput", { region: "right" })).drawn, 0, "right-axis pixels with Active VUs hidden");
        await chart.getByRole("button", { name: "Active VUs" }).click();

        const light = [0x25, 0x63, 0xeb];
        const dark = [0x60, 0xa5, 0xfa];
        const before = await canvasPixels(page, "loadtest-chart-throughput", { near: light });
        assert(before.matching > 0, "the light rps colour is drawn");
        const versionBefore = await chart.getAttribute("data-time-step");
        await page.keyboard.press("Control+Shift+T");
        await nextFrames(page);
        const after = await canvasPixels(page, "loadtest-chart-throughput", { near: dark });
        assert(after.matching > 0, "the dark rps colour is drawn after the switch");
        assertEqual((await canvasPixels(page, "loadtest-chart-throughput", { near: light })).matching, 0, "no light rps colour left");
        assertEqual(await chart.getAttribute("data-time-step"), versionBefore, "the same data");
        await page.keyboard.press("Control+Shift+T");
      },
    ],
    [
      "load test: Export HTML and JSON go through the save dialog to files; a cancelled dialog sends nothing",
      async () => {
        for (const format of ["html", "json"]) {
          const path = join(work, `report.${format}`);
          await answer(path);
          await action(`Export ${format.toUpperCase()}`).click();
          const done = toast("Report exported").filter({ hasText: path });
          await done.waitFor();
          assertEqual(await done.getByTestId("toast-message").innerText(), path, "the exported path");
          const dialog = await page.evaluate(() => window.__dialogCalls.at(-1));
          assertEqual(dialog.cmd, "plugin:dialog|save", "the dialog");
          assertEqual(dialog.options.title, "Export load test report", "the dialog's title");
          assert(new RegExp(`^[a-z0-9][a-z0-9-]*-\\d{4}-\\d\\d-\\d\\d\\.${format}$`).test(dialog.options.defaultPath), `the default path ${dialog.options.defaultPath}`);
          assertEqual(dialog.options.filters, [{ name: format === "html" ? "HTML report" : "JSON report", extensions: [format] }], "the one filter");
          assert(await pollUntil(() => existsSync(path)), `${path} written`);
          if (format === "json") assert(JSON.parse(readFileSync(path, "utf8")).totals.requests > 0, "the JSON report's totals");
        }
        const before = await commandCalls("loadtest_export");
        const dialogs = await page.evaluate(() => window.__dialogCalls.length);
        await action("Export HTML").click();
        // The dialog was asked and answered null, and nothing the page sent is still unanswered.
        await page.waitForFunction((n) => window.__dialogCalls.length > n, dialogs);
        await nextFrames(page);
        await page.waitForFunction(() => window.__inFlight === 0);
        assertEqual(await commandCalls("loadtest_export"), before, "export calls after a cancelled dialog");
      },
    ],
    [
      "load test: Stop during a run ends it as stopped; opening a report meanwhile says a test is running",
      async () => {
        await backToForm();
        await fixedTest(2, 30);
        await action("Start Load Test").click();
        await panel().getByTestId("loadtest-running-line").waitFor();
        await historyEntries().first().click();
        await toast("A load test is running").waitFor();
        await action("Stop").click();
        await toast("Load test stopped").waitFor();
        await pollUntil(async () => (await historyEntries().count()) === 2);
        assert((await historyEntries().first().innerText()).endsWith(" · stopped"), `the stopped entry: ${await historyEntries().first().innerText()}`);
        assertEqual(await historyEntries().first().getByTestId("loadtest-history-dot").getAttribute("data-dot"), "yellow", "the stopped entry's dot");
        await page.getByTestId("loadtest-result").getByText("Stopped", { exact: true }).waitFor();
      },
    ],
    [
      "load test: a test started outside the page makes Start show the engine's refusal; a reload keeps the form but the tab, says the run goes on, and Stop ends it with its report shown",
      async () => {
        await backToForm();
        await fixedTest(3, 30);
        await studio().getByLabel("Test name", { exact: true }).fill("kept name");
        const [last] = await call("loadtest_history", { limit: 1 });
        const stored = await call("loadtest_report", { runId: last.run_id });
        const config = { ...stored.config, name: "outside", profile: { kind: "fixed", vus: 1, duration_ms: 30000, ramp_up_ms: 0, rps: 0 } };
        const outside = await call("loadtest_start", { config, onEvent: "__CHANNEL__:9997" });
        assert(await pollUntil(async () => (await call("loadtest_running")) === outside), "the outside run is running");
        await action("Start Load Test").click();
        await errorBar().waitFor();
        assert((await errorBar().innerText()).length > 10, `the refusal: ${await errorBar().innerText()}`);

        await page.reload();
        await waitForEngine(page);
        await page.getByRole("tab", { name: "Load Test (Alt+8)" }).click();
        await studio().waitFor();
        assertEqual(await studio().getByLabel("Test name", { exact: true }).inputValue(), "kept name", "the kept name");
        assertEqual(await studio().getByLabel("Virtual users", { exact: true }).inputValue(), "3", "the kept VUs");
        assertEqual(await studio().getByLabel("Duration (s)", { exact: true }).inputValue(), "30", "the kept duration");
        // The page knows only that a run goes on: no figures of its own until the engine's report.
        await studio().getByTestId("loadtest-found-run").waitFor();
        assertEqual(await studio().getByTestId("loadtest-status").count(), 0, "no live status card without live figures");
        await action("Stop").click();
        await page.getByTestId("loadtest-result").getByText("Stopped", { exact: true }).waitFor();
        assert((await page.getByTestId("loadtest-subtitle").innerText()).startsWith("outside · "), "the stopped run's own report");
        assertEqual(await call("loadtest_running"), null, "no run left");
        await action("New Load Test").click();
        await action("Start Load Test").waitFor();
      },
    ],
    [
      "load test: the hover delete asks nothing; Clear asks, then empties the history",
      async () => {
        await pollUntil(async () => (await historyEntries().count()) >= 3);
        const count = await historyEntries().count();
        const first = historyEntries().first();
        const name = await first.locator("span.font-medium").innerText();
        await first.hover();
        await first.getByRole("button", { name: `Delete ${name}` }).click();
        await pollUntil(async () => (await historyEntries().count()) === count - 1);
        assertEqual(await page.getByRole("alertdialog").count(), 0, "no question for a single delete");

        await panel().getByRole("button", { name: "Clear load test history" }).click();
        const ask = page.getByRole("alertdialog", { name: "Clear load test history" });
        await ask.waitFor();
        await ask.getByText("Delete every stored load test report?", { exact: true }).waitFor();
        await ask.getByRole("button", { name: "Delete all", exact: true }).click();
        await panel().getByText("No load tests yet.", { exact: true }).waitFor();
        assertEqual(await call("loadtest_history", { limit: 100 }), [], "the stored history");
      },
    ],
    [
      "load test: the palette opens the studio and starts and stops a test",
      async () => {
        await page.getByRole("tab", { name: "Collections (Alt+1)" }).click();
        await palette("Load Test: Open Load Testing Studio");
        await studio().waitFor();
        await backToForm();
        await fixedTest(1, 30);
        await palette("Load Test: Start Load Test");
        await action("Stop").waitFor();
        await palette("Load Test: Stop the Running Load Test");
        await toast("Load test stopped").waitFor();
        await waitIdle();
      },
    ],
    [
      "load test: the page and the engine stop",
      async () => {
        await browser?.close();
        await server?.stop();
        if (work) rmSync(work, { recursive: true, force: true });
      },
    ],
  ];
}
