// The collection runner's setup driven in Chromium against `corvanite --serve`: opening it
// from the collection menu, pasted and loaded data (and the engine's own complaints about
// it), moving rows by key and by drag, folder labels, starting a run and the run history.
// File dialogs are answered from the queue of the harness's answerPluginCalls; every engine
// command runs.

import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual, callInPage, pollUntil, tempDir } from "./harness.mjs";
import { openTransferPage } from "./import_export.test.mjs";

const FOUR_ROWS = "user,expected\nalice,200\nbob,200\ncarol,200\ndave,200\n";

export function runnerSetupTests() {
  let server;
  let browser;
  let page;
  let work;
  const ids = {};
  const call = async (cmd, args) => {
    const reply = await callInPage(page, cmd, args);
    assertEqual(reply.status, "ok", `${cmd}: ${JSON.stringify(reply.error ?? reply.thrown)}`);
    return reply.data;
  };
  const setup = () => page.getByTestId("runner-setup");
  const rowNames = () => page.getByTestId("run-order-row").evaluateAll((rows) =>
    rows.sort((a, b) => Number(a.dataset.runRow) - Number(b.dataset.runRow)).map((r) => r.querySelector(".truncate")?.textContent ?? ""),
  );
  const orderRow = (index) => page.locator(`[data-run-row="${index}"]`);
  const dialog = () => page.getByTestId("run-data-dialog");
  const openRunnerFor = async (name) => {
    const row = page.getByTestId("tree-row").filter({ has: page.getByRole("treeitem", { name, exact: true }) });
    await row.hover();
    await row.getByRole("button", { name: `More actions for ${name}` }).click();
    await page.getByRole("menu", { name: `More actions for ${name}` }).getByRole("menuitem", { name: /^Run collection…/ }).click();
    await setup().waitFor();
  };
  const paste = async (text) => {
    await page.getByRole("button", { name: "Paste", exact: true }).click();
    await page.getByTestId("run-paste-text").fill(text);
    await dialog().getByRole("button", { name: "Use this data" }).click();
  };

  return [
    [
      "runner: three fast-ok requests, a nested folder and a long collection",
      async () => {
        ({ server, browser, page } = await openTransferPage());
        work = tempDir("corvanite-e2e-runner-");
        const template = (await call("list_collections", {}))[0]?.requests[0];
        assert(template, "a saved request to copy the shape of");
        const url = "corvanite://debug/fast-ok";
        const save = (collectionId, name, folderPath = null) =>
          call("save_collection_request", {
            collectionId,
            requestId: null,
            folderPath,
            tab: { ...template, id: "", name, method: "GET", url, params: [], headers: [], test_script: "", pre_request_script: "", collection_id: collectionId },
          });
        const three = await call("create_collection", { name: "Three", directoryPath: join(work, "three"), format: "yaml" });
        for (const name of ["Alpha", "Beta", "Gamma"]) await save(three.id, name);
        const nested = await call("create_collection", { name: "Nested", directoryPath: join(work, "nested"), format: "yaml" });
        await call("create_folder", { collectionId: nested.id, parentPath: null, name: "API" });
        let folders = (await call("list_collections", {})).find((c) => c.id === nested.id).folders;
        await call("create_folder", { collectionId: nested.id, parentPath: folders[0].relative_path, name: "Users" });
        folders = (await call("list_collections", {})).find((c) => c.id === nested.id).folders;
        ids.usersPath = folders.find((f) => f.name === "Users").relative_path;
        await save(nested.id, "List users", ids.usersPath);
        const many = await call("create_collection", { name: "Many", directoryPath: join(work, "many"), format: "yaml" });
        for (let i = 0; i < 40; i += 1) await save(many.id, `Request ${String(i + 1).padStart(2, "0")}`);
        Object.assign(ids, { three: three.id, nested: nested.id, many: many.id });
        await page.reload();
        await page.getByRole("treeitem", { name: "Three", exact: true }).waitFor();
      },
    ],
    [
      "runner: Run collection… opens the setup; pasted rows plan one iteration per row; the engine's complaints show in the dialog",
      async () => {
        await openRunnerFor("Three");
        await page.getByTestId("run-order-count").getByText(/^3 of 3 selected/).waitFor();
        assertEqual(await rowNames(), ["Alpha", "Beta", "Gamma"], "the collection's order");
        await page.getByTestId("run-sends").getByText("3 requests × 1 iteration = 3 sends", { exact: true }).waitFor();

        await paste(FOUR_ROWS);
        await dialog().waitFor({ state: "hidden" });
        await page.getByTestId("run-data-summary").getByText("CSV · 4 rows · 2 variables", { exact: true }).waitFor();
        await page.getByTestId("run-sends").getByText("3 requests × 4 iterations = 12 sends", { exact: true }).waitFor();
        assertEqual(await page.getByTestId("run-iterations").isDisabled(), true, "iterations follow the data");
        await page.getByRole("button", { name: "Preview data" }).click();
        await dialog().getByTestId("run-preview-bar").getByText(/4 rows = 4 iterations · 2 variables/).waitFor();
        assertEqual(await dialog().getByTitle("{{user}}").count(), 1, "a column headed by its variable");
        assertEqual((await dialog().getByTestId("run-preview-row").first().innerText()).split(/\s+/), ["1", "alice", "200"], "the first row");
        await page.keyboard.press("Escape");
        await dialog().waitFor({ state: "hidden" });
        await page.getByRole("button", { name: "Remove data" }).click();
        await page.getByTestId("run-sends").getByText("3 requests × 1 iteration = 3 sends", { exact: true }).waitFor();

        for (const [text, complaint] of [
          ["user,expected\n", /^The data has a header but no rows\.$/],
          ['{"a":1}', /^The JSON is an object; /],
        ]) {
          await paste(text);
          await dialog().getByTestId("run-paste-error").getByText(complaint).waitFor();
          assertEqual(await page.getByTestId("run-data-card").count(), 0, `nothing loaded from ${JSON.stringify(text)}`);
          await page.keyboard.press("Escape");
          await dialog().waitFor({ state: "hidden" });
        }
      },
    ],
    [
      "runner: Select file loads a CSV through the open dialog and Remove data clears it",
      async () => {
        const file = join(work, "people.csv");
        writeFileSync(file, FOUR_ROWS);
        await page.evaluate((path) => window.__dialogAnswers.push(path), file);
        await page.getByRole("button", { name: "Select file" }).click();
        await page.getByTestId("run-data-card").getByTitle(/people\.csv$/).waitFor();
        const open = await page.evaluate(() => window.__dialogCalls.at(-1));
        assertEqual([open.cmd, open.options.title, open.options.filters.map((f) => f.name)], ["plugin:dialog|open", "Load data file", ["Data (CSV, JSON)", "All files"]], "the open dialog");
        await page.getByRole("button", { name: "Remove data" }).click();
        await page.getByRole("button", { name: "Select file" }).waitFor();
      },
    ],
    [
      "runner: Alt+↓ on the last row does nothing, Alt+↑ on row 2 moves it up with the focus kept, Reset order restores the order",
      async () => {
        const reset = page.getByRole("button", { name: "Reset order" });
        assertEqual(await reset.isDisabled(), true, "Reset order before any move");
        await orderRow(2).focus();
        await page.keyboard.press("Alt+ArrowDown");
        assertEqual(await rowNames(), ["Alpha", "Beta", "Gamma"], "after Alt+↓ on the last row");
        await orderRow(1).focus();
        await page.keyboard.press("Alt+ArrowUp");
        await pollUntil(async () => JSON.stringify(await rowNames()) === JSON.stringify(["Beta", "Alpha", "Gamma"]));
        await pollUntil(() => page.evaluate(() => document.activeElement?.getAttribute("data-run-row") === "0"));
        assert((await page.evaluate(() => document.activeElement?.textContent ?? "")).includes("Beta"), "the moved row keeps the focus");
        assertEqual(await reset.isDisabled(), false, "Reset order after a move");
        await page.keyboard.press(" ");
        await page.getByTestId("run-order-count").getByText(/^2 of 3 selected/).waitFor();
        await page.keyboard.press("Enter");
        await page.getByTestId("run-order-count").getByText(/^3 of 3 selected/).waitFor();
        await reset.click();
        assertEqual(await rowNames(), ["Alpha", "Beta", "Gamma"], "after Reset order");
        assertEqual(await reset.isDisabled(), true, "Reset order once reset");
      },
    ],
    [
      "runner: dragging above the list's top edge scrolls it up; Escape leaves the order unchanged",
      async () => {
        await page.getByTestId("run-collection").selectOption(ids.many);
        await page.getByTestId("run-order-count").getByText(/^40 of 40 selected/).waitFor();
        const list = page.getByTestId("run-order-list");
        await list.evaluate((el) => (el.scrollTop = el.scrollHeight));
        await pollUntil(() => list.evaluate((el) => el.scrollTop > 0));
        const before = await list.evaluate((el) => el.scrollTop);
        const box = await list.boundingBox();
        const handle = page.locator('[data-run-row="39"] [data-testid="run-order-handle"]');
        const at = await handle.boundingBox();
        await page.mouse.move(at.x + at.width / 2, at.y + at.height / 2);
        await page.mouse.down();
        await page.mouse.move(at.x + at.width / 2, box.y + 4, { steps: 5 });
        await pollUntil(() => list.evaluate((el, start) => el.scrollTop < start - 24, before));
        await page.keyboard.press("Escape");
        await page.mouse.up();
        assertEqual(await page.getByRole("button", { name: "Reset order" }).isDisabled(), true, "the order after Escape");
      },
    ],
    [
      "runner: a folder api/users named API and Users reads API / Users and Run Users",
      async () => {
        await page.getByTestId("run-collection").selectOption(ids.nested);
        const folder = page.getByTestId("run-folder");
        assertEqual(await folder.locator("option").allTextContents(), ["Whole collection", "API", "API / Users"], "the folder options");
        await folder.selectOption(ids.usersPath);
        await page.getByTestId("run-start").getByText("Run Users", { exact: true }).waitFor();
        assertEqual(await rowNames(), ["List users"], "the folder's requests");
        await page.getByTestId("run-folder").selectOption("");
        await page.getByTestId("run-start").getByText("Run Nested", { exact: true }).waitFor();
      },
    ],
    [
      "runner: Run shows the results; the history gains the run with its dot; Clear history asks first",
      async () => {
        await page.getByTestId("run-collection").selectOption(ids.three);
        await page.getByTestId("run-start").click();
        await page.getByTestId("runner-results").waitFor();
        await page.getByTestId("run-status-pill").getByText("Passed", { exact: true }).waitFor();
        await page.getByRole("button", { name: "Back to run setup" }).click();
        const entry = page.getByTestId("run-history-entry");
        await entry.first().waitFor();
        assertEqual(await entry.count(), 1, "one stored run");
        assertEqual(await entry.first().getAttribute("data-status"), "passed", "its status dot");
        assert((await entry.first().innerText()).includes("1 iteration · 3 requests"), `the entry's counts in ${await entry.first().innerText()}`);
        await page.getByTestId("run-history-clear").click();
        const ask = page.getByRole("alertdialog", { name: "Clear run history" });
        await ask.waitFor();
        assertEqual(await ask.getByText("Delete the saved runs of this collection?", { exact: true }).count(), 1, "the question");
        await ask.getByRole("button", { name: "Clear", exact: true }).click();
        await page.getByText("No runs yet. Finished runs are saved here.", { exact: true }).waitFor();
      },
    ],
    [
      "runner: close",
      async () => {
        await browser?.close();
        await server?.stop();
      },
    ],
  ];
}
