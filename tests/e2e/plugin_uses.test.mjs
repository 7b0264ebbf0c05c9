// Every use of the desktop's plugins by the interface, driven in Chromium against
// `corvanite --serve`: the file dialogs (each with a chosen path, a cancel and a failing
// dialog), the confirmation prompts (Cancel, then the confirm button), the copies (the web
// view's clipboard read back), the browser open of an OAuth 2.0 sign-in, and the default
// file names. The harness's page script answers the dialogs and records every `plugin:`
// call; every engine command runs for real.

import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import net from "node:net";
import { createRequire } from "node:module";
import { join } from "node:path";
import {
  answerPluginCalls,
  assert,
  assertEqual,
  callInPage,
  haveTestKeyring,
  launchBrowser,
  nextFrames,
  pollUntil,
  repoRoot,
  startHeadless,
  tempDir,
  waitForEngine,
} from "./harness.mjs";
import { CORPUS } from "./import_export.test.mjs";

const requireFromUi = createRequire(join(repoRoot, "ui/package.json"));
const PETSTORE = join(CORPUS, "openapi/oai-spec__examples_v2.0_json_petstore-expanded.json");
/** What a failing dialog call rejects with. */
const REFUSAL = "The dialog is not available here";
const PICKER_FAILED = "Could not open the file picker";
const ALLOWED_PLUGIN_CALLS = ["plugin:dialog|open", "plugin:dialog|save", "plugin:dialog|message", "plugin:shell|open", "plugin:clipboard-manager|write_text"];

/** The value with its object keys sorted, so that two option objects compare by content. */
function canonical(value) {
  if (Array.isArray(value)) return value.map(canonical);
  if (value && typeof value === "object") return Object.fromEntries(Object.keys(value).sort().map((k) => [k, canonical(value[k])]));
  return value;
}

/** A port nothing listens on now: bound, noted, closed. */
function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

