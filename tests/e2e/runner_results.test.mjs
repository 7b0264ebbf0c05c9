// The collection runner's results driven in Chromium against `corvanite --serve`: a live
// run of three fast-ok requests over four pasted rows, where one test fails on the second
// row and a script ends the third row early; the outcome filter, re-running the failed
// request alone, a stored run opened from the history and exported as JUnit XML, the
// summary, the matrix, the details of one request, a run stopped at its first failure, and
// a stored run of 2,000 iterations whose pages are its record's rows and that opens from
// them without its stored record changing, and a run that finishes while another program
// holds the database, listed at once with its record waiting and as stored once written.

import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual, callInPage, holdDatabase, nextFrames, pollUntil, tempDir } from "./harness.mjs";
import { openTransferPage } from "./import_export.test.mjs";

const ROWS = "user,expected\nalice,200\nbob,200\ncarol,200\ndave,200\n";

/** What the engine says of a finished run whose record waits for the database. */
const RECORD_WAITS = "The run's record is waiting for the database, which another program holds; it is written when the database is free";

/** The focused element of a results list: its test id, its text and where its row is
 *  drawn (the row's offset in the list; in the matrix also its row number and column). */
function focusedInList() {
  const el = document.activeElement;
  const row = el?.closest(".runner-virtual-row");
  if (!row) return null;
  const top = row.offsetTop + new DOMMatrix(getComputedStyle(row).transform).m42;
  const cells = [...row.querySelectorAll('[data-testid="run-matrix-cell"]')];
  return { testId: el.getAttribute("data-testid"), text: el.innerText, top, rowIndex: Number(row.getAttribute("aria-rowindex") ?? -1), cell: cells.indexOf(el) };
}

const ascending = (list) => list.every((v, i) => i === 0 || v > list[i - 1]);

/** How many rows of the list under `selector` are drawn wholly above and wholly below the
 *  view of its scroller (the row holding the focus left out: it is kept while out of view). */
function rowsBeyondTheView(selector) {
  const list = document.querySelector(selector);
  const scroller = list.matches(".overflow-auto") ? list : list.querySelector(".overflow-auto");
  const view = scroller.getBoundingClientRect();
  const rows = [...scroller.querySelectorAll(".runner-virtual-row")].filter((row) => !row.contains(document.activeElement));
  const above = rows.filter((row) => row.getBoundingClientRect().bottom <= view.top).length;
  const below = rows.filter((row) => row.getBoundingClientRect().top >= view.bottom).length;
  return `${above} above, ${below} below`;
}

