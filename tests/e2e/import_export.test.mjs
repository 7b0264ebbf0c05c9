// The import and export dialogs driven in Chromium against `corvanite --serve`. The
// headless bridge has no file dialogs: the harness's page init script answers
// `plugin:dialog|open` and `plugin:dialog|save` from a queue the test fills, and records
// every other command the page calls; every engine command runs for real.

import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  answerPluginCalls,
  assert,
  assertEqual,
  callInPage,
  haveTestKeyring,
  launchBrowser,
  nextFrames,
  outputDir,
  pollUntil,
  runPaletteCommand,
  startHeadless,
  tempDir,
  waitForEngine,
} from "./harness.mjs";

export const CORPUS = join(process.env.CORVANITE_CORPUS ?? "/work/shared/corpus");
export const HAR_FILE = join(CORPUS, "har/har-to-openapi__add.har");
export const OPENAPI_FILE = join(CORPUS, "openapi/oai-spec__examples_v2.0_yaml_uber.yaml");

/** A served page with the dialog answers installed. */
export async function openTransferPage(options) {
  const server = await startHeadless(options);
  const browser = await launchBrowser();
  await browser.context.addInitScript(answerPluginCalls);
  const page = await browser.context.newPage();
  await page.goto(server.url);
  await waitForEngine(page);
  return { server, browser, page };
}

/** A native export document: collections of `requests` requests each (the first half in
 *  a folder) made from `template`, and the given environments. */
export function nativeExport(template, collections, environments = [], version = 1) {
  const request = (name, i) => ({ ...template, id: `req-${name}-${i}`, name: `${name} ${i + 1}`, url: `${template.url}?n=${i}` });
  return JSON.stringify({
    corvanite_export: version,
    exported_at: "2026-01-01T00:00:00Z",
    collections: collections.map(({ name, requests }) => {
      const all = Array.from({ length: requests }, (_, i) => request(name, i));
      const inFolder = Math.floor(requests / 2);
      return {
        name,
        root: { name, folders: inFolder ? [{ name: "Folder", requests: all.slice(0, inFolder) }] : [], requests: all.slice(inFolder) },
        variables: [{ key: "baseUrl", value: template.url, secret: false, enabled: true }],
      };
    }),
    environments,
  });
}

export const environment = (name, secrets = 0) => ({
  name,
  variables: [
    { key: "host", value: "127.0.0.1", secret: false, enabled: true },
    ...Array.from({ length: secrets }, (_, i) => ({ key: `token${i}`, value: `s3cret-${i}`, secret: true, enabled: true })),
  ],
});

