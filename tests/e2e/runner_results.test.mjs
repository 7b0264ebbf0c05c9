// The collection runner's results driven in Chromium against `corvanite --serve`: a live
// run of three fast-ok requests over four pasted rows, where one test fails on the second
// row and a script ends the third row early; the outcome filter, re-running the failed
// request alone, and a stored run opened from the history.

import { join } from "node:path";
import { assert, assertEqual, callInPage, tempDir } from "./harness.mjs";
import { openTransferPage } from "./import_export.test.mjs";

const ROWS = "user,expected\nalice,200\nbob,200\ncarol,200\ndave,200\n";

export function runnerResultsTests() {
  let server;
  let browser;
  let page;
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
        ({ server, browser, page } = await openTransferPage());
        const work = tempDir("corvanite-e2e-runner-results-");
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
      "runner results: Re-run failed (1) runs only that request",
      async () => {
        const rerun = page.getByRole("button", { name: "Re-run failed (1)" });
        assertEqual(await rerun.getAttribute("title"), "Run only the requests that failed, with the same settings", "its title");
        await rerun.click();
        await pill().getByText("Running…", { exact: true }).waitFor({ timeout: 10000 }).catch(() => {});
        await pill().getByText("Completed with failures", { exact: true }).waitFor({ timeout: 30000 });
        const texts = await steps().allInnerTexts();
        assert(texts.length === 4 && texts.every((t) => t.includes("Beta")), `Beta alone in every iteration: ${JSON.stringify(texts)}`);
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
      "runner results: close",
      async () => {
        await browser?.close();
        await server?.stop();
      },
    ],
  ];
}
