// Files in the served page, driven in Chromium against `corvanite --serve` with nothing
// answered for the page: the import's "Choose files…", the export's folder and save
// dialogs go through the page's own file picker over the engine's folder listing, and a
// file dropped on the import dialog goes through the engine's private copy of it.

import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual, callInPage, launchBrowser, outputDir, pollUntil, runPaletteCommand, startHeadless, tempDir, waitForEngine } from "./harness.mjs";
import { CORPUS } from "./import_export.test.mjs";

const POSTMAN = join(CORPUS, "postman/collections");
const EPR = "defra-epr-backend__epr-backend.postman_collection.json";
const FORMAT = "postman-to-k6__2.1_format-v2.1.json";

export function servedFileTests() {
  let server;
  let browser;
  let page;
  let work;
  let dataDir;
  /** Every collection's name after the import (the seeded one among them), sorted. */
  let collectionNames = [];
  const picker = () => page.getByTestId("file-picker");
  const entries = () => picker().getByTestId("file-picker-entry");
  const importDialog = () => page.getByTestId("import-dialog");
  const exportDialog = () => page.getByTestId("export-dialog");
  const toast = (title) => page.getByTestId("toast").filter({ has: page.getByTestId("toast-title").getByText(title, { exact: true }) });
  const entryNames = async () => (await entries().getByTestId("file-picker-entry-name").allInnerTexts()).map((t) => t.trim());
  /** Waits until the picker shows the folder it opens in. Its heading shows at once, the
   *  folder once the engine has named and listed it; a folder typed before that is left
   *  for the one the picker opens in. */
  const started = () =>
    page.waitForFunction(() => {
      const list = document.querySelector('[data-testid="file-picker-list"]');
      return list !== null && !list.hasAttribute("aria-busy") && list.getAttribute("aria-label") !== "Entries of the folder";
    });
  /** Types a folder into the picker's path field and waits for its listing. */
  const goTo = async (folder) => {
    await started();
    await picker().getByLabel("Folder path").fill(folder);
    await picker().getByLabel("Folder path").press("Enter");
    // The picker may show that folder already (the last one used): the listing asked for is
    // read once the list is no longer busy.
    await page.waitForFunction((f) => {
      const list = document.querySelector('[data-testid="file-picker-list"]');
      return list?.getAttribute("aria-label") === `Entries of ${f}` && !list.hasAttribute("aria-busy");
    }, folder);
  };
  const openExport = async () => {
    await runPaletteCommand(page, "Export: Collections");
    await exportDialog().waitFor();
  };
  const chooseFormat = (label) =>
    exportDialog().getByRole("radio", { name: new RegExp(`^${label}`) }).locator("xpath=following-sibling::label").click();

  return [
    [
      "served files: a served page with nothing answered for it, and a folder of corpus collections",
      async () => {
        work = tempDir("corvanite-e2e-served-files-");
        dataDir = tempDir("corvanite-e2e-served-files-data-");
        const inbox = join(work, "inbox");
        mkdirSync(join(inbox, "nested"), { recursive: true });
        copyFileSync(join(POSTMAN, EPR), join(inbox, EPR));
        copyFileSync(join(POSTMAN, FORMAT), join(inbox, FORMAT));
        writeFileSync(join(inbox, "notes.txt"), "not a collection");
        writeFileSync(join(inbox, ".hidden.json"), "{}");
        mkdirSync(join(work, "out"));
        server = await startHeadless({ dataDir });
        browser = await launchBrowser();
        page = await browser.context.newPage();
        await page.goto(server.url);
        await waitForEngine(page);
      },
    ],
    [
      "served files: Import → Choose files… through the page's picker, two collections chosen from the keyboard",
      async () => {
        await page.keyboard.press("Control+o");
        await importDialog().getByText("Choose what to import").waitFor();
        await importDialog().getByRole("button", { name: "Choose files…" }).click();
        await picker().getByRole("heading", { name: "Choose collections, environments or specs" }).waitFor();
        await goTo(join(work, "inbox"));
        // Folders first; the filter leaves out notes.txt and hidden files.
        assertEqual(await entryNames(), ["nested", EPR, FORMAT], "the entries shown");
        assertEqual(
          await picker().getByLabel("File type").locator("option").allInnerTexts(),
          ["Collections, environments, specs (*.json, *.yaml, *.yml, *.har, *.bru)", "All files (*)"],
          "the filters",
        );
        mkdirSync(outputDir, { recursive: true });
        await page.screenshot({ path: join(outputDir, "served-file-picker-light.png") });
        await page.keyboard.press("Control+Shift+T");
        await page.waitForFunction(() => document.documentElement.classList.contains("dark"));
        await page.screenshot({ path: join(outputDir, "served-file-picker-dark.png") });
        await page.keyboard.press("Control+Shift+T");
        await page.waitForFunction(() => !document.documentElement.classList.contains("dark"));
        // The list: Down moves and chooses, Ctrl+Down moves alone, Space adds, Enter opens.
        const list = picker().getByTestId("file-picker-list");
        await list.focus();
        await page.keyboard.press("Home");
        await page.keyboard.press("ArrowDown");
        await page.keyboard.press("Control+ArrowDown");
        await page.keyboard.press("Space");
        assertEqual(await list.getByRole("option", { selected: true }).count(), 2, "two files chosen");
        await page.keyboard.press("Enter");
        await picker().waitFor({ state: "detached" });
        await importDialog().getByText("Collections", { exact: true }).waitFor();
        const rows = importDialog().getByTestId("import-source");
        assertEqual(await rows.count(), 2, "one row per chosen file");
        assertEqual((await rows.nth(0).innerText()).split("\n")[0], EPR, "the first file's row");
        await importDialog().getByTestId("files-import").click();
        await toast("Import complete").waitFor();
        const listed = await callInPage(page, "list_collections", {});
        collectionNames = listed.data.map((c) => c.name).sort();
        assert(collectionNames.includes("EPR Backend") && collectionNames.includes("Format"), `the imported collections: ${collectionNames}`);
      },
    ],
    [
      "served files: a typed folder that does not exist says so, Escape cancels and changes nothing",
      async () => {
        await page.keyboard.press("Control+o");
        await importDialog().getByRole("button", { name: "Choose files…" }).click();
        await picker().waitFor();
        const missing = join(work, "nowhere");
        await started();
        await picker().getByLabel("Folder path").fill(missing);
        await picker().getByLabel("Folder path").press("Enter");
        await picker().getByTestId("file-picker-error").getByText(`The folder '${missing}' does not exist`).waitFor();
        await page.keyboard.press("Escape");
        await picker().waitFor({ state: "detached" });
        await importDialog().getByText("Choose what to import").waitFor();
        await page.keyboard.press("Escape");
        await importDialog().waitFor({ state: "detached" });
      },
    ],
    [
      "served files: Export → Export to folder… writes the files into the folder chosen",
      async () => {
        await openExport();
        await chooseFormat("Postman");
        await exportDialog().getByText(`Creates ${collectionNames.length} files in a folder you choose:`).waitFor();
        await exportDialog().getByTestId("export-button").click();
        await picker().getByRole("heading", { name: "Choose a folder for the exported files" }).waitFor();
        const out = join(work, "out");
        await goTo(out);
        assertEqual(await picker().getByTestId("file-picker-chosen-folder").innerText(), `Chooses ${out}`, "the folder to be chosen");
        await picker().getByTestId("file-picker-confirm").click();
        await toast("Export complete").waitFor();
        const written = readdirSync(out).sort();
        const names = written.map((f) => JSON.parse(readFileSync(join(out, f), "utf8")).info.name).sort();
        assertEqual(names, collectionNames, "one file per collection in the folder");
      },
    ],
    [
      "served files: a single export is saved under the name typed, and an existing file is replaced only after Replace",
      async () => {
        const target = join(work, "out", "backup.json");
        const saved = () => (existsSync(target) ? readFileSync(target, "utf8") : "");
        for (const round of ["new", "again"]) {
          if (round === "again") writeFileSync(target, "an older backup");
          await openExport();
          await chooseFormat("Corvanite");
          await exportDialog().getByText("Creates one file:").waitFor();
          await exportDialog().getByTestId("export-button").click();
          await picker().getByRole("heading", { name: "Save export" }).waitFor();
          const name = picker().locator("[data-file-name]");
          assert((await name.inputValue()).endsWith(".json"), "the plan's file name is suggested");
          await goTo(join(work, "out"));
          await name.fill("backup.json");
          await name.press("Enter");
          if (round === "again") {
            const question = page.getByTestId("file-picker-overwrite");
            await question.getByText('Replace "backup.json"?').waitFor();
            await page.screenshot({ path: join(outputDir, "served-file-picker-replace.png") });
            await question.getByRole("button", { name: "Cancel" }).click();
            await question.waitFor({ state: "detached" });
            assertEqual(await name.inputValue(), "backup.json", "the name is kept");
            assertEqual(saved(), "an older backup", "nothing is replaced before Replace");
            await picker().getByTestId("file-picker-confirm").click();
            await question.getByRole("button", { name: "Replace" }).click();
          }
          await exportDialog().waitFor({ state: "detached" });
          const message = await toast("Export complete").filter({ hasText: target }).first().getByTestId("toast-message").innerText();
          assert(message.startsWith(`Saved ${collectionNames.length} collections (`), `the toast: ${message}`);
          assert(await pollUntil(() => saved().startsWith("{")), "the file was written");
          const collections = JSON.parse(saved()).collections.map((c) => c.name).sort();
          assertEqual(collections, collectionNames, "every collection in the file");
        }
      },
    ],
    [
      "served files: a file dropped on the import dialog is imported from the engine's private copy",
      async () => {
        await page.keyboard.press("Control+o");
        await importDialog().getByText("Choose what to import").waitFor();
        const text = readFileSync(join(POSTMAN, EPR), "utf8");
        const data = await page.evaluateHandle((t) => {
          const transfer = new DataTransfer();
          transfer.items.add(new File([t], "dropped.postman_collection.json", { type: "application/json" }));
          return transfer;
        }, text);
        const target = importDialog().getByTestId("import-files");
        await target.dispatchEvent("dragover", { dataTransfer: data });
        await target.dispatchEvent("drop", { dataTransfer: data });
        await importDialog().getByText("Collections", { exact: true }).waitFor();
        const row = importDialog().getByTestId("import-source");
        assertEqual((await row.innerText()).split("\n")[0], "dropped.postman_collection.json", "the dropped file's row");
        const copies = readdirSync(join(dataDir, "temp", "dropped"));
        assertEqual(copies.length, 1, "one private copy");
        assertEqual(readFileSync(join(dataDir, "temp", "dropped", copies[0], "dropped.postman_collection.json"), "utf8"), text, "the copy");
        await importDialog().getByTestId("files-import").click();
        // The first import's toast (two collections) may still show.
        await toast("Import complete").getByTestId("toast-message").filter({ hasText: /^Imported 1 collection \(/ }).waitFor();
      },
    ],
    [
      "served files: stop",
      async () => {
        await browser?.close();
        await server?.stop();
        for (const dir of [work, dataDir]) if (dir) rmSync(dir, { recursive: true, force: true });
      },
    ],
  ];
}