export function importExportTests() {
  let server;
  let browser;
  let page;
  let work;
  let template;
  const dialog = () => page.getByTestId("import-dialog");
  const toast = (title) => page.getByTestId("toast").filter({ has: page.getByTestId("toast-title").getByText(title, { exact: true }) });
  const answer = (value) => page.evaluate((v) => window.__dialogAnswers.push(v), value);
  const sources = () => dialog().getByTestId("import-source");
  const pasteBox = () => dialog().getByLabel("Command or URL to import");
  const status = () => dialog().getByTestId("paste-status");
  const calls = (cmd) => page.evaluate((c) => window.__commandCalls.filter((x) => x === c).length, cmd);

  return [
    [
      "import: a served page with answered file dialogs",
      async () => {
        work = tempDir("corvanite-e2e-import-");
        ({ server, browser, page } = await openTransferPage());
        const reply = await callInPage(page, "import_pasted_request", { text: `curl http://127.0.0.1:${server.testServerPort}/get` });
        assertEqual(reply.status, "ok", "the template request");
        template = reply.data.request;
      },
    ],
    [
      "import files: four chosen paths, ticks and options, the import and its toast",
      async () => {
        const native = join(work, "team.json");
        writeFileSync(native, nativeExport(template, [{ name: "Alpha", requests: 6 }, { name: "Beta", requests: 8 }], [environment("Team")]));
        const missing = join(work, "missing.json");
        await page.keyboard.press("Control+o");
        await dialog().getByText("Choose what to import").waitFor();
        await answer([native, HAR_FILE, OPENAPI_FILE, missing]);
        await dialog().getByRole("button", { name: "Choose files…" }).click();
        await dialog().getByText("Collections", { exact: true }).waitFor();
        const picker = await page.evaluate(() => window.__dialogCalls[0].options);
        assertEqual(picker.title, "Choose collections, environments or specs", "the picker's title");
        assertEqual(picker.filters.map((f) => f.name), ["Collections, environments, specs", "All files"], "the picker's filters");
        assertEqual(await sources().count(), 4, "one row per chosen path");
        const rowText = async (i) => (await sources().nth(i).innerText()).split("\n");
        assertEqual(await rowText(0), ["team.json", "Corvanite export"], "the native export's row");
        const missingRow = sources().nth(3);
        assert((await missingRow.locator("div.text-error").innerText()).includes("missing.json"), "the missing file's error names it");
        assertEqual((await rowText(1))[1], "HAR (browser network log)", "the HAR log's row");
        assertEqual((await rowText(2))[1], "OpenAPI / Swagger spec", "the OpenAPI spec's row");
        mkdirSync(outputDir, { recursive: true });
        await page.screenshot({ path: join(outputDir, "import-files-light.png") });
        await page.keyboard.press("Control+Shift+T");
        await page.waitForFunction(() => document.documentElement.classList.contains("dark"));
        await page.screenshot({ path: join(outputDir, "import-files-dark.png") });
        await page.keyboard.press("Control+Shift+T");
        await page.waitForFunction(() => !document.documentElement.classList.contains("dark"));
        // The same file again keeps one row.
        await answer([native]);
        await dialog().getByRole("button", { name: "Add files…" }).click();
        // The four rows were there before: the count is read once the dialog's answer is
        // taken and every command it led to is answered.
        await page.waitForFunction(() => window.__dialogAnswers.length === 0);
        await nextFrames(page);
        await page.waitForFunction(() => window.__inFlight === 0);
        assertEqual(await sources().count(), 4, "a path already listed is not added again");
        for (const name of ["har-to-openapi__add.har", "oai-spec__examples_v2.0_yaml_uber.yaml", "missing.json"]) {
          await dialog().getByRole("button", { name: `Remove ${name}` }).click();
        }
        await page.waitForFunction(() => document.querySelectorAll('[data-testid="import-source"]').length === 1);
        await dialog().getByText("Collections", { exact: true }).waitFor();
        // Every collection and environment is ticked; the options follow the collections.
        const collections = dialog().getByTestId("import-collection");
        assertEqual(await collections.locator("[data-checked]").count() > 0, true, "collections ticked");
        assertEqual(await collections.getByRole("checkbox").evaluateAll((els) => els.map((e) => e.checked)), [true, true], "both collections ticked");
        assertEqual(await dialog().getByTestId("import-environment").getByRole("checkbox").isChecked(), true, "the environment ticked");
        assertEqual(
          await collections.nth(0).innerText(),
          "Alpha\n6 requests · 1 folder · 1 variable",
          "a collection's detail line",
        );
        assert(await dialog().getByTestId("import-variables-as-environment").getByRole("checkbox").isChecked(), "variables become an environment by default");
        for (const i of [0, 1]) await collections.nth(i).click();
        assertEqual(await dialog().getByTestId("import-options").count(), 0, "no options without a ticked collection");
        assertEqual(await dialog().getByTestId("files-import").innerText(), "Import 1", "the button counts the environment");
        for (const i of [0, 1]) await collections.nth(i).click();
        await dialog().getByTestId("import-options").waitFor();
        await dialog().getByTestId("import-variables-as-environment").click();
        assertEqual(await dialog().getByTestId("files-import").innerText(), "Import 3", "the button counts every ticked item");
        await dialog().getByTestId("files-import").click();
        await toast("Import complete").waitFor();
        assertEqual(
          await toast("Import complete").getByTestId("toast-message").innerText(),
          "Imported 2 collections (14 requests) and 1 environment.",
          "the import's toast",
        );
        assertEqual(await dialog().count(), 0, "the dialog closed");
        await page.getByRole("treeitem", { name: "Beta", exact: true }).waitFor();
        const listed = await callInPage(page, "list_environment_details", {});
        assert(listed.data.some((e) => e.name === "Team"), "the environment was created");
        assert(!listed.data.some((e) => e.name === "Alpha variables"), "no environment from variables when unticked");
      },
    ],
    [
      "import files: notes beyond three are counted, the side panel switches, the last row removed returns to the chooser",
      async () => {
        const paths = [2, 3, 4, 5, 6].map((version) => {
          const path = join(work, `newer-${version}.json`);
          writeFileSync(path, nativeExport(template, [], [environment(`Newer ${version}`)], version));
          return path;
        });
        await page.keyboard.press("Control+o");
        await answer(paths);
        await dialog().getByRole("button", { name: "Choose files…" }).click();
        await dialog().getByText("Environments", { exact: true }).waitFor();
        await dialog().getByTestId("files-import").click();
        await toast("Imported with notes").waitFor();
        const notes = await toast("Imported with notes").getByTestId("toast-message").innerText();
        assert(notes.endsWith(" (+2 more)"), `the notes toast: ${notes}`);
        await toast("Import complete").getByText("Imported 5 environments.", { exact: true }).waitFor();
        await page.getByRole("tab", { name: /^Environments/, selected: true }).waitFor();
        // Removing the only row goes back to the chooser.
        await page.keyboard.press("Control+o");
        await answer(paths[0]);
        await dialog().getByRole("button", { name: "Bruno folder…" }).click();
        assertEqual((await page.evaluate(() => window.__dialogCalls.at(-1).options)).directory, true, "the folder picker");
        await sources().first().waitFor();
        await dialog().getByRole("button", { name: "Remove newer-2.json" }).click();
        await dialog().getByText("Choose what to import").waitFor();
        const chooser = dialog().getByRole("button", { name: "Choose files…" });
        assert(await chooser.evaluate((el) => el === document.activeElement), "the focus stays in the dialog, on the chooser");
        await dialog().getByRole("button", { name: "Cancel" }).click();
        await dialog().waitFor({ state: "detached" });
      },
    ],
    [
      "import paste: detection, Ctrl+Enter into a new tab, unknown text, the engine's error, a text over the limit",
      async () => {
        const curl = `curl -X POST http://127.0.0.1:${server.testServerPort}/post -H 'X-Test: 1' -d 'a=1'`;
        const expected = await callInPage(page, "import_pasted_request", { text: curl });
        await page.getByRole("tab", { name: /^Collections/ }).click();
        await runPaletteCommand(page, "Import: Paste a cURL");
        await pasteBox().waitFor();
        assert(await pasteBox().evaluate((el) => el === document.activeElement), "the text field has the focus");
        await pasteBox().fill(curl);
        await status().getByText("Detected cURL").waitFor();
        assertEqual(await status().locator(".font-mono").innerText(), expected.data.summary, "the engine's summary");
        const tabs = await page.getByTestId("request-tab").count();
        await pasteBox().press("Control+Enter");
        await toast("Imported cURL into a new tab").waitFor();
        assertEqual(await page.getByTestId("request-tab").count(), tabs + 1, "a new tab");
        assertEqual(await dialog().count(), 0, "the dialog closed");

        await runPaletteCommand(page, "Import: Paste a cURL");
        await pasteBox().fill("please fetch the weather for tomorrow");
        await status().getByText(/^Not recognised\./).waitFor();
        assert(await dialog().getByTestId("paste-import").isDisabled(), "Import is disabled for an unknown text");

        const broken = `curl 'http://127.0.0.1:${server.testServerPort}/get`;
        const rejected = await callInPage(page, "import_pasted_request", { text: broken });
        assertEqual(rejected.status, "error", "the engine rejects an unclosed quote");
        await pasteBox().fill(broken);
        await status().locator(".text-error").getByText(rejected.error.message, { exact: true }).waitFor();

        const before = await calls("import_pasted_request");
        await pasteBox().fill(`curl http://127.0.0.1/${"x".repeat(300000)}`);
        // The oversized text is turned away as it arrives (that state is what shows), and no
        // detection is planned for it.
        await status().getByText("The detected request appears here.").waitFor();
        assertEqual(await calls("import_pasted_request"), before, "no detection over the limit");
        await dialog().getByTestId("paste-import").click();
        await page.waitForFunction((n) => window.__commandCalls.filter((c) => c === "import_pasted_request").length > n, before);
        await page.keyboard.press("Escape");
        await dialog().waitFor({ state: "detached" });
      },
    ],
    [
      "URL field paste: a curl command replaces the tab's request, an unclosed quote opens the import dialog",
      async () => {
        const paste = (text) =>
          page.getByTestId("request-url").evaluate((el, t) => {
            const data = new DataTransfer();
            data.setData("text/plain", t);
            el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
          }, text);
        await page.keyboard.press("Control+t");
        const tabs = await page.getByTestId("request-tab").count();
        await paste(`curl -X PUT http://127.0.0.1:${server.testServerPort}/put`);
        await toast("Imported cURL").waitFor();
        assertEqual(await page.getByTestId("request-tab").count(), tabs, "the tab was replaced, not added");
        await page.getByTestId("request-url").getByText(`http://127.0.0.1:${server.testServerPort}/put`).waitFor();
        assertEqual(await page.getByLabel("HTTP Method").inputValue(), "PUT", "the method came over");
        const broken = `curl -H 'X-Open: 1 http://127.0.0.1:${server.testServerPort}/get`;
        await paste(broken);
        await pasteBox().waitFor();
        assertEqual(await pasteBox().inputValue(), broken, "the dialog holds the pasted text");
        await status().locator(".text-error").waitFor();
        await page.keyboard.press("Escape");
        await dialog().waitFor({ state: "detached" });
      },
    ],
    [
      "import files: a Postman v2.1 collection keeps its order in the tree, on disk and in the run order",
      async () => {
        const file = join(work, "shop.postman_collection.json");
        const item = (name, method, path) => ({ name, request: { method, url: `http://127.0.0.1:${server.testServerPort}${path}` } });
        writeFileSync(
          file,
          JSON.stringify({
            info: { name: "Ordered Shop", schema: "https://schema.getpostman.com/json/collection/v2.1.0/collection.json" },
            item: [item("Get user", "GET", "/get"), item("Post item", "POST", "/post"), item("Final", "GET", "/get")],
          }),
        );
        const source = ["Get user", "Post item", "Final"];
        await page.keyboard.press("Control+o");
        await dialog().getByText("Choose what to import").waitFor();
        await answer([file]);
        await dialog().getByRole("button", { name: "Choose files…" }).click();
        await dialog().getByText("Collections", { exact: true }).waitFor();
        await dialog().getByTestId("files-import").click();
        await dialog().waitFor({ state: "detached" });
        let collection;
        assert(
          await pollUntil(async () => {
            collection = (await callInPage(page, "list_collections", {})).data.find((c) => c.name === "Ordered Shop");
            return !!collection;
          }),
          "the collection was registered",
        );
        assertEqual(collection.requests.map((r) => r.name), source, "the collection's order");
        const onDisk = readdirSync(collection.directory_path).filter((name) => name !== "collection.yaml").sort();
        assertEqual(onDisk, ["01-get-user.yaml", "02-post-item.yaml", "03-final.yaml"], "the request files sort in the source order");
        const tree = page.getByRole("treeitem", { name: "Ordered Shop", exact: true });
        await tree.waitFor();
        const names = await page.getByTestId("tree-row").evaluateAll((rows) => rows.map((row) => row.innerText.trim()));
        const at = names.findIndex((n) => n.endsWith("Ordered Shop"));
        assertEqual(names.slice(at + 1, at + 4).map((n) => n.split("\n").at(-1)), source, `the tree's rows after the collection in ${JSON.stringify(names)}`);
        const row = page.getByTestId("tree-row").filter({ has: tree });
        await row.hover();
        await row.getByRole("button", { name: "More actions for Ordered Shop" }).click();
        await page.getByRole("menuitem", { name: /^Run collection…/ }).click();
        const order = page.getByTestId("run-order-row");
        await order.first().waitFor();
        const ordered = await order.evaluateAll((rows) => rows.sort((a, b) => Number(a.dataset.runRow) - Number(b.dataset.runRow)).map((r) => r.innerText));
        assertEqual(ordered.map((t) => source.find((name) => t.includes(name))), source, `the run order in ${JSON.stringify(ordered)}`);
      },
    ],
    [
      "import: stop",
      async () => {
        await browser?.close();
        await server?.stop();
        if (work) rmSync(work, { recursive: true, force: true });
      },
    ],
    ...exportTests(),
  ];
}