/** A folder holding an `xdg-open` that appends its argument to `opened.txt`. */
function recordingOpener(dir) {
  const log = join(dir, "opened.txt");
  writeFileSync(join(dir, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> "${log}"\n`);
  chmodSync(join(dir, "xdg-open"), 0o755);
  return () => (existsSync(log) ? readFileSync(log, "utf8").split("\n").filter(Boolean) : []);
}

export function pluginUseTests() {
  let server;
  let browser;
  let page;
  let work;
  let tokens;
  let opened;
  const ids = {};
  const files = {};

  const call = async (cmd, args = {}) => {
    const reply = await callInPage(page, cmd, args);
    assertEqual(reply.status, "ok", `${cmd}: ${JSON.stringify(reply.error ?? reply.thrown)}`);
    return reply.data;
  };
  const toasts = () => page.getByTestId("toast");
  const toast = (title) => toasts().filter({ has: page.getByTestId("toast-title").getByText(title, { exact: true }) });
  const toastMessage = async (title) => (await toast(title).first().getByTestId("toast-message").getAttribute("title")) ?? (await toast(title).first().getByTestId("toast-message").innerText());
  const dismissToasts = async () => {
    // A modal dialog hides the toasts from the accessibility tree: the buttons are clicked in the page.
    await page.evaluate(() => document.querySelectorAll('[data-testid="toast"] button[aria-label="Dismiss notification"]').forEach((b) => b.click()));
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="toast"]').length === 0, null, { timeout: 5000 });
  };
  const item = (name) => page.getByRole("treeitem", { name, exact: true });
  const treeRow = (name) => page.getByTestId("tree-row").filter({ has: item(name) });
  const showCollections = async () => {
    await closeDialogs();
    if (!(await item("Uses").isVisible())) await page.getByRole("tab", { name: /^Collections/ }).click();
    await item("Uses").waitFor();
  };
  const treeMenu = async (name, label) => {
    await showCollections();
    await treeRow(name).hover();
    await treeRow(name).getByRole("button", { name: `More actions for ${name}` }).click();
    const menu = page.getByRole("menu", { name: `More actions for ${name}` });
    await menu.getByRole("menuitem", { name: new RegExp(`^${label.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}`) }).first().click();
  };
  const pressGlobal = async (keys) => {
    await page.getByRole("tablist", { name: "Request tabs" }).click({ position: { x: 2, y: 2 } });
    await page.keyboard.press(keys);
  };
  const closeDialogs = async () => {
    for (let i = 0; i < 3 && (await page.getByRole("dialog").count()) > 0; i++) {
      await page.keyboard.press("Escape");
      await nextFrames(page);
    }
  };

  // What the page has recorded, and waiting for the work it started to be done.
  const marks = () =>
    page.evaluate(() => ({ dialogs: window.__dialogCalls.length, plugins: window.__pluginCalls.length, commands: window.__commandArgs.length }));
  const commandsSince = (since, cmd) => page.evaluate(([n, cmd]) => window.__commandArgs.slice(n).filter((c) => c.cmd === cmd), [since.commands, cmd]);
  const pluginCallsSince = (since, cmd) => page.evaluate(([n, cmd]) => window.__pluginCalls.slice(n).filter((c) => c.cmd === cmd), [since.plugins, cmd]);
  const waitForCommand = async (since, cmd) => {
    await page.waitForFunction(([n, cmd]) => window.__commandArgs.slice(n).some((c) => c.cmd === cmd), [since.commands, cmd], { timeout: 15000 });
    return (await commandsSince(since, cmd)).at(-1).args;
  };
  /** Two frames drawn and no command of the page still unanswered. */
  const settle = async () => {
    await nextFrames(page);
    await page.waitForFunction(() => window.__inFlight === 0, null, { timeout: 15000 });
    await nextFrames(page);
  };
  // Each answer is the only one queued: an answer a failed check left behind is dropped.
  const queueDialog = (answer) => page.evaluate((a) => window.__dialogAnswers.splice(0, Infinity, a), answer);
  const queueMessage = (answer) => page.evaluate((a) => window.__messageAnswers.splice(0, Infinity, a), answer);

  /** How each row's failing dialog shows. */
  const failures = {
    picker: async () => {
      await toast(PICKER_FAILED).waitFor({ timeout: 5000 });
      assertEqual(await toastMessage(PICKER_FAILED), REFUSAL, "the picker failure's message");
    },
    ignored: async () => {
      await settle();
      assertEqual(await toasts().count(), 0, "no toast for an ignored failure");
    },
    grpcNotice: async () => {
      await page
        .getByTestId("grpc-settings-banner")
        .getByText("File dialogs need the desktop application: type the path and press Enter.")
        .waitFor({ timeout: 5000 });
      await page.getByTestId("grpc-settings-banner").getByRole("button").first().click();
    },
    toast: (title) => async () => {
      await toast(title).waitFor({ timeout: 5000 });
      assertEqual(await toastMessage(title), REFUSAL, `the message of "${title}"`);
    },
    datasetError: async () => {
      await page.getByText(REFUSAL, { exact: true }).first().waitFor({ timeout: 5000 });
    },
  };

  /** A file dialog row: cancelled, failing, then answered with `answer`. */
  const dialogUse = async (use) => {
    await use.reach?.();
    for (const mode of ["cancel", "fail", "choose"]) {
      await dismissToasts();
      const since = await marks();
      const given = mode === "cancel" ? null : mode === "fail" ? { reject: REFUSAL } : use.answer;
      const options = typeof use.options === "function" ? await use.options() : use.options;
      await queueDialog(given);
      await use.trigger();
      await page.waitForFunction((n) => window.__dialogCalls.length > n, since.dialogs, { timeout: 10000 });
      const [asked] = await page.evaluate((n) => window.__dialogCalls.slice(n), since.dialogs);
      assertEqual(asked.cmd, use.kind === "save" ? "plugin:dialog|save" : "plugin:dialog|open", `row ${use.row}: the dialog`);
      assertEqual(canonical(asked.options), canonical(options), `row ${use.row}: the options`);
      if (mode === "cancel") {
        await settle();
        if (use.command) assertEqual(await commandsSince(since, use.command), [], `row ${use.row}: no ${use.command} after a cancel`);
        assertEqual(await toasts().count(), 0, `row ${use.row}: no toast after a cancel`);
        await use.unchanged?.();
      } else if (mode === "fail") {
        await (typeof use.failure === "function" ? use.failure : failures[use.failure])();
        if (use.command) assertEqual(await commandsSince(since, use.command), [], `row ${use.row}: no ${use.command} after a failure`);
        await use.unchanged?.();
      } else {
        await use.took(given, since);
      }
    }
    await dismissToasts();
    await use.leave?.();
  };

  /** A confirmation row: Cancel sends nothing, the confirm button runs the action. */
  const confirmUse = async (use) => {
    await use.reach?.();
    for (const pressed of ["Cancel", use.label]) {
      await dismissToasts();
      const since = await marks();
      await queueMessage(pressed);
      await use.trigger();
      await page.waitForFunction((n) => window.__pluginCalls.slice(n).some((c) => c.cmd === "plugin:dialog|message"), since.plugins, { timeout: 10000 });
      const [asked] = await pluginCallsSince(since, "plugin:dialog|message");
      const message = typeof use.message === "function" ? await use.message() : use.message;
      assertEqual(
        canonical(asked.args),
        canonical({ message, title: use.title, kind: "warning", buttons: { OkCancelCustom: [use.label, "Cancel"] } }),
        `confirmation ${use.row}: the prompt`,
      );
      if (pressed === "Cancel") {
        await settle();
        if (use.command) assertEqual(await commandsSince(since, use.command), [], `confirmation ${use.row}: nothing sent on Cancel`);
        await use.kept?.();
      } else {
        if (use.command) await waitForCommand(since, use.command);
        await use.done?.(since);
      }
    }
    await dismissToasts();
    await use.leave?.();
  };

  // ---- places
  const importDialog = () => page.getByTestId("import-dialog");
  const exportDialog = () => page.getByTestId("export-dialog");
  const exportPlan = () => exportDialog().getByTestId("export-plan");
  const exportFormat = (label) => exportDialog().getByRole("radio", { name: new RegExp(`^${label}`) }).locator("xpath=following-sibling::label").click();
  const openImport = async () => {
    await closeDialogs();
    await pressGlobal("Control+o");
    await importDialog().getByText("Choose what to import").waitFor();
  };
  const openExport = async () => {
    await closeDialogs();
    await page.keyboard.press("Control+k");
    await page.getByLabel("Search commands").fill("Export: Collections");
    await page.getByRole("option", { name: /^Export: Collections/ }).first().click();
    await exportDialog().waitFor();
  };
  const settingsForm = () => page.getByTestId("settings-view").getByTestId("network-settings-form");
  const newTabOf = async (menuItem, panel) => {
    await closeDialogs();
    await page.getByTestId("new-request-menu").click();
    await page.getByRole("menuitem", { name: menuItem }).click();
    await page.getByTestId(panel).waitFor();
  };

  const uses = [
    // ---- file dialogs
    {
      use: "dialog",
      row: 1,
      kind: "open",
      reach: openImport,
      trigger: () => importDialog().getByRole("button", { name: "Choose files…" }).click(),
      options: {
        title: "Choose collections, environments or specs",
        multiple: true,
        filters: [
          { name: "Collections, environments, specs", extensions: ["json", "yaml", "yml", "har", "bru"] },
          { name: "All files", extensions: ["*"] },
        ],
      },
      command: "import_collections_preview",
      failure: "picker",
      get answer() {
        return [files.seed];
      },
      async took(_given, since) {
        assertEqual((await waitForCommand(since, "import_collections_preview")).paths, [files.seed], "the previewed paths");
        await importDialog().getByTestId("import-source").first().waitFor();
      },
    },
    {
      use: "dialog",
      row: 2,
      kind: "open",
      reach: openImport,
      trigger: () => importDialog().getByRole("button", { name: "Bruno folder…" }).click(),
      options: { title: "Choose a Bruno collection folder (with bruno.json)", directory: true },
      command: "import_collections_preview",
      failure: "picker",
      get answer() {
        return join(work, "bruno");
      },
      async took(given, since) {
        assertEqual((await waitForCommand(since, "import_collections_preview")).paths, [given], "the previewed folder");
      },
      leave: closeDialogs,
    },
    {
      use: "dialog",
      row: 3,
      kind: "save",
      async reach() {
        await openExport();
        await exportDialog().getByRole("button", { name: "None" }).first().click();
        await exportDialog().getByTestId("export-collections").getByText("Uses", { exact: true }).click();
        await exportFormat("Corvanite");
        await exportPlan().getByText("Creates one file:").waitFor();
      },
      trigger: () => exportDialog().getByTestId("export-button").click(),
      options: async () => ({
        title: "Save export",
        defaultPath: await exportPlan().locator(".font-mono").first().innerText(),
        filters: [{ name: "JSON", extensions: ["json"] }],
      }),
      command: "export_collections",
      failure: "picker",
      get answer() {
        return join(work, "uses-export.json");
      },
      async took(given, since) {
        assertEqual((await waitForCommand(since, "export_collections")).target, given, "the export's target");
        await toast("Export complete").waitFor({ timeout: 10000 });
        assert(existsSync(given), "the export was written");
      },
    },
    {
      use: "dialog",
      row: 4,
      kind: "open",
      async reach() {
        await openExport();
        await exportDialog().getByRole("button", { name: "All" }).first().click();
        await exportFormat("Postman");
        await exportPlan().getByText(/^Creates \d+ files in a folder you choose:/).waitFor();
      },
      trigger: () => exportDialog().getByTestId("export-button").click(),
      options: { title: "Choose a folder for the exported files", directory: true },
      command: "export_collections",
      failure: "picker",
      get answer() {
        return [join(work, "exports")];
      },
      async took(given, since) {
        assertEqual((await waitForCommand(since, "export_collections")).target, given[0], "the first folder of the list");
        await toast("Export complete").waitFor({ timeout: 10000 });
      },
    },
    {
      use: "dialog",
      row: 5,
      kind: "open",
      async reach() {
        await showCollections();
        await page.getByRole("button", { name: "New Collection" }).click();
        await page.getByTestId("create-collection-form").waitFor();
      },
      trigger: () => page.getByTestId("create-collection-form").getByRole("button", { name: "Folder..." }).click(),
      options: { title: "Select Local Folder for Collection", directory: true, multiple: false },
      failure: "ignored",
      get answer() {
        return join(work, "new-collection");
      },
      unchanged: async () =>
        assertEqual(await page.getByTestId("create-collection-form").getByRole("textbox", { name: "Default workspace folder (or Browse)..." }).inputValue(), "", "the folder field"),
      async took(given) {
        const field = page.getByTestId("create-collection-form").getByRole("textbox", { name: "Default workspace folder (or Browse)..." });
        await pollUntil(async () => (await field.inputValue()) === given);
        assertEqual(await field.inputValue(), given, "the chosen folder in the field");
      },
      leave: async () => {
        await page.getByTestId("create-collection-form").getByRole("button", { name: "Cancel" }).click();
      },
    },
    ...[
      [6, "Custom CA bundle", { name: "PEM certificates", extensions: ["pem", "crt", "cer"] }, "ca.pem"],
      [7, "Client certificate", { name: "Certificates", extensions: ["pem", "crt", "pfx", "p12"] }, "client.pem"],
      [8, "Client private key", { name: "PEM keys", extensions: ["pem", "key"] }, "client-key.pem"],
    ].map(([row, label, filter, file]) => ({
      use: "dialog",
      row,
      kind: "open",
      async reach() {
        if (await settingsForm().isVisible()) return;
        await treeMenu("Uses", "Network settings");
        const custom = page.getByTestId("settings-view").getByTestId("inherit-switch").getByRole("button", { name: /^Custom/ });
        if ((await custom.getAttribute("aria-pressed")) !== "true") await custom.click();
        await settingsForm().getByLabel("Custom CA bundle", { exact: true }).waitFor();
      },
      trigger: () => settingsForm().getByRole("button", { name: `Browse for ${label}` }).click(),
      options: { directory: false, multiple: false, filters: [filter] },
      failure: "ignored",
      unchanged: async () => assertEqual(await settingsForm().getByLabel(label, { exact: true }).inputValue(), "", `the ${label} field`),
      answer: join("/tmp/corvanite-certs", file),
      async took(given) {
        const field = settingsForm().getByLabel(label, { exact: true });
        await pollUntil(async () => (await field.inputValue()) === given);
        assertEqual(await field.inputValue(), given, `the ${label} field`);
      },
    })),
    {
      use: "dialog",
      row: 9,
      kind: "open",
      async reach() {
        await newTabOf("New gRPC Request", "grpc-panel");
        await page.getByTestId("grpc-tab-settings").click();
        await page.getByTestId("grpc-source-proto_files").check({ force: true });
      },
      trigger: () => page.getByTestId("grpc-proto-files").getByRole("button", { name: "Import .proto" }).click(),
      options: { directory: false, multiple: true, filters: [{ name: "Protocol Buffers", extensions: ["proto"] }] },
      failure: "grpcNotice",
      get answer() {
        return [files.proto];
      },
      async took(given) {
        await page.getByTestId("grpc-proto-files").getByText(given[0]).waitFor({ timeout: 5000 });
        assert(await page.getByTestId("grpc-source-proto_files").isChecked(), "the descriptor source is the .proto files");
      },
    },
    {
      use: "dialog",
      row: 10,
      kind: "open",
      trigger: () => page.getByTestId("grpc-import-paths").getByRole("button", { name: "Add folder" }).click(),
      options: { directory: true, multiple: false },
      failure: "grpcNotice",
      get answer() {
        return work;
      },
      async took(given) {
        await page.getByTestId("grpc-import-paths").getByText(given, { exact: true }).waitFor({ timeout: 5000 });
      },
    },
    {
      use: "dialog",
      row: 11,
      kind: "open",
      async reach() {
        await newTabOf("New GraphQL Request", "gql-panel");
        await page.getByTestId("gql-tab-settings").click();
        await page.getByTestId("gql-source-sdl_file").check();
      },
      trigger: () => page.getByTestId("gql-settings").getByRole("button", { name: "Choose…" }).click(),
      options: { directory: false, multiple: false, filters: [{ name: "GraphQL schema", extensions: ["graphql", "graphqls", "gql", "sdl"] }] },
      failure: "picker",
      unchanged: async () => assertEqual(await page.getByTestId("gql-schema-file").inputValue(), "", "the schema file field"),
      answer: "/tmp/corvanite-schema.graphql",
      async took(given) {
        await pollUntil(async () => (await page.getByTestId("gql-schema-file").inputValue()) === given);
        assertEqual(await page.getByTestId("gql-schema-file").inputValue(), given, "the schema file");
      },
    },
    {
      use: "dialog",
      row: 12,
      kind: "open",
      async reach() {
        await closeDialogs();
        await pressGlobal("Control+t");
        await page.getByTestId("section-body").click();
        await page.getByRole("radio", { name: "binary" }).check({ force: true });
      },
      trigger: () => page.getByRole("button", { name: "Select file", exact: true }).click(),
      options: { directory: false, multiple: false, title: "Select file" },
      failure: "ignored",
      unchanged: async () => assertEqual(await page.getByPlaceholder("C:\\path\\to\\upload.png").inputValue(), "", "the body's file"),
      answer: "/tmp/corvanite-upload.png",
      async took(given) {
        const field = page.getByPlaceholder("C:\\path\\to\\upload.png");
        await pollUntil(async () => (await field.inputValue()) === given);
        assertEqual(await field.inputValue(), given, "the body's file");
      },
    },
  ];

  return [
    [
      "plugin uses: the server with a recording xdg-open, a token endpoint, a browser with clipboard access, a collection",
      async () => {
        work = tempDir("corvanite-e2e-plugin-uses-");
        const bin = join(work, "bin");
        mkdirSync(bin);
        opened = recordingOpener(bin);
        const { OAuth2Server } = await import(requireFromUi.resolve("oauth2-mock-server"));
        tokens = new OAuth2Server();
        await tokens.issuer.keys.generate("RS256");
        await tokens.start(0, "127.0.0.1");
        server = await startHeadless({ env: { ...process.env, PATH: `${bin}:${process.env.PATH}` } });
        browser = await launchBrowser({ permissions: ["clipboard-read", "clipboard-write"] });
        await browser.context.addInitScript(answerPluginCalls);
        page = await browser.context.newPage();
        page.setDefaultTimeout(10000);
        await page.goto(server.url);
        await waitForEngine(page);

        files.seed = join(work, "seed.json");
        for (const dir of ["bruno", "exports"]) mkdirSync(join(work, dir));
        files.proto = join(work, "orders.proto");
        writeFileSync(files.proto, 'syntax = "proto3";\npackage orders;\nmessage Order { string id = 1; }\n');
        const template = (await call("list_collections"))[0].requests[0];
        const made = await call("create_collection", { name: "Uses", directoryPath: join(work, "uses"), format: "yaml" });
        ids.collection = made.id;
        const folders = await call("create_folder", { collectionId: made.id, parentPath: null, name: "Folder" });
        ids.folderPath = folders.find((c) => c.id === made.id).folders.find((f) => f.name === "Folder").relative_path;
        const save = (name, folderPath) =>
          call("save_collection_request", {
            collectionId: made.id,
            requestId: null,
            tab: { ...template, id: "", name, method: "GET", url: "corvanite://debug/fast-ok", params: [], headers: [], collection_id: made.id },
            folderPath,
          });
        for (const name of ["Inside A", "Inside B"]) await save(name, ids.folderPath);
        await save("Lone", null);
        writeFileSync(files.seed, JSON.stringify({ corvanite_export: 1, exported_at: "2026-01-01T00:00:00Z", collections: [], environments: [] }));
        await page.reload();
        await waitForEngine(page);
        await item("Uses").waitFor({ timeout: 10000 });
      },
    ],
    ...uses.map((use) => [
      use.use === "dialog"
        ? `plugin uses: file dialog ${use.row}: its options; a cancel sends nothing; a failure shows as it should; the path reaches its place`
        : `plugin uses: confirmation ${use.row} "${use.title}": its words; Cancel sends nothing; the confirm button runs it`,
      async () => {
        try {
          await (use.use === "dialog" ? dialogUse(use) : confirmUse(use));
        } catch (error) {
          if (process.env.PLUGIN_USES_SHOT) await page.screenshot({ path: `${process.env.PLUGIN_USES_SHOT}-${use.use}-${use.row}.png` });
          throw error;
        }
      },
    ]),
    [
      "plugin uses: over the whole sweep the page called only the dialog, shell open and clipboard write plugin commands",
      async () => {
        const names = [...new Set(await page.evaluate(() => window.__pluginCalls.map((c) => c.cmd)))];
        assertEqual(names.filter((n) => !ALLOWED_PLUGIN_CALLS.includes(n)), [], "other plugin calls");
      },
    ],
    [
      "plugin uses: stop",
      async () => {
        await browser?.close();
        await server?.stop();
        await tokens?.stop();
        if (work) rmSync(work, { recursive: true, force: true });
      },
    ],
  ];
}
