// Every use of the desktop's plugins by the interface, driven in Chromium against
// `corvanite --serve`: the file dialogs (each with a chosen path, a cancel and a failing
// dialog), the confirmation prompts (Cancel, then the confirm button), the copies (the web
// view's clipboard read back), the browser open of an OAuth 2.0 sign-in, and the default
// file names. The harness's page script answers the dialogs and records every `plugin:`
// call; every engine command runs for real.

import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import {
  answerPluginCalls,
  assert,
  assertEqual,
  callInPage,
  freePort,
  haveTestKeyring,
  launchBrowser,
  nextFrames,
  openedTab,
  outputDir,
  pollUntil,
  runPaletteCommand,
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

/** Where each file dialog is opened, by its number in the table below. */
const DIALOG_PLACES = {
  1: "the import dialog's files",
  2: "the import dialog's Bruno folder",
  3: "the export of one file",
  4: "the export to a folder",
  5: "the new collection's folder",
  6: "the network form's CA bundle",
  7: "the network form's client certificate",
  8: "the network form's client key",
  9: "the gRPC .proto files",
  10: "the gRPC import path",
  11: "the GraphQL schema file",
  12: "the request body's file",
  13: "the new mock server's OpenAPI file",
  14: "the mock server's OpenAPI routes",
  15: "the proxy's root certificate",
  16: "the runner's data file",
  17: "the runner's export",
  18: "the load-test report's export",
  19: "the flow export",
  20: "the flow import",
};

/** The value with its object keys sorted, so that two option objects compare by content. */
function canonical(value) {
  if (Array.isArray(value)) return value.map(canonical);
  if (value && typeof value === "object") return Object.fromEntries(Object.keys(value).sort().map((k) => [k, canonical(value[k])]));
  return value;
}

/** A port nothing listens on now: bound, noted, closed. */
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
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="toast"]').length === 0, null);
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
    await page.waitForFunction(([n, cmd]) => window.__commandArgs.slice(n).some((c) => c.cmd === cmd), [since.commands, cmd]);
    return (await commandsSince(since, cmd)).at(-1).args;
  };
  /** Two frames drawn and no command of the page still unanswered. */
  const settle = async () => {
    await nextFrames(page);
    await page.waitForFunction(() => window.__inFlight === 0, null);
    await nextFrames(page);
  };
  // Each answer is the only one queued: an answer a failed check left behind is dropped.
  const queueDialog = (answer) => page.evaluate((a) => window.__dialogAnswers.splice(0, Infinity, a), answer);
  const queueMessage = (answer) => page.evaluate((a) => window.__messageAnswers.splice(0, Infinity, a), answer);

  /** How each row's failing dialog shows. */
  const failures = {
    picker: async () => {
      await toast(PICKER_FAILED).waitFor();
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
        .waitFor();
      await page.getByTestId("grpc-settings-banner").getByRole("button").first().click();
    },
    toast: (title) => async () => {
      await toast(title).waitFor();
      assertEqual(await toastMessage(title), REFUSAL, `the message of "${title}"`);
    },
    datasetError: async () => {
      await page.getByText(REFUSAL, { exact: true }).first().waitFor();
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
      await page.waitForFunction((n) => window.__dialogCalls.length > n, since.dialogs);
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
      // The words as the state before the action gives them (a confirmed action changes it).
      const message = typeof use.message === "function" ? await use.message() : use.message;
      await queueMessage(pressed);
      await use.trigger();
      await page.waitForFunction((n) => window.__pluginCalls.slice(n).some((c) => c.cmd === "plugin:dialog|message"), since.plugins);
      const [asked] = await pluginCallsSince(since, "plugin:dialog|message");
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
    await runPaletteCommand(page, "Export: Collections");
    await exportDialog().waitFor();
  };
  /** Opens a section of the activity bar, unless it is open (a second press would hide its panel). */
  const showSection = async (label, digit) => {
    await closeDialogs();
    const tab = page.getByRole("tab", { name: `${label} (Alt+${digit})` });
    if ((await tab.getAttribute("aria-selected")) !== "true") await tab.click();
    await pollUntil(async () => (await tab.getAttribute("aria-selected")) === "true");
  };
  const mockCreatePage = () => page.getByTestId("mock-create-page");
  const flowsPanel = () => page.getByRole("complementary", { name: "Flows" });
  const lastRun = () => page.getByTestId("flow-inspector").getByTestId("flow-last-run");
  const flowCard = (name) => flowsPanel().getByTestId("flow-card").filter({ has: page.getByText(name, { exact: true }) });
  const loadTestAction = (name) => page.getByTestId("loadtest-actions").getByRole("button", { name, exact: true });
  const openRunnerFor = async (name) => {
    await treeMenu(name, "Run collection…");
    await page.getByTestId("runner-setup").waitFor();
  };
  const settingsForm = () => page.getByTestId("settings-view").getByTestId("network-settings-form");
  /** Puts `text` in place of what a field (an input or an editor) holds. */
  const replaceText = async (field, text) => {
    await field.click();
    await page.keyboard.press("Control+A");
    await page.keyboard.press("Backspace");
    await page.keyboard.insertText(text);
  };
  const clipboardText = () => page.evaluate(() => navigator.clipboard.readText());
  const liveStatus = (text) => page.getByTestId("live-status").filter({ hasText: text }).waitFor();
  const liveRow = (text) => page.getByTestId("live-row").filter({ hasText: text }).first();
  const disconnect = async (button, status) => {
    await page.getByTestId(button).click();
    await liveStatus(status);
  };
  const newTabOf = async (menuItem, panel) => {
    await closeDialogs();
    await page.getByTestId("new-request-menu").click();
    // A panel of that kind may be there already, the tab selected before being one.
    await openedTab(page, () => page.getByRole("menuitem", { name: menuItem }).click());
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
        await toast("Export complete").waitFor();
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
        await toast("Export complete").waitFor();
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
        await page.getByTestId("grpc-proto-files").getByText(given[0]).waitFor();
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
        await page.getByTestId("grpc-import-paths").getByText(given, { exact: true }).waitFor();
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
    // The request body's file: the whole body in binary mode, or a file field of form data.
    ...[
      ["binary", "C:\\path\\to\\upload.png", () => page.getByRole("button", { name: "Select file", exact: true })],
      ["form-data", "C:\\path\\to\\file.png", () => page.getByTitle("Select file").first()],
    ].map(([mode, placeholder, button]) => ({
      use: "dialog",
      row: 12,
      place: mode,
      kind: "open",
      async reach() {
        await closeDialogs();
        await pressGlobal("Control+t");
        await page.getByTestId("section-body").click();
        await page.getByRole("radio", { name: mode, exact: true }).check({ force: true });
        if (mode === "form-data") {
          if ((await page.getByPlaceholder("Key").count()) === 0) await page.getByRole("button", { name: "Add field" }).click();
          await page.locator("select.select-plain").first().selectOption("file");
        }
      },
      trigger: () => button().click(),
      options: { directory: false, multiple: false, title: "Select file" },
      failure: "ignored",
      unchanged: async () => assertEqual(await page.getByPlaceholder(placeholder).first().inputValue(), "", `the ${mode} file`),
      answer: `/tmp/corvanite-${mode}.png`,
      async took(given) {
        const field = page.getByPlaceholder(placeholder).first();
        await pollUntil(async () => (await field.inputValue()) === given);
        assertEqual(await field.inputValue(), given, `the ${mode} file`);
      },
    })),
    {
      use: "dialog",
      row: 13,
      kind: "open",
      async reach() {
        await showSection("Mock Servers", 7);
        if (!(await mockCreatePage().isVisible())) await page.getByRole("button", { name: "New mock server" }).first().click();
        await mockCreatePage().getByTestId("mock-source-openapi").click();
      },
      trigger: () => mockCreatePage().getByTestId("mock-openapi-choose").click(),
      options: {
        title: "Choose an OpenAPI / Swagger file",
        multiple: false,
        directory: false,
        filters: [{ name: "OpenAPI / Swagger", extensions: ["yaml", "yml", "json"] }],
      },
      failure: "picker",
      answer: PETSTORE,
      async took(given, since) {
        await mockCreatePage().getByTestId("mock-openapi-path").getByText(given).waitFor();
        await mockCreatePage().getByTestId("mock-create-submit").click();
        const draft = (await waitForCommand(since, "mock_create_server")).draft;
        assertEqual([draft.source.kind, draft.source.path], ["openapi", given], "the new server's source");
        await page.getByTestId("mock-server-page").waitFor();
      },
    },
    {
      use: "dialog",
      row: 14,
      kind: "open",
      async reach() {
        await showSection("Mock Servers", 7);
        await page.getByTestId("mock-tab-settings").click();
      },
      trigger: () => page.getByTestId("mock-settings").getByTestId("mock-settings-add-openapi").click(),
      options: {
        title: "Choose an OpenAPI / Swagger file",
        multiple: false,
        directory: false,
        filters: [{ name: "OpenAPI / Swagger", extensions: ["yaml", "yml", "json"] }],
      },
      command: "mock_import_openapi",
      failure: "picker",
      answer: PETSTORE,
      async took(given, since) {
        const args = await waitForCommand(since, "mock_import_openapi");
        const [made] = (await call("mock_list_servers")).filter((s) => s.config.name === "Swagger Petstore");
        assertEqual(args, { serverId: made.config.id, path: given }, "the import's arguments");
        await toast("Routes from Swagger Petstore").waitFor();
      },
    },
    {
      use: "dialog",
      row: 15,
      kind: "save",
      reach: () => showSection("Capture Proxy", 5),
      trigger: () => page.getByRole("button", { name: "Export CA…" }).click(),
      options: {
        title: "Export Corvanite Root CA",
        defaultPath: "corvanite-root-ca.pem",
        filters: [
          { name: "PEM certificate", extensions: ["pem", "crt"] },
          { name: "DER certificate (Windows / Android)", extensions: ["cer", "der"] },
        ],
      },
      command: "proxy_export_ca",
      failure: failures.toast("Export failed"),
      get answer() {
        return join(work, "root-ca.pem");
      },
      async took(given, since) {
        assertEqual(await waitForCommand(since, "proxy_export_ca"), { path: given }, "the export's arguments");
        await toast("Root CA exported").waitFor();
        assert(existsSync(given), "the certificate was written");
      },
    },
    {
      use: "dialog",
      row: 16,
      kind: "open",
      reach: () => openRunnerFor("Uses"),
      trigger: () => page.getByTestId("runner-setup").getByRole("button", { name: "Select file" }).click(),
      options: {
        title: "Load data file",
        multiple: false,
        directory: false,
        filters: [
          { name: "Data (CSV, JSON)", extensions: ["csv", "tsv", "json", "txt"] },
          { name: "All files", extensions: ["*"] },
        ],
      },
      command: "data_dataset_load",
      failure: async () => {
        await page.getByTestId("run-data-error").getByText(REFUSAL, { exact: true }).waitFor();
      },
      get answer() {
        return files.csv;
      },
      async took(given, since) {
        assertEqual(await waitForCommand(since, "data_dataset_load"), { path: given }, "the load's arguments");
        await page.getByTestId("run-data-card").getByTitle(/people\.csv$/).waitFor();
        await page.getByRole("button", { name: "Remove data" }).click();
      },
    },
    {
      use: "dialog",
      row: 17,
      kind: "save",
      async reach() {
        await openRunnerFor("!!!");
        const since = await marks();
        await page.getByTestId("run-start").click();
        await page.getByTestId("run-export").waitFor();
        await page.waitForFunction(([n]) => window.__commandArgs.slice(n).some((c) => c.cmd === "data_run_start"), [since.commands]);
        await page.getByTestId("run-status-pill").filter({ hasText: /^(Passed|Completed)/ }).waitFor();
      },
      trigger: async () => {
        await page.getByTestId("run-export").click();
        await page.getByRole("menuitem", { name: "JSON" }).click();
      },
      options: async () => {
        const [run] = await call("data_run_history", { collectionId: null, limit: 1 });
        return { title: "Export run results", defaultPath: `collection-run-${run.started_at.slice(0, 10)}.json`, filters: [{ name: "JSON report", extensions: ["json"] }] };
      },
      command: "data_run_export",
      failure: failures.toast("Export failed"),
      get answer() {
        return join(work, "run.json");
      },
      async took(given, since) {
        const [run] = await call("data_run_history", { collectionId: null, limit: 1 });
        assertEqual(await waitForCommand(since, "data_run_export"), { runId: run.run_id, format: "json", path: given }, "the export's arguments");
        await toast("Results exported").getByText(given, { exact: true }).waitFor();
      },
    },
    {
      use: "dialog",
      row: 18,
      kind: "save",
      async reach() {
        await showSection("Load Test", 8);
        await page.getByTestId("loadtest-mode").getByText("URL", { exact: true }).click();
        const studio = page.getByTestId("loadtest-studio");
        await studio.getByLabel("Test name", { exact: true }).fill("");
        await studio.getByLabel("Target URL", { exact: true }).fill(`http://127.0.0.1:${server.testServerPort}/__debug/fast-ok`);
        await page.getByTestId("loadtest-profile").getByText("Fixed VUs", { exact: true }).click();
        for (const [label, value] of [["Virtual users", 1], ["Duration (s)", 1], ["Ramp-up (s)", 0], ["RPS cap (0 = off)", 0]]) {
          await studio.getByLabel(label, { exact: true }).fill(String(value));
          await studio.getByLabel(label, { exact: true }).press("Tab");
        }
        await loadTestAction("Start Load Test").click();
        await loadTestAction("Export HTML").waitFor();
      },
      trigger: () => loadTestAction("Export HTML").click(),
      options: async () => {
        const [report] = await call("loadtest_history", { limit: 1 });
        return { title: "Export load test report", defaultPath: `load-test-${report.started_at.slice(0, 10)}.html`, filters: [{ name: "HTML report", extensions: ["html"] }] };
      },
      command: "loadtest_export",
      failure: failures.toast("Export failed"),
      get answer() {
        return join(work, "load-test.html");
      },
      async took(given, since) {
        const [report] = await call("loadtest_history", { limit: 1 });
        assertEqual(await waitForCommand(since, "loadtest_export"), { runId: report.run_id, format: "html", path: given }, "the export's arguments");
        await toast("Report exported").getByText(given, { exact: true }).waitFor();
      },
    },
    {
      use: "dialog",
      row: 19,
      kind: "save",
      reach: () => showSection("Flows", 4),
      async trigger() {
        await flowCard("My Flow!").getByRole("button", { name: "My Flow! actions" }).click();
        await page.getByRole("menuitem", { name: "Export as JSON…", exact: true }).click();
      },
      options: { title: "Export flow", defaultPath: "my-flow.flow.json", filters: [{ name: "Corvanite flow", extensions: ["json"] }] },
      command: "flow_export",
      failure: failures.toast("Export failed"),
      get answer() {
        return join(work, "my-flow.flow.json");
      },
      async took(given, since) {
        assertEqual(await waitForCommand(since, "flow_export"), { flowId: ids.flow, path: given }, "the export's arguments");
        await toast("Flow exported").getByText(given, { exact: true }).waitFor();
      },
    },
    {
      use: "dialog",
      row: 20,
      kind: "open",
      reach: () => showSection("Flows", 4),
      trigger: () => flowsPanel().getByRole("button", { name: "Import a flow" }).click(),
      options: { title: "Import flow", multiple: false, directory: false, filters: [{ name: "Corvanite flow", extensions: ["json"] }] },
      command: "flow_import",
      failure: failures.toast("Import failed"),
      get answer() {
        return join(work, "my-flow.flow.json");
      },
      async took(given, since) {
        assertEqual(await waitForCommand(since, "flow_import"), { path: given }, "the import's arguments");
        await toast("Flow imported").getByText("My Flow! (imported)", { exact: true }).waitFor();
      },
    },
    // ---- copies, the sign-in's browser open, default names
    {
      use: "check",
      name: "copies through the clipboard plugin: the plugin is refused, the web view's clipboard has the text, the call carried no label, the toasts",
      async run() {
        await closeDialogs();
        const lone = (await call("list_collections")).find((c) => c.id === ids.collection).requests.find((r) => r.name === "Lone");
        const uses = (await call("list_collections")).find((c) => c.id === ids.collection);
        const places = [
          { place: "Copy file path", copy: () => treeMenu("Lone", "Copy file path"), text: lone.file_path, title: `Copied ${lone.file_name}`, kind: "info", message: lone.file_path },
          { place: "Copy folder path", copy: () => treeMenu("Uses", "Copy folder path"), text: uses.directory_path, title: "Copied folder path", kind: "info", message: uses.directory_path },
          {
            place: "the code snippet's Copy",
            async copy() {
              await pressGlobal("Control+t");
              await page.getByTestId("request-url").click();
              await page.keyboard.insertText("corvanite://debug/fast-ok?copied=1");
              await page.getByRole("button", { name: "Code" }).click();
              await page.getByTestId("code-snippet-dialog").getByRole("button", { name: "Copy", exact: true }).click();
            },
            text: async () => (await page.getByTestId("code-snippet-dialog").locator("pre, code").first().innerText()).trim(),
            title: "Copied cURL command",
            kind: "info",
            message: "Untitled Request",
          },
          {
            place: "a chained value of the response tree",
            async copy() {
              await closeDialogs();
              await showCollections();
              await item("Lone").click();
              await page.getByTestId("send-button").click();
              await page.getByTestId("status-pill").filter({ hasText: "200" }).waitFor();
              await page.getByTestId("response-tab-body").click();
              await page.getByTestId("tree-mode").click();
              const row = page.getByTestId("json-tree").locator('[data-testid="json-tree-row"][data-path="$.ok"]');
              await row.hover();
              await row.getByRole("button", { name: "Copy as chained token" }).click();
            },
            // The token names the saved request and the path it reads.
            text: async () => {
              const [write] = await page.evaluate(() => window.__pluginCalls.filter((c) => c.cmd === "plugin:clipboard-manager|write_text").slice(-1));
              assert(write.args.text.includes(lone.id) && write.args.text.includes("$.ok"), `the token: ${write.args.text}`);
              return write.args.text;
            },
            title: "Chained token copied",
            kind: "success",
            message: "Paste it into a URL, header or body. It reads $.ok from this request's latest response.",
          },
        ];
        for (const p of places) {
          await dismissToasts();
          await page.evaluate(() => navigator.clipboard.writeText("(nothing copied yet)"));
          const since = await marks();
          await p.copy();
          await toast(p.title).waitFor();
          const text = typeof p.text === "function" ? await p.text() : p.text;
          assertEqual([await toast(p.title).getAttribute("data-kind"), await toastMessage(p.title)], [p.kind, p.message], `${p.place}: the toast`);
          assertEqual(await clipboardText(), text, `${p.place}: the clipboard`);
          assertEqual(await pluginCallsSince(since, "plugin:clipboard-manager|write_text"), [{ cmd: "plugin:clipboard-manager|write_text", args: { text } }], `${p.place}: the plugin call`);
          await closeDialogs();
        }
      },
    },
    {
      use: "check",
      name: "copies through the web view alone: no plugin call, the text on the clipboard, the toasts (none for a flow node's output); a failed local-server copy says Copy failed",
      async run() {
        await closeDialogs();
        // A history entry and a tab with an address.
        await pressGlobal("Control+t");
        await page.getByTestId("request-url").click();
        const url = `http://127.0.0.1:${server.testServerPort}/__debug/fast-ok?copied=2`;
        await page.keyboard.insertText(url);
        await page.keyboard.press("Control+Enter");
        await page.getByTestId("status-pill").waitFor();
        const [petstore] = (await call("mock_list_servers")).filter((s) => s.config.name === "Swagger Petstore");
        const places = [
          {
            place: "the tab's Copy URL",
            async copy() {
              await page.locator('[data-testid="request-tab"][aria-selected="true"]').click({ button: "right" });
              await page.getByRole("menuitem", { name: "Copy URL" }).click();
            },
            text: url,
            title: "Copied URL",
            kind: "info",
            message: url,
          },
          {
            place: "the history entry's Copy URL",
            async copy() {
              await showSection("History", 2);
              const entry = page.getByTestId("history-entry").first();
              await entry.hover();
              await entry.getByRole("button", { name: "History entry actions" }).click();
              await page.getByRole("menu", { name: "History entry actions" }).getByRole("menuitem", { name: "Copy URL" }).click();
            },
            text: url,
            title: "Copied URL",
            kind: "info",
            message: url,
          },
          {
            place: "the environment's raw row",
            async copy() {
              await showSection("Environments", 3);
              await page.locator(`[data-testid="environment-row"][data-env-id="${ids.staging}"] > button`).click();
              await page.getByRole("button", { name: "Copy raw row" }).click();
            },
            // The stored row as the card shows it: laid out with two spaces.
            text: async () => JSON.stringify(JSON.parse(await call("get_raw_environment_sqlite_json", { envId: ids.staging })), null, 2),
            title: "Copied",
            kind: "success",
            message: "Raw SQLite row copied.",
          },
          {
            place: "a flow node's output (no toast)",
            async copy() {
              await showSection("Flows", 4);
              await flowCard("Copied output").click();
              await page.getByTestId("flow-studio-title").getByText("Visual Flow Builder · Copied output", { exact: true }).waitFor();
              await page.getByTestId("flow-header").getByRole("button", { name: "Run Flow" }).click();
              await page.getByTestId("flow-status").getByText(/^Last run passed in /).waitFor();
              // The run's own toast goes before the copy, which shows none.
              await toast('"Copied output" finished').waitFor();
              await dismissToasts();
              const label = await page.getByTestId("flow-node").filter({ has: page.getByTestId("flow-node-label").getByText("Set Variables", { exact: true }) }).getByTestId("flow-node-label").boundingBox();
              await page.mouse.click(label.x + label.width / 2, label.y + label.height / 2);
              await lastRun().getByTestId("flow-node-output").locator(".cm-line").first().waitFor();
              await lastRun().getByRole("button", { name: "Copy", exact: true }).click();
            },
            // The output as its editor shows it, line by line.
            text: () => lastRun().getByTestId("flow-node-output").locator(".cm-line").allInnerTexts().then((lines) => lines.join("\n")),
            check: (text) => assertEqual(JSON.parse(text), { copied: "copied output" }, "the node's output"),
          },
          {
            place: "the mock server's address (a local-server copy)",
            async copy() {
              await showSection("Mock Servers", 7);
              await page.getByTestId("mock-server-row").filter({ has: page.getByTestId("mock-server-row-name").getByText("Swagger Petstore", { exact: true }) }).click();
              await page.getByTestId("mock-server-url").click();
            },
            text: petstore.base_url,
            title: "Copied mock server URL",
            kind: "info",
            message: petstore.base_url,
          },
        ];
        for (const p of places) {
          await dismissToasts();
          await page.evaluate(() => navigator.clipboard.writeText("(nothing copied yet)"));
          const since = await marks();
          await p.copy();
          if (p.title) await toast(p.title).waitFor();
          const text = typeof p.text === "function" ? await p.text() : p.text;
          // A copy with no toast says nothing when it lands.
          if (!p.title) await pollUntil(async () => (await clipboardText()).trim() === text.trim());
          assertEqual((await clipboardText()).trim(), text.trim(), `${p.place}: the clipboard`);
          p.check?.(text);
          if (p.title) assertEqual([await toast(p.title).getAttribute("data-kind"), await toastMessage(p.title)], [p.kind, p.message], `${p.place}: the toast`);
          else {
            await settle();
            assertEqual(await toasts().count(), 0, `${p.place}: no toast`);
          }
          assertEqual(await pluginCallsSince(since, "plugin:clipboard-manager|write_text"), [], `${p.place}: no plugin call`);
        }
        await dismissToasts();
        await page.evaluate(() => {
          window.__keptWrite = navigator.clipboard.writeText;
          navigator.clipboard.writeText = () => Promise.reject(new DOMException("Write permission denied.", "NotAllowedError"));
        });
        await page.getByTestId("mock-server-url").click();
        await toast("Copy failed").waitFor();
        assertEqual([await toast("Copy failed").getAttribute("data-kind"), await toastMessage("Copy failed")], ["error", "The clipboard is not available."], "the failed copy's toast");
        assertEqual(await toast("Copied mock server URL").count(), 0, "no success toast for a failed copy");
        await page.evaluate(() => (navigator.clipboard.writeText = window.__keptWrite));
        await dismissToasts();
      },
    },
    {
      use: "check",
      name: "the message copies of the stream, WebSocket, gRPC, MQTT, Socket.IO and GraphQL subscription views go through the clipboard plugin without a label and show no toast",
      async run() {
        const places = [
          {
            place: "a streamed event's details",
            async copy() {
              await pressGlobal("Control+t");
              await page.getByTestId("request-url").click();
              await page.keyboard.insertText(`http://127.0.0.1:${server.testServerPort}/__debug/sse?interval_ms=20&count=3`);
              await page.keyboard.press("Control+Enter");
              await page.getByTestId("stream-status").filter({ hasText: /^CLOSED/ }).waitFor();
              await page.getByTestId("stream-row").first().click();
              await page.getByTestId("stream-detail").getByTitle("Copy payload").click();
            },
          },
          {
            place: "a WebSocket frame's details",
            async copy() {
              await newTabOf("New WebSocket Request", "ws-panel");
              await page.getByTestId("ws-url").click();
              await page.keyboard.insertText(`ws://127.0.0.1:${server.testServerPort}/__debug/ws-echo`);
              await page.getByTestId("ws-connect").click();
              await page.getByTestId("ws-status").filter({ hasText: /^Connected/ }).waitFor();
              await page.getByRole("radiogroup", { name: "Message format" }).getByRole("radio", { name: "Text" }).click();
              await replaceText(page.getByRole("textbox", { name: "WebSocket message" }), "copied frame");
              await page.getByTestId("ws-send").click();
              await page.getByTestId("ws-row").filter({ hasText: "copied frame" }).last().click();
              await page.getByTitle("Copy payload").click();
            },
            text: "copied frame",
          },
          {
            place: "a gRPC response message",
            async copy() {
              await newTabOf("New gRPC Request", "grpc-panel");
              await page.getByRole("button", { name: "Use built-in demo server" }).click();
              await page.getByTestId("grpc-method").filter({ hasText: "(" }).waitFor();
              // The method's example message comes after the method: the call sends it.
              await page.waitForFunction(() => document.querySelector('[aria-label="gRPC request message (JSON)"]')?.textContent.includes('"customer"'));
              await page.getByTestId("grpc-invoke").click();
              await page.locator('span.pill[data-testid="grpc-status"]').filter({ hasText: "OK (0)" }).waitFor();
              await page.getByTitle("Copy JSON").click();
            },
            check: (text) => assert(typeof JSON.parse(text) === "object", `the message's JSON: ${text}`),
          },
          {
            place: "an MQTT message's details",
            async copy() {
              await newTabOf("New MQTT Request", "mqtt-panel");
              await page.getByTestId("mqtt-demo").click();
              // The address becomes the one the engine reports for its demo broker.
              await page.waitForFunction(
                () => /^mqtt:\/\/localhost:\d+$/.test(document.querySelector('[data-testid="mqtt-url"]').textContent.trim()) &&
                  document.querySelector('[data-testid="mqtt-url"]').textContent.trim() !== "mqtt://localhost:45127",
                null,
              );
              await page.getByTestId("mqtt-connect").click();
              await liveStatus(/^MQTT · Connected$/);
              await page.getByTestId("mqtt-tab-publish").click();
              await replaceText(page.getByTestId("mqtt-publish-topic"), "corvanite/copies");
              await page.getByLabel("Payload format").selectOption("text");
              await replaceText(page.getByRole("textbox", { name: "MQTT payload" }), "copied mqtt message");
              await page.getByTestId("mqtt-publish").click();
              await liveRow("copied mqtt message").click();
              await page.getByTestId("live-details").getByTitle("Copy payload").click();
            },
            text: "copied mqtt message",
            leave: () => disconnect("mqtt-disconnect", "MQTT · Disconnected"),
          },
          {
            place: "a Socket.IO event's details",
            async copy() {
              await newTabOf("New Socket.IO Request", "sio-panel");
              // The demo Socket.IO server is the test server, on the port the engine reports.
              await replaceText(page.getByTestId("sio-url"), `http://127.0.0.1:${server.testServerPort}`);
              await page.getByTestId("sio-connect").click();
              await liveStatus(/^Socket\.IO · Connected$/);
              await page.getByTestId("sio-tab-emit").click();
              await replaceText(page.getByTestId("sio-event"), "copied");
              await replaceText(page.getByRole("textbox", { name: "Socket.IO event argument" }), '"copied event"');
              await page.getByTestId("sio-emit").click();
              await liveRow("copied event").click();
              await page.getByTestId("live-details").getByTitle("Copy payload").click();
            },
            text: '"copied event"',
            leave: () => disconnect("sio-disconnect", "Socket.IO · Disconnected"),
          },
          {
            place: "a GraphQL subscription message's details",
            async copy() {
              await newTabOf("New GraphQL Request", "gql-panel");
              await replaceText(page.getByTestId("gql-url"), `http://127.0.0.1:${server.testServerPort}/__debug/graphql`);
              // The sub-tab last picked (Settings, after the schema file's dialog) stays picked in a new tab.
              await page.getByTestId("gql-tab-query").click();
              await replaceText(page.getByRole("textbox", { name: "GraphQL query" }), "subscription Copied { countdown(from: 1, intervalMs: 20) }");
              await page.getByTestId("gql-action").filter({ hasText: "Subscribe" }).click();
              await liveStatus("GraphQL subscription · Ended by the server");
              await page.locator('[data-testid="live-row"][data-kind="next"]').first().click();
              await page.getByTestId("live-details").getByTitle("Copy payload").click();
            },
            // The message as its details show it: the first number of the countdown.
            text: () => page.getByTestId("live-details-body").innerText(),
            check: (text) => assertEqual(JSON.parse(text), { data: { countdown: 1 } }, "the first message of the countdown"),
          },
        ];
        for (const p of places) {
          await closeDialogs();
          await dismissToasts();
          await page.evaluate(() => navigator.clipboard.writeText("(nothing copied yet)"));
          const since = await marks();
          await p.copy();
          await page.waitForFunction((n) => window.__pluginCalls.slice(n).some((c) => c.cmd === "plugin:clipboard-manager|write_text"), since.plugins);
          const [write] = await pluginCallsSince(since, "plugin:clipboard-manager|write_text");
          assertEqual(Object.keys(write.args), ["text"], `${p.place}: the plugin call's arguments`);
          const text = typeof p.text === "function" ? await p.text() : p.text;
          if (text !== undefined) assertEqual(write.args.text, text, `${p.place}: the copied text`);
          p.check?.(write.args.text);
          assert(write.args.text.length > 0, `${p.place}: a text was copied`);
          await pollUntil(async () => (await clipboardText()) === write.args.text);
          assertEqual(await clipboardText(), write.args.text, `${p.place}: the clipboard`);
          await settle();
          assertEqual(await toasts().count(), 0, `${p.place}: no toast`);
          await p.leave?.();
        }
      },
    },
    {
      use: "check",
      name: "the OAuth 2.0 sign-in opens its http address through the shell; a file: address opens nothing, says so in a warning, and the sign-in keeps waiting",
      async run() {
        await closeDialogs();
        await pressGlobal("Control+t");
        await page.getByTestId("request-url").click();
        await page.keyboard.insertText(`http://127.0.0.1:${server.testServerPort}/__debug/fast-ok`);
        await page.getByTestId("section-auth").click();
        const box = (name) => page.getByRole("textbox", { name, exact: true });
        const setTemplated = async (name, text) => {
          await box(name).click();
          await page.keyboard.press("Control+A");
          await page.keyboard.press("Backspace");
          if (text) await page.keyboard.insertText(text);
        };
        await page.getByRole("combobox", { name: "Auth type" }).selectOption("oauth2");
        await page.getByRole("combobox", { name: "OAuth 2.0 grant type" }).selectOption("authorization_code");
        await setTemplated("Access token URL", `${tokens.issuer.url}/token`);
        await setTemplated("Auth URL", `${tokens.issuer.url}/authorize`);
        await setTemplated("Client ID", "e2e-client");
        await setTemplated("Scope", "openid");
        await box("Redirect URI").fill(`http://127.0.0.1:${await freePort()}/callback`);
        const panel = page.getByTestId("oauth-token-panel");
        for (const authUrl of [`${tokens.issuer.url}/authorize`, "file:///etc/passwd"]) {
          await dismissToasts();
          await setTemplated("Auth URL", authUrl);
          const since = await marks();
          const before = opened().length;
          await panel.getByRole("button", { name: "Get New Access Token" }).click();
          await panel.getByRole("button", { name: "Waiting…" }).waitFor();
          if (authUrl.startsWith("http")) {
            await page.waitForFunction((n) => window.__pluginCalls.slice(n).some((c) => c.cmd === "plugin:shell|open"), since.plugins);
            const [open] = await pluginCallsSince(since, "plugin:shell|open");
            assert(open.args.path.startsWith(`${authUrl}?`), `the opened address: ${open.args.path}`);
            assertEqual(Object.keys(open.args), ["path"], "the shell open's arguments");
            assert(await pollUntil(() => opened().length > before), "the browser was asked");
            assertEqual(opened()[before], open.args.path, "the address the browser got");
          } else {
            const refused = toast("Open this URL in your browser");
            await refused.waitFor();
            const why = await toastMessage("Open this URL in your browser");
            assert(/^file:\/\/\/etc\/passwd\S* \(Only http and https addresses can be opened: file:\/\/\/etc\/passwd\S*\)$/.test(why), `the warning: ${why}`);
            assertEqual(await refused.getAttribute("data-kind"), "warning", "a warning toast");
            assertEqual(await pluginCallsSince(since, "plugin:shell|open"), [], "nothing opened for a file: address");
            assertEqual(opened().length, before, "the browser was not asked");
            // The sign-in still waits for the browser's answer.
            assert(await panel.getByRole("button", { name: "Waiting…" }).isVisible(), "the sign-in keeps running");
            assertEqual(await page.evaluate(() => window.__inFlight > 0), true, "the sign-in call is still open");
          }
          await panel.getByRole("button", { name: "Cancel" }).click();
          await panel.getByRole("button", { name: "Get New Access Token" }).waitFor();
        }
        await dismissToasts();
      },
    },
    {
      use: "check",
      name: "a client certificate ending in .PFX hides the private key row; .pem shows it",
      async run() {
        await treeMenu("Uses", "Network settings");
        const field = settingsForm().getByLabel("Client certificate", { exact: true });
        await field.waitFor();
        const custom = page.getByTestId("settings-view").getByTestId("inherit-switch").getByRole("button", { name: /^Custom/ });
        if ((await custom.getAttribute("aria-pressed")) !== "true") await custom.click();
        for (const [path, shown] of [["/tmp/certs/client.PFX", 0], ["/tmp/certs/client.p12", 0], ["/tmp/certs/client.pem", 1]]) {
          await field.fill(path);
          await nextFrames(page);
          assertEqual(await settingsForm().getByLabel("Client private key", { exact: true }).count(), shown, `the key row for ${path}`);
        }
      },
    },
    // ---- confirmations
    {
      use: "confirm",
      row: 16,
      title: "Delete token",
      label: "Delete",
      async reach() {
        await closeDialogs();
        const back = page.getByTestId("settings-view").getByRole("button", { name: "Requests", exact: true });
        if (await back.count()) await back.click();
        await page.getByTestId("section-auth").click();
        await page.getByRole("button", { name: "Manage Tokens" }).click();
        await page.getByTestId("token-row").first().waitFor();
      },
      trigger: () => page.getByTestId("token-row").first().getByRole("button", { name: "Delete token" }).click(),
      message: 'Delete the token used by Request "Token holder"? It is removed from the OS keychain.',
      command: "delete_oauth2_token",
      done: () => page.getByTestId("token-row").first().waitFor({ state: "detached" }),
      leave: closeDialogs,
      skip: () => !haveTestKeyring(),
    },
    {
      use: "confirm",
      row: 1,
      title: "Close tabs",
      label: "Close",
      async reach() {
        await closeDialogs();
        await pressGlobal("Control+t");
        await page.getByTestId("request-url").click();
        await page.keyboard.insertText("corvanite://debug/fast-ok?unsaved");
        await page.locator('[data-testid="request-tab"][aria-selected="true"]').getByTestId("tab-dirty").waitFor();
      },
      async trigger() {
        await page.locator('[data-testid="request-tab"]').first().click({ button: "right" });
        await page.getByRole("menuitem", { name: "Close All Tabs" }).click();
      },
      async message() {
        const total = await page.getByTestId("request-tab").count();
        const dirty = await page.getByTestId("tab-dirty").count();
        assert(dirty >= 1 && total >= 2, `${dirty} unsaved of ${total} tabs`);
        return `${dirty} of ${total} tabs ${dirty === 1 ? "has" : "have"} unsaved changes. Close anyway?`;
      },
      kept: async () => assert((await page.getByTestId("tab-dirty").count()) >= 1, "Cancel keeps the tabs"),
      done: async () => page.waitForFunction(() => document.querySelectorAll('[data-testid="tab-dirty"]').length === 0),
    },
    {
      use: "confirm",
      row: 4,
      title: "Delete folder",
      label: "Delete",
      trigger: () => treeMenu("Folder", "Delete"),
      message: 'Delete "Folder" and the 2 requests inside it? The files are removed from disk.',
      command: "delete_folder",
      done: () => item("Folder").waitFor({ state: "detached" }),
    },
    {
      use: "confirm",
      row: 5,
      title: "Delete request",
      label: "Delete",
      trigger: () => treeMenu("Lone", "Delete"),
      message: async () => {
        const lone = (await call("list_collections")).find((c) => c.id === ids.collection).requests.find((r) => r.name === "Lone");
        return `Delete "Lone"? ${lone.file_name} is removed from disk.`;
      },
      command: "delete_request",
      done: () => item("Lone").waitFor({ state: "detached" }),
    },
    {
      use: "confirm",
      row: 6,
      title: "Remove collection",
      label: "Remove",
      trigger: () => treeMenu("!!!", "Remove from Corvanite"),
      message: async () => `Remove "!!!" from Corvanite? Its folder and files stay on disk at ${(await call("list_collections")).find((c) => c.name === "!!!").directory_path}.`,
      command: "remove_collection",
      done: () => item("!!!").waitFor({ state: "detached" }),
    },
    {
      use: "confirm",
      row: 15,
      title: "Unsaved environment",
      label: "Discard",
      async trigger() {
        await showSection("Environments", 3);
        const staging = page.locator(`[data-testid="environment-row"][data-env-id="${ids.staging}"] > button`);
        await staging.click();
        const name = page.getByTestId("environment-editor").getByRole("textbox", { name: "Environment name" });
        await pollUntil(async () => (await name.inputValue()).startsWith("Staging"));
        await name.fill(`Staging ${Date.now()}`);
        await page.locator('[data-testid="environment-row"][data-env-id="env-local"] > button').click();
      },
      message: "The open environment has unsaved changes. Discard them?",
      kept: async () =>
        assert((await page.getByTestId("environment-editor").getByRole("textbox", { name: "Environment name" }).inputValue()).startsWith("Staging "), "Cancel keeps the edit"),
      done: () => page.waitForFunction(() => !document.querySelector('[data-testid="environment-editor"] input[aria-label="Environment name"]')?.value.startsWith("Staging")),
    },
    {
      use: "confirm",
      row: 8,
      title: "Delete environment",
      label: "Delete",
      async trigger() {
        await showSection("Environments", 3);
        await page.locator(`[data-testid="environment-row"][data-env-id="${ids.staging}"] > button`).click();
        await pollUntil(async () => (await page.getByTestId("environment-editor").getByRole("textbox", { name: "Environment name" }).inputValue()) === "Staging");
        await page.getByTestId("environment-editor").getByRole("button", { name: "Delete environment" }).click();
      },
      message: 'Delete the environment "Staging" and its 2 variables? This cannot be undone.',
      command: "delete_environment",
      done: () => page.locator(`[data-testid="environment-row"][data-env-id="${ids.staging}"]`).waitFor({ state: "detached" }),
    },
    {
      use: "confirm",
      row: 14,
      title: "Clear history",
      label: "Clear all",
      async reach() {
        await showSection("History", 2);
        await page.getByTestId("history-entry").first().waitFor();
      },
      trigger: () => page.getByRole("button", { name: "Clear all history" }).click(),
      message: async () => {
        const total = (await call("search_history", { query: "", limit: 1 })).total_indexed;
        return `Delete all ${total.toLocaleString("en-US")} history ${total === 1 ? "entry" : "entries"}? Saved requests and collections are not affected. This cannot be undone.`;
      },
      command: "clear_history",
      done: () => page.getByTestId("history-entry").first().waitFor({ state: "detached" }),
    },
    {
      use: "confirm",
      row: 3,
      title: "Clear the shared state",
      label: "Clear",
      async reach() {
        await showSection("Mock Servers", 7);
        await page.getByTestId("mock-tab-state").click();
      },
      trigger: () => page.getByRole("button", { name: "Clear all" }).click(),
      message: "Delete all 2 keys? Every mock server shares this state.",
      command: "mock_state_clear",
    },
    {
      use: "confirm",
      row: 18,
      title: "Delete route",
      label: "Delete",
      async reach() {
        await showSection("Mock Servers", 7);
        await page.getByTestId("mock-server-row").filter({ has: page.getByTestId("mock-server-row-name").getByText("Swagger Petstore", { exact: true }) }).click();
        await page.getByTestId("mock-tab-routes").click();
        await page.getByTestId("mock-route-row").first().click();
        await page.getByTestId("mock-route-editor").waitFor();
      },
      trigger: () => page.getByTestId("mock-route-delete").click(),
      message: async () => `Delete ${await page.getByTestId("mock-route-method").inputValue()} ${await page.getByTestId("mock-route-path-input").inputValue()}?`,
      command: "mock_delete_route",
    },
    {
      use: "confirm",
      row: 2,
      title: "Unsaved route",
      label: "Discard",
      async trigger() {
        await page.getByTestId("mock-route-row").nth(0).click();
        await page.getByTestId("mock-route-path-input").fill("/edited-but-not-saved");
        await page.getByTestId("mock-route-row").nth(1).click();
      },
      message: "This route has unsaved changes. Discard them?",
      kept: async () => assertEqual(await page.getByTestId("mock-route-path-input").inputValue(), "/edited-but-not-saved", "Cancel keeps the edit"),
      done: async () =>
        assert(await pollUntil(async () => (await page.getByTestId("mock-route-path-input").inputValue()) !== "/edited-but-not-saved"), "the other route opens"),
    },
    {
      use: "confirm",
      row: 10,
      title: "Delete mock server",
      label: "Delete",
      async trigger() {
        await showSection("Mock Servers", 7);
        const row = page.getByTestId("mock-server-row").filter({ has: page.getByTestId("mock-server-row-name").getByText("One route", { exact: true }) });
        await row.hover();
        await row.getByRole("button", { name: "Mock server actions" }).click();
        await page.getByRole("menuitem", { name: "Delete mock server" }).click();
      },
      message: async () => {
        const one = (await call("mock_list_servers")).find((s) => s.config.name === "One route");
        return `Delete "One route" and its 1 route? ${one.base_url} stops answering.`;
      },
      command: "mock_delete_server",
    },
    {
      use: "confirm",
      row: 19,
      title: "Delete mock server",
      label: "Delete",
      async trigger() {
        await showSection("Mock Servers", 7);
        await page.getByTestId("mock-server-row").filter({ has: page.getByTestId("mock-server-row-name").getByText("Swagger Petstore", { exact: true }) }).click();
        await page.getByTestId("mock-tab-settings").click();
        await page.getByTestId("mock-settings").getByRole("button", { name: "Delete", exact: true }).click();
      },
      message: async () => {
        const petstore = (await call("mock_list_servers")).find((s) => s.config.name === "Swagger Petstore");
        return `Delete "Swagger Petstore" and its ${petstore.route_count} routes?`;
      },
      command: "mock_delete_server",
      done: () => mockCreatePage().waitFor(),
    },
    {
      use: "confirm",
      row: 9,
      title: "New Root CA",
      label: "Create new CA",
      reach: () => showSection("Capture Proxy", 5),
      trigger: () => page.getByRole("button", { name: "Create a new Root CA" }).click(),
      message: "Create a new Corvanite Root CA? Devices that trust the current one will reject decrypted HTTPS until they trust the new certificate.",
      command: "proxy_regenerate_ca",
      done: async () => {
        await toast("New Root CA created").waitFor();
        assertEqual(await toastMessage("New Root CA created"), "Trust the new certificate on your devices again.", "the new CA's toast");
      },
    },
    {
      use: "confirm",
      row: 21,
      title: "Clear requests",
      label: "Clear",
      async reach() {
        await showSection("Webhooks", 6);
        await page.getByTestId("webhook-sidebar").getByTestId("inbox-row").filter({ has: page.getByTestId("inbox-name").getByText("Payments", { exact: true }) }).click();
      },
      trigger: () => page.getByTitle("Delete every captured request of this inbox").click(),
      message: 'Delete the 1 captured requests of "Payments"? The inbox and its URL stay.',
      command: "webhook_clear_hits",
    },
    {
      use: "confirm",
      row: 7,
      title: "Delete inbox",
      label: "Delete",
      async trigger() {
        await showSection("Webhooks", 6);
        const row = page.getByTestId("webhook-sidebar").getByTestId("inbox-row").filter({ has: page.getByTestId("inbox-name").getByText("Payments", { exact: true }) });
        await row.hover();
        await row.getByRole("button", { name: "Inbox actions" }).click();
        await page.getByRole("menu", { name: "Inbox actions" }).getByRole("menuitem", { name: "Delete inbox" }).click();
      },
      message: async () => `Delete "Payments" and its 0 captured requests? Requests to /wh/${ids.inbox} will get 404.`,
      command: "webhook_delete_inbox",
    },
    {
      use: "confirm",
      row: 11,
      title: "Delete flow",
      label: "Delete",
      async trigger() {
        await showSection("Flows", 4);
        await flowCard("Spare flow").getByRole("button", { name: "Spare flow actions" }).click();
        await page.getByRole("menuitem", { name: "Delete", exact: true }).click();
      },
      message: 'Delete "Spare flow" and its run history?',
      command: "flow_delete",
      done: () => flowCard("Spare flow").waitFor({ state: "detached" }),
    },
    {
      use: "confirm",
      row: 17,
      title: "Clear run history",
      label: "Clear",
      reach: () => openRunnerFor("Uses"),
      trigger: () => page.getByTestId("run-history-clear").click(),
      message: "Delete the saved runs of this collection?",
      command: "data_run_clear_history",
    },
    {
      use: "confirm",
      row: 13,
      title: "Clear load test history",
      label: "Delete all",
      reach: () => showSection("Load Test", 8),
      trigger: () => page.getByRole("complementary", { name: "Load Test" }).getByRole("button", { name: "Clear load test history" }).click(),
      message: "Delete every stored load test report?",
      command: "loadtest_clear_history",
    },
    {
      use: "confirm",
      row: 20,
      title: "Clear run history",
      label: "Clear",
      async reach() {
        await showSection("Schedules (Cron)", 9);
        await page.getByTestId("schedules-sidebar").getByTestId("schedule-row").filter({ has: page.getByText("Nightly", { exact: true }) }).click();
        await page.getByTestId("schedule-history").getByRole("button", { name: "Clear" }).waitFor();
      },
      trigger: () => page.getByTestId("schedule-history").getByRole("button", { name: "Clear" }).click(),
      message: "Delete every stored run of this schedule?",
      command: "schedule_clear_runs",
    },
    {
      use: "confirm",
      row: 12,
      title: "Delete schedule",
      label: "Delete",
      trigger: () => page.getByTestId("schedule-editor").getByRole("button", { name: "Delete schedule" }).click(),
      message: 'Delete "Nightly" and its run history?',
      command: "schedule_delete",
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
        const symbols = await call("create_collection", { name: "!!!", directoryPath: join(work, "symbols"), format: "yaml" });
        await call("save_collection_request", {
          collectionId: symbols.id,
          requestId: null,
          tab: { ...template, id: "", name: "Only", method: "GET", url: "corvanite://debug/fast-ok", params: [], headers: [], collection_id: symbols.id },
          folderPath: null,
        });
        ids.flow = (await call("flow_create", { name: "My Flow!" })).id;
        ids.spareFlow = (await call("flow_create", { name: "Spare flow" })).id;
        const copied = await call("flow_create", { name: "Copied output" });
        const start = copied.nodes[0];
        await call("flow_save", {
          flow: {
            ...copied,
            nodes: [start, { id: "set", key: "node1", label: "", x: start.x, y: start.y + 160, config: { kind: "transform", assignments: [{ name: "copied", expression: "'copied output'", enabled: true }] } }],
            edges: [{ id: "e1", source: start.id, source_port: "out", target: "set" }],
          },
        });
        await call("mock_create_server", { draft: { name: "One route", port: null, delay_ms: 0, source: { kind: "collection", collection_id: symbols.id }, start: false } });
        for (const [key, value] of [["cart", "[]"], ["user", '{"id":7}']]) await call("mock_state_set", { key, value });
        ids.inbox = (await call("webhook_create_inbox", { name: "Payments", slug: "payments", response: null })).id;
        const hooks = await call("webhook_status");
        assertEqual((await fetch(`${hooks.base_url}/wh/${ids.inbox}`, { method: "POST", body: "{}" })).ok, true, "a captured request");
        const variable = (key, value) => ({ id: "", key, value, storage_value: value, is_secret: false, enabled: true, description: "" });
        ids.staging = (await call("upsert_environment", { envId: null, name: "Staging", isActive: false, variables: [variable("host", "a"), variable("port", "1")], color: null })).id;
        const nightly = await call("schedule_save", {
          schedule: { id: "", name: "Nightly", cron: "0 9 * * *", target: { kind: "collection", collection_id: made.id, folder_path: null }, environment_id: null, enabled: true, latency_threshold_ms: null, notify_on_failure: false },
        });
        await call("schedule_run_now", { scheduleId: nightly.id });
        if (haveTestKeyring()) {
          const oauth2 = { grant_type: "client_credentials", token_url: `${tokens.issuer.url}/token`, client_id: "holder", client_secret: "holder-secret", scope: "read" };
          await call("oauth2_get_new_token", { auth: { type: "oauth2", oauth2 }, label: 'Request "Token holder"', onProgress: "__CHANNEL__:9999" });
        }
        files.csv = join(work, "people.csv");
        writeFileSync(files.csv, "user\nalice\nbob\n");
        writeFileSync(files.seed, JSON.stringify({ corvanite_export: 1, exported_at: "2026-01-01T00:00:00Z", collections: [], environments: [] }));
        await page.reload();
        await waitForEngine(page);
        await item("Uses").waitFor();
      },
    ],
    ...uses.map((use) => [
      {
        dialog: `plugin uses: file dialog ${use.row}, ${DIALOG_PLACES[use.row]}${use.place ? ` (${use.place})` : ""}: its options; a cancel sends nothing; a failure shows as it should; the path reaches its place`,
        confirm: `plugin uses: confirmation ${use.row} "${use.title}": its words; Cancel sends nothing; the confirm button runs it`,
        check: `plugin uses: ${use.name}`,
      }[use.use],
      async () => {
        if (use.skip?.()) return "skip";
        try {
          return await { dialog: dialogUse, confirm: confirmUse, check: (u) => u.run() }[use.use](use);
        } catch (error) {
          // What the page showed when the check failed.
          mkdirSync(outputDir, { recursive: true });
          await page.screenshot({ path: join(outputDir, `plugin-uses-${use.use}-${use.row ?? uses.indexOf(use)}.png`) }).catch(() => {});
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