/** Whether this engine has the export commands (they answer "not found" otherwise). */
async function haveExport(page) {
  const reply = await callInPage(page, "export_collections_plan", {
    options: { format: "corvanite", collection_ids: [], environment_ids: [], secrets: "placeholder" },
  });
  return !(reply.status === "error" && typeof reply.error === "string" && /not found/i.test(reply.error));
}

function exportTests() {
  let server;
  let browser;
  let page;
  let work;
  let skip = false;
  const dialog = () => page.getByTestId("export-dialog");
  const toast = (title) => page.getByTestId("toast").filter({ has: page.getByTestId("toast-title").getByText(title, { exact: true }) });
  const plan = () => dialog().getByTestId("export-plan");
  /** Chooses a card by its label. */
  const choose = (label) => dialog().getByRole("radio", { name: new RegExp(`^${label}`) }).locator("xpath=following-sibling::label").click();
  const openExport = async () => {
    await runPaletteCommand(page, "Export: Collections");
    await dialog().waitFor();
  };

  return [
    [
      "export: a served page with collections and an environment of two secrets",
      async () => {
        work = tempDir("corvanite-e2e-export-");
        ({ server, browser, page } = await openTransferPage());
        if (!(await haveExport(page))) {
          skip = true;
          console.log("     export checks skipped: this engine has no export_collections_plan / export_collections commands");
          return "skip";
        }
        const reply = await callInPage(page, "import_pasted_request", { text: `curl http://127.0.0.1:${server.testServerPort}/get` });
        const template = reply.data.request;
        const source = join(work, "seed.json");
        const collections = [{ name: "One", requests: 1 }, ...Array.from({ length: 6 }, (_, i) => ({ name: `Many ${i + 1}`, requests: 2 }))];
        const environments = haveTestKeyring() ? [environment("Secrets", 2)] : [environment("Plain")];
        writeFileSync(source, nativeExport(template, collections, environments));
        const preview = await callInPage(page, "import_collections_preview", { paths: [source] });
        await callInPage(page, "import_collections", {
          options: {
            paths: [source],
            collections: preview.data.collections.map((_, i) => i),
            environments: preview.data.environments.map((_, i) => i),
            format: "yaml",
            variables_as_environment: false,
          },
        });
        await page.reload();
        await waitForEngine(page);
      },
    ],
    [
      "export: initial choices, the plan, plain-text secrets, nothing selected, eight files",
      async () => {
        if (skip) return "skip";
        await openExport();
        assertEqual(await dialog().getByRole("radiogroup", { name: "Export format" }).getByRole("radio", { checked: true }).inputValue(), "postman", "the format");
        assertEqual(await dialog().getByRole("radiogroup", { name: "Secret values" }).getByRole("radio", { checked: true }).inputValue(), "placeholder", "the secrets");
        assertEqual(await dialog().getByTestId("export-environments").getByRole("checkbox", { checked: true }).count(), 0, "no environment ticked");
        // One collection, Corvanite format: one file.
        await dialog().getByRole("button", { name: "None" }).first().click();
        await dialog().getByText("Choose at least one collection or environment.").waitFor();
        assert(await dialog().getByTestId("export-button").isDisabled(), "the button is disabled with nothing selected");
        await dialog().getByTestId("export-collections").getByText("One", { exact: true }).click();
        await choose("Corvanite");
        await plan().getByText("Creates one file:").waitFor();
        assert((await plan().locator(".font-mono").count()) === 1, "one file name");
        if (haveTestKeyring()) {
          await dialog().getByTestId("export-environments").getByText("Secrets", { exact: true }).click();
          await choose("Include values");
          await dialog()
            .getByTestId("export-plain-secrets")
            .getByText("2 secret values will be written in plain text. Don't share or commit this export.")
            .waitFor();
          await dialog().getByTestId("export-environments").getByText("Secrets", { exact: true }).click();
          await choose("Placeholders");
        }
        // Every collection in Postman format (the seeded one and these seven): eight collection files.
        await dialog().getByRole("button", { name: "All" }).first().click();
        await dialog().getByTestId("export-collections").getByText("One", { exact: true }).waitFor();
        await choose("Postman");
        await plan().getByText("Creates 8 files in a folder you choose:").waitFor();
        assertEqual(await plan().locator("li").count(), 6, "six names listed");
        await plan().getByText("… and 2 more").waitFor();
        assertEqual(await dialog().getByTestId("export-button").innerText(), "Export to folder…", "the folder button");
        await page.keyboard.press("Escape");
      },
    ],
    [
      "export: one collection with one request to a file the test reads back",
      async () => {
        if (skip) return "skip";
        await page.getByRole("treeitem", { name: "One", exact: true }).hover();
        await page.getByRole("button", { name: "More actions for One", exact: true }).click();
        await page.getByRole("menuitem", { name: "Export…" }).click();
        await dialog().waitFor();
        await choose("Corvanite");
        await plan().getByText("Creates one file:").waitFor();
        const target = join(work, "one-export.json");
        await page.evaluate((t) => window.__dialogAnswers.push(t), target);
        await dialog().getByTestId("export-button").click();
        await toast("Export complete").waitFor();
        assertEqual(await toast("Export complete").getByTestId("toast-message").innerText(), `Saved 1 collection (1 request) to ${target}`, "the toast");
        const save = await page.evaluate(() => window.__dialogCalls.at(-1));
        assertEqual([save.cmd, save.options.title, save.options.filters], ["plugin:dialog|save", "Save export", [{ name: "JSON", extensions: ["json"] }]], "the save dialog");
        assert(existsSync(target), "the file was written");
        const written = JSON.parse(readFileSync(target, "utf8"));
        assertEqual(written.collections.map((c) => c.name), ["One"], "the written collection");
      },
    ],
    [
      "export: stop",
      async () => {
        await browser?.close();
        await server?.stop();
        if (work) rmSync(work, { recursive: true, force: true });
      },
    ],
  ];
}