export function runnerResultsTests() {
  let server;
  let browser;
  let page;
  let work;
  const call = async (cmd, args) => {
    const reply = await callInPage(page, cmd, args);
    assertEqual(reply.status, "ok", `${cmd}: ${JSON.stringify(reply.error ?? reply.thrown)}`);
    return reply.data;
  };
  const steps = () => page.getByTestId("run-result-step");
  const pill = () => page.getByTestId("run-status-pill");

  return [
    [
      "runner results: a collection whose second request fails for bob and whose first ends carol's iteration",
      async () => {
        work = tempDir("corvanite-e2e-runner-results-");
        ({ server, browser, page } = await openTransferPage({ dataDir: join(work, "data") }));
        const template = (await call("list_collections", {}))[0].requests[0];
        const url = "corvanite://debug/fast-ok";
        const made = await call("create_collection", { name: "Checks", directoryPath: join(work, "checks"), format: "yaml" });
        const scripts = {
          Alpha: 'if (pm.iterationData.get("user") === "carol") pm.execution.setNextRequest(null);',
          Beta: 'pm.test("user is not bob", () => pm.expect(pm.iterationData.get("user")).to.not.equal("bob"));',
          Gamma: "",
        };
        for (const [name, test_script] of Object.entries(scripts)) {
          const tab = { ...template, id: "", name, method: "GET", url, params: [], headers: [], collection_id: made.id, test_script, pre_request_script: "" };
          await call("save_collection_request", { collectionId: made.id, requestId: null, tab, folderPath: null });
        }
        await page.reload();
        await page.getByRole("treeitem", { name: "Checks", exact: true }).waitFor({ timeout: 10000 });
        const row = page.getByTestId("tree-row").filter({ has: page.getByRole("treeitem", { name: "Checks", exact: true }) });
        await row.hover();
        await row.getByRole("button", { name: "More actions for Checks" }).click();
        await page.getByRole("menuitem", { name: /^Run collection…/ }).click();
        await page.getByRole("button", { name: "Paste", exact: true }).click();
        await page.getByTestId("run-paste-text").fill(ROWS);
        await page.getByRole("button", { name: "Use this data" }).click();
        await page.getByTestId("run-sends").getByText("3 requests × 4 iterations = 12 sends", { exact: true }).waitFor({ timeout: 5000 });
      },
    ],
    [
      "runner results: the live run waits for its first iteration, then ends Completed with failures; the failed filter keeps bob's failure",
      async () => {
        await page.getByTestId("run-delay").fill("150");
        await page.getByTestId("run-delay").blur();
        await page.getByTestId("run-start").click();
        await page.getByTestId("run-results-empty").getByText("Waiting for the first iteration…", { exact: true }).waitFor({ timeout: 10000 });
        await page.getByTestId("run-result-iteration").first().waitFor({ timeout: 10000 });
        await pill().getByText("Completed with failures", { exact: true }).waitFor({ timeout: 30000 });
        // The finished run's cards: bob's iteration failed, and carol's ended at Alpha, so
        // Beta and Gamma never ran for her: two requests skipped.
        const cards = await page.getByTestId("run-counter").allInnerTexts();
        assertEqual(cards[0].split("\n"), ["Iterations", "4 / 4", "1 failed"], "the iterations card");
        assertEqual(cards[2].split("\n"), ["Requests", "10", "1 failed · 2 skipped"], "the requests card");
        const titles = await page.getByTestId("run-result-iteration").allInnerTexts();
        assertEqual(titles.length, 4, `four iterations in ${JSON.stringify(titles)}`);
        assert(titles[1].includes("Iteration 2 · bob"), `bob's iteration title in ${titles[1]}`);
        await page.getByText("→ end iteration", { exact: true }).waitFor({ timeout: 5000 });
        await page.getByRole("button", { name: "Failed (1)", exact: true }).click();
        assertEqual((await page.getByTestId("run-result-iteration").allInnerTexts()).length, 1, "only the failing iteration");
        const tests = await page.getByTestId("run-result-test").allInnerTexts();
        assertEqual(tests.map((t) => t.split(/\s+/)[0]), ["FAIL"], `only the failed test in ${JSON.stringify(tests)}`);
        assert(tests[0].includes("user is not bob"), `the test's name in ${tests[0]}`);
        await page.getByRole("button", { name: /^All \(/ }).click();
        await page.getByRole("textbox", { name: "Search results" }).fill("gamma");
        const gammas = await steps().allInnerTexts();
        assert(gammas.length === 3 && gammas.every((t) => t.includes("Gamma")), `Gamma ran in three iterations: ${JSON.stringify(gammas)}`);
        await page.getByRole("textbox", { name: "Search results" }).fill("");
      },
    ],
    [
      "runner results: Summary gives the failure's reason, and Show failed in Results switches tab and filter",
      async () => {
        await page.getByRole("tab", { name: "Summary" }).click();
        const byRequest = page.getByTestId("run-summary-requests");
        await byRequest.getByText("Beta", { exact: true }).waitFor({ timeout: 5000 });
        await page.getByRole("button", { name: "By test (1)", exact: true }).click();
        await page.getByTestId("run-summary-tests").getByText("Iteration 2", { exact: true }).waitFor({ timeout: 5000 });
        await page.getByRole("button", { name: "Failures (1)", exact: true }).click();
        const reasons = await page.getByTestId("run-failure-reason").allInnerTexts();
        assertEqual(reasons.length, 1, `one failure: ${JSON.stringify(reasons)}`);
        assert(/^user is not bob: .+/.test(reasons[0]), `the reason names the test and its error: ${reasons[0]}`);
        await page.getByRole("button", { name: "Show failed in Results" }).click();
        assertEqual(await page.getByRole("tab", { name: "Results" }).getAttribute("aria-selected"), "true", "the Results tab");
        assertEqual(await page.getByRole("button", { name: "Failed (1)", exact: true }).getAttribute("aria-pressed"), "true", "the failed filter");
        await page.getByRole("button", { name: /^All \(/ }).click();
      },
    ],
    [
      "runner results: the matrix has one row per iteration and Not run where carol's iteration ended",
      async () => {
        await page.getByRole("tab", { name: "Matrix" }).click();
        const rows = page.getByTestId("run-matrix-row");
        await rows.first().waitFor({ timeout: 5000 });
        assertEqual(await rows.count(), 4, "four iterations");
        const carol = await rows.nth(2).getByTestId("run-matrix-cell").allInnerTexts();
        assertEqual(carol.length, 3, `three columns: ${JSON.stringify(carol)}`);
        assert(carol[0].startsWith("PASS") && carol[1] === "Not run" && carol[2] === "Not run", `carol's cells: ${JSON.stringify(carol)}`);
        const bob = await rows.nth(1).getByTestId("run-matrix-cell").allInnerTexts();
        assert(bob[1].startsWith("FAIL"), `bob's Beta cell: ${JSON.stringify(bob)}`);
        await rows.nth(1).getByTestId("run-matrix-cell").nth(1).click();
        await page.getByTestId("run-cell-outcome").getByText("FAIL", { exact: true }).waitFor({ timeout: 5000 });
        const outlined = () => page.getByTestId("run-matrix-grid").locator('[data-testid="run-matrix-cell"].outline').allInnerTexts();
        const selected = await outlined();
        assert(selected.length === 1 && selected[0].startsWith("FAIL"), `the selected cell alone is outlined: ${JSON.stringify(selected)}`);
        await page.getByRole("button", { name: "Close details" }).click();
        assertEqual(await outlined(), [], "no cell outlined once the details close");
        await page.getByRole("tab", { name: "Results" }).click();
      },
    ],
    [
      "runner results: a step's details show the response body, the headers sent and the raw request",
      async () => {
        await steps().first().click();
        const details = page.getByTestId("run-cell-details");
        await details.waitFor({ timeout: 5000 });
        await details.getByText("Iteration 1 · alice", { exact: true }).waitFor({ timeout: 5000 });
        await details.getByTestId("run-cell-body").locator(".cm-content").waitFor({ timeout: 5000 });
        const body = await details.getByTestId("run-cell-body").locator(".cm-content").innerText();
        assert(body.trim().length > 0, "the response body is shown");
        await details.getByRole("tab", { name: "Request" }).click();
        await details.getByRole("table", { name: "Headers sent" }).waitFor({ timeout: 5000 });
        const raw = await details.getByTestId("run-cell-raw").innerText();
        assert(raw.startsWith("GET "), `the raw request: ${raw.slice(0, 80)}`);
        await details.getByRole("tab", { name: "Variables (2)" }).click();
        await details.getByText("{{user}}", { exact: true }).waitFor({ timeout: 5000 });
        await details.getByRole("tab", { name: /^Tests \(/ }).click();
        await details.getByText("This request has no pm.test assertions; a 4xx / 5xx status fails it.", { exact: true }).waitFor({ timeout: 5000 });
        await page.getByRole("button", { name: "Close details" }).click();
      },
    ],
    [
      "runner results: Re-run failed (1) runs only that request",
      async () => {
        const rerun = page.getByRole("button", { name: "Re-run failed (1)" });
        assertEqual(await rerun.getAttribute("title"), "Run only the requests that failed, with the same settings", "its title");
        await rerun.click();
        // The last run stays shown until the engine starts the new one, and it too ended
        // Completed with failures: the new run is the one whose every step is Beta.
        await page.waitForFunction(() => {
          const shown = [...document.querySelectorAll('[data-testid="run-result-step"]')];
          return shown.length > 0 && shown.every((step) => step.innerText.includes("Beta"));
        });
        await pill().getByText("Completed with failures", { exact: true }).waitFor({ timeout: 30000 });
        const texts = await steps().allInnerTexts();
        assert(texts.length === 4 && texts.every((t) => t.includes("Beta")), `Beta alone in every iteration: ${JSON.stringify(texts)}`);
        await page.getByRole("tab", { name: "Matrix" }).click();
        const headers = await page.getByTestId("run-matrix-grid").getByRole("columnheader").allTextContents();
        assertEqual(headers.map((h) => h.replace(/\s+/g, "")), ["#", "Iteration", "GETBeta", "Result"], "the new run's single column");
        await page.getByRole("tab", { name: "Results" }).click();
      },
    ],
    [
      "runner results: a stored run opened from the history says From history",
      async () => {
        await page.getByRole("button", { name: "Back to run setup" }).click();
        const entries = page.getByTestId("run-history-entry");
        await entries.nth(1).waitFor({ timeout: 10000 });
        assertEqual(await entries.nth(1).getAttribute("data-status"), "failed", "the first run's dot");
        await entries.nth(1).click();
        await page.getByTestId("run-from-history").waitFor({ timeout: 10000 });
        assertEqual((await page.getByTestId("run-result-iteration").allInnerTexts()).length, 4, "the stored run's iterations");
        await page.getByText("→ end iteration", { exact: true }).waitFor({ timeout: 5000 });
      },
    ],
    [
      "runner results: Export as JUnit XML writes a file xmllint accepts",
      async () => {
        const file = join(work, "run.xml");
        await page.evaluate((path) => window.__dialogAnswers.push(path), file);
        await page.getByTestId("run-export").click();
        await page.getByRole("menuitem", { name: "JUnit XML (CI)" }).click();
        await page.getByText("Results exported", { exact: true }).waitFor({ timeout: 10000 });
        const dialog = (await page.evaluate(() => window.__dialogCalls)).at(-1);
        assertEqual(dialog.options.title, "Export run results", "the dialog's title");
        assert(dialog.options.defaultPath.endsWith(".xml"), `the default path ${dialog.options.defaultPath}`);
        assert(existsSync(file), "the report was written");
        execFileSync("xmllint", ["--noout", file]);
      },
    ],
    [
      "runner results: Open the request in a tab opens the saved request",
      async () => {
        await steps().first().click();
        await page.getByRole("button", { name: "Open the request in a tab" }).click();
        await page.getByRole("tab", { name: /Alpha/ }).first().waitFor({ timeout: 5000 });
        await page.getByTestId("run-cell-details").waitFor({ state: "detached", timeout: 5000 });
      },
    ],
    [
      "runner results: a run stopped at its first failure shows Stopped",
      async () => {
        const row = page.getByTestId("tree-row").filter({ has: page.getByRole("treeitem", { name: "Checks", exact: true }) });
        await row.hover();
        await row.getByRole("button", { name: "More actions for Checks" }).click();
        await page.getByRole("menuitem", { name: /^Run collection…/ }).click();
        await page.getByRole("checkbox", { name: /^Stop run on failure/ }).check();
        await page.getByTestId("run-start").click();
        await pill().getByText("Stopped", { exact: true }).waitFor({ timeout: 30000 });
        assertEqual(await page.getByTestId("run-result-iteration").count(), 2, "alice's and bob's iterations ran");
        await page.getByText(/^Stopped at iteration 2: .Beta. did not pass/).waitFor({ timeout: 5000 });
      },
    ],
    [
      "runner results: a finished run without failures says all passed, and its iteration reads Iteration 1",
      async () => {
        await page.getByRole("button", { name: "Back to run setup" }).click();
        await page.getByRole("checkbox", { name: /^Stop run on failure/ }).uncheck();
        await page.getByRole("button", { name: "Remove data" }).click();
        await page.getByRole("checkbox", { name: "Run Beta" }).uncheck();
        await page.getByTestId("run-start").click();
        await pill().getByText("Passed", { exact: true }).waitFor({ timeout: 30000 });
        const cards = await page.getByTestId("run-counter").allInnerTexts();
        assertEqual(cards[0].split("\n"), ["Iterations", "1 / 1", "all passed"], "the iterations card once the run is over");
        assertEqual((await page.getByTestId("run-result-iteration").allInnerTexts()).map((t) => t.split("\n")[0]), ["Iteration 1"], "the iteration's title");
      },
    ],
    [
      "runner results: Tab and Shift+Tab go through the rows of the results and the matrix in the order they are seen, before and after a long scroll",
      async () => {
        await page.getByRole("button", { name: "Back to run setup" }).click();
        await page.getByRole("button", { name: "Paste", exact: true }).click();
        await page.getByTestId("run-paste-text").fill(`user\n${Array.from({ length: 80 }, (_, i) => `u${i + 1}`).join("\n")}\n`);
        await page.getByRole("button", { name: "Use this data" }).click();
        await page.getByTestId("run-start").click();
        await pill().getByText("Passed", { exact: true }).waitFor({ timeout: 30000 });
        const focused = () => page.evaluate(focusedInList);
        const walk = async (key, times) => {
          const seen = [];
          for (let i = 0; i < times; i++) {
            await page.keyboard.press(key);
            seen.push(await focused());
          }
          return seen;
        };
        // The tree: an iteration, then its two steps (their tests and notes take no focus).
        await page.getByTestId("run-result-iteration").first().focus();
        const first = [await focused(), ...(await walk("Tab", 7))];
        assert(first.every((f) => f !== null), `every Tab lands on a row: ${JSON.stringify(first)}`);
        assertEqual(first.slice(0, 4).map((f) => f.testId), ["run-result-iteration", "run-result-step", "run-result-step", "run-result-iteration"], "the rows Tab visits");
        assert(ascending(first.map((f) => f.top)), `each Tab goes down the list: ${JSON.stringify(first.map((f) => f.top))}`);
        const held = first.at(-1);
        // Far down: the rows now in view are the ones the list reuses; the focused row, out
        // of view, still holds its iteration's step.
        const scroller = page.getByTestId("run-results-tree").locator(".overflow-auto");
        await page.evaluate(() => document.querySelectorAll('[data-testid="run-result-step"]').forEach((el) => (el.__before = true)));
        await scroller.evaluate((el) => (el.scrollTop = el.scrollHeight / 2));
        await nextFrames(page);
        const middle = page.getByTestId("run-result-iteration").filter({ hasText: /^Iteration 4\d\b/ }).first();
        await middle.waitFor({ timeout: 5000 });
        assertEqual((await focused())?.text, held.text, "the focused row scrolled out of view");
        // Once the view rests, 20 items are drawn beyond it on each side.
        await pollUntil(async () => (await page.evaluate(rowsBeyondTheView, '[data-testid="run-results-tree"]')) === "20 above, 20 below", { timeout: 5000 });
        assertEqual(await page.evaluate(rowsBeyondTheView, '[data-testid="run-results-tree"]'), "20 above, 20 below", "the tree's rows beyond the view");
        assert(await page.evaluate(() => [...document.querySelectorAll('[data-testid="run-result-step"]')].some((el) => el.__before)), "the list reuses its rows");
        await middle.focus();
        const down = [await focused(), ...(await walk("Tab", 6))];
        const up = await walk("Shift+Tab", 6);
        assert(ascending(down.map((f) => f.top)), `Tab goes down the list after the scroll: ${JSON.stringify(down.map((f) => f.top))}`);
        assertEqual(up.map((f) => f.text), down.slice(0, -1).reverse().map((f) => f.text), "Shift+Tab goes back up through the same rows");
        // The matrix: a row's cells in order, then the next row's.
        await page.getByRole("tab", { name: "Matrix" }).click();
        await page.getByTestId("run-matrix-row").first().waitFor({ timeout: 5000 });
        await page.getByTestId("run-matrix-grid").evaluate((el) => (el.scrollTop = el.scrollHeight / 2));
        await nextFrames(page);
        // 14 rows beyond the view on each side once it rests.
        await pollUntil(async () => (await page.evaluate(rowsBeyondTheView, '[data-testid="run-matrix-grid"]')) === "14 above, 14 below", { timeout: 5000 });
        assertEqual(await page.evaluate(rowsBeyondTheView, '[data-testid="run-matrix-grid"]'), "14 above, 14 below", "the matrix's rows beyond the view");
        const cell = page.locator('[data-testid="run-matrix-row"][aria-rowindex="44"]').getByTestId("run-matrix-cell").first();
        await cell.focus();
        const cells = [await focused(), ...(await walk("Tab", 5))];
        assertEqual(cells.map((f) => f.cell), [0, 1, 0, 1, 0, 1], "the cells of each row in turn");
        assert(ascending(cells.filter((f) => f.cell === 0).map((f) => f.rowIndex)), `row after row: ${JSON.stringify(cells)}`);
        assert(ascending(cells.filter((f) => f.cell === 0).map((f) => f.top)), `down the grid: ${JSON.stringify(cells)}`);
        const back = await walk("Shift+Tab", 5);
        assertEqual(back.map((f) => `${f.rowIndex}:${f.cell}`), cells.slice(0, -1).reverse().map((f) => `${f.rowIndex}:${f.cell}`), "Shift+Tab goes back through the same cells");
        await page.getByRole("tab", { name: "Results" }).click();
      },
    ],
    [
      "runner results: the matrix clips a label or a cell's text only where it runs out of its box",
      async () => {
        await page.getByRole("button", { name: "Back to run setup" }).click();
        await page.getByRole("button", { name: "Remove data" }).click();
        await page.getByRole("button", { name: "Paste", exact: true }).click();
        await page.getByTestId("run-paste-text").fill(`user\n${"W".repeat(70)}\nbo\n`);
        await page.getByRole("button", { name: "Use this data" }).click();
        await page.getByTestId("run-start").click();
        await pill().getByText("Passed", { exact: true }).waitFor({ timeout: 30000 });
        await page.getByRole("tab", { name: "Matrix" }).click();
        await page.getByTestId("run-matrix-row").nth(1).waitFor({ timeout: 5000 });
        // Clipped: the box hides the end of its text behind an ellipsis; whole: the text is
        // all inside its box.
        const boxes = () =>
          page.evaluate(() =>
            [...document.querySelectorAll('[data-testid="run-matrix-row"]')].map((row) => {
              const box = (el) => ({ clipped: getComputedStyle(el).textOverflow === "ellipsis", runsOut: el.scrollWidth > el.clientWidth });
              const texts = [...row.querySelectorAll('button[data-testid="run-matrix-cell"] > span:first-child')].map(box);
              return { label: box(row.children[1]), texts };
            }),
          );
        // The matrix may still show the run before, and every text is clipped until the grid
        // has measured its rooms: wait for this run's long label and the short one decided.
        const firstLabel = () => page.evaluate(() => document.querySelector('[data-testid="run-matrix-row"]')?.children[1]?.title);
        await pollUntil(
          async () => {
            if ((await firstLabel()) !== `${"W".repeat(60)}…`) return false;
            const [first, second] = await boxes();
            return first?.label.clipped && second && !second.label.clipped && [first, second].every((r) => r.texts.every((t) => !t.clipped));
          },
          { timeout: 5000 },
        );
        const [long, short] = await boxes();
        assertEqual(long.label, { clipped: true, runsOut: true }, "the long label is clipped");
        assertEqual(short.label, { clipped: false, runsOut: false }, "the short label shows whole");
        for (const { texts } of [long, short]) {
          assert(texts.length === 2 && texts.every((t) => !t.runsOut && !t.clipped), `each cell's text shows whole: ${JSON.stringify(texts)}`);
        }
        assertEqual(await page.getByTestId("run-matrix-row").first().locator("span").nth(1).getAttribute("title"), `${"W".repeat(60)}…`, "the whole label as the title");
        await page.getByRole("tab", { name: "Results" }).click();
      },
    ],
    [
      "runner results: a stored run of 2,000 iterations comes by pages of its record and opens from the history, and neither changes its stored record",
      async () => {
        const collection = (await call("list_collections", {})).find((c) => c.name === "Checks");
        const dataset = await call("data_dataset_parse", { text: `user\n${Array.from({ length: 2000 }, (_, i) => `u${i}`).join("\n")}\n`, format: "auto" });
        assertEqual(dataset.row_count, 2000, "the rows read");
        const config = {
          collection_id: collection.id, folder_path: null, request_ids: collection.requests.map((r) => r.id), dataset_id: dataset.dataset_id,
          iterations: 2000, environment_id: null, delay_ms: 0, stop_on_failure: false,
        };
        // Started through a channel of the page's bridge that takes only the end: the run's
        // rows are not what this looks at.
        const runId = await page.evaluate(
          (config) =>
            new Promise((resolve, reject) => {
              const bridge = window.__CORVANITE_BRIDGE__;
              const id = bridge.registerChannel((frame) => {
                if (frame.end === undefined && frame.message.type === "finished") {
                  bridge.unregisterChannel(id);
                  resolve(frame.message.run_id);
                }
              });
              bridge.invoke("data_run_start", { config, onEvent: `__CHANNEL__:${id}` }).catch((e) => reject(new Error(JSON.stringify(e))));
            }),
          config,
        );
        const record = await call("data_run_record", { runId });
        assertEqual(record.rows.length, 2000, "every iteration comes back");
        assertEqual(record.rows.map((r) => r.index).join(","), Array.from({ length: 2000 }, (_, i) => i).join(","), "in order");
        assert(record.rows.every((r) => r.steps.length === 3), "each iteration with its three requests");
        // Its pages, read out of the same stored record, are the record's rows in turn; the
        // first carries the record without them.
        const paged = [];
        for (let offset = 0; offset < 2000; ) {
          const page = await call("data_run_rows", { runId, offset, limit: 1000 });
          assertEqual(page.total, 2000, "every page counts the saved iterations");
          assertEqual(page.record === null, offset !== 0, "only the first page carries the record");
          if (offset === 0) assertEqual(JSON.stringify(page.record), JSON.stringify({ ...record, rows: [] }), "the record without its rows");
          assert(page.rows.length > 0, "a page short of the end holds rows");
          paged.push(...page.rows);
          offset += page.rows.length;
        }
        assertEqual(JSON.stringify(paged), JSON.stringify(record.rows), "the pages are the record's rows");
        const stored = () =>
          execFileSync("sqlite3", ["-readonly", join(work, "data", "corvanite.db"), `SELECT record_json FROM collection_runs WHERE id = '${runId.replace(/'/g, "''")}'`], {
            encoding: "utf8",
            maxBuffer: 256 * 1024 * 1024,
          });
        const before = stored();
        assertEqual(JSON.parse(before).rows.length, 2000, "the stored record holds the iterations");
        await page.reload();
        await page.getByTestId("engine-status").filter({ hasText: "Engine: Healthy" }).waitFor({ timeout: 15000 });
        const row = page.getByTestId("tree-row").filter({ has: page.getByRole("treeitem", { name: "Checks", exact: true }) });
        await row.hover();
        await row.getByRole("button", { name: "More actions for Checks" }).click();
        await page.getByRole("menuitem", { name: /^Run collection…/ }).click();
        await page.getByTestId("run-history-entry").first().click();
        await page.getByTestId("run-from-history").waitFor({ timeout: 10000 });
        await page.getByTestId("run-counter").first().getByText(/^2,?000 \/ 2,?000$/).waitFor({ timeout: 10000 });
        await page.getByTestId("run-result-iteration").first().waitFor({ timeout: 10000 });
        await page.getByRole("tab", { name: "Matrix" }).click();
        await page.getByTestId("run-matrix-row").first().waitFor({ timeout: 10000 });
        await page.getByRole("tab", { name: "Results" }).click();
        assert(stored() === before, "the stored record is byte for byte what it was before the run was opened");
      },
    ],
    [
      "runner results: a run finished while another program holds the database is listed at once, its record waiting, and as stored once written",
      async () => {
        await page.getByRole("button", { name: "Back to run setup" }).click();
        const entries = page.getByTestId("run-history-entry");
        await entries.first().waitFor({ timeout: 10000 });
        const before = await entries.count();
        const firstRecord = () => page.evaluate(() => document.querySelector('[data-testid="run-history-entry"]')?.getAttribute("data-record"));
        const hold = holdDatabase(join(work, "data", "corvanite.db"));
        try {
          await hold.held;
          await page.getByTestId("run-start").click();
          await pill().getByText("Passed", { exact: true }).waitFor({ timeout: 60000 });
          await page.getByRole("button", { name: "Back to run setup" }).click();
          await pollUntil(async () => (await entries.count()) === before + 1, { timeout: 10000 });
          assertEqual(await firstRecord(), "unstored", "the finished run is listed first, not stored yet");
          assertEqual(await entries.first().getByTestId("run-history-unstored").innerText(), RECORD_WAITS, "with the engine's word for it");
        } finally {
          await hold.release();
        }
        await pollUntil(async () => (await firstRecord()) === "stored", { timeout: 60000 });
        assertEqual(await entries.count(), before + 1, "listed once, as stored");
        assertEqual(await page.getByTestId("run-history-unstored").count(), 0, "nothing waits any more");
      },
    ],
    [
      "runner results: close",
      async () => {
        await browser?.close();
        await server?.stop();
      },
    ],
  ];
}
