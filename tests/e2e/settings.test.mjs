// The settings view and the shared network form driven in Chromium against `corvanite
// --serve`: the global timeout reaching a send to the built-in test server, a
// collection's and a folder's own network settings and auth in their files, what a
// folder inherits from a folder above it, a PKCS#12 passphrase kept in the keychain, the
// request's Network tab pointing at the scope it inherits from, a DNS override rule
// reaching a loopback server as `curl --resolve` does, a request and a sub-folder saving
// custom copies of a folder's passphrase and proxy password (and sending through a loopback
// proxy with the folder's password), a folder manifest copied in the shell whose proxy
// password is another owner's, a refused save, and a collection removed while its settings
// are open.

import { execFile } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { promisify } from "node:util";
import {
  assert,
  assertEqual,
  callInPage,
  haveTestKeyring,
  launchBrowser,
  outputDir,
  startHeadless,
  tempDir,
  waitForEngine,
} from "./harness.mjs";
import { freezeFolder } from "./collections.test.mjs";

const run = promisify(execFile);

/** A loopback HTTP server that notes the Host header of every request it answers. */
async function hostRecorder() {
  const hosts = [];
  const server = createServer((req, res) => {
    hosts.push(req.headers.host);
    res.writeHead(200, { "content-type": "text/plain" });
    res.end("reached");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { hosts, port: server.address().port, close: () => new Promise((r) => server.close(r)) };
}

/** A loopback HTTP proxy that answers every request itself and notes its Proxy-Authorization. */
async function proxyRecorder() {
  const auths = [];
  const server = createServer((req, res) => {
    auths.push(req.headers["proxy-authorization"] ?? "");
    res.writeHead(200, { "content-type": "text/plain" });
    res.end("proxied");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { auths, port: server.address().port, close: () => new Promise((r) => server.close(r)) };
}

export function settingsTests() {
  let server;
  let browser;
  let page;
  let work;
  let collectionDir;
  let started = false;
  /** Folder name -> its path in the collection, as the engine made it. */
  const folderPaths = {};
  const COLLECTION = "Settings API";
  const item = (name) => page.getByRole("treeitem", { name, exact: true });
  const row = (name) => page.getByTestId("tree-row").filter({ has: item(name) });
  const toast = (title) => page.getByTestId("toast").filter({ has: page.getByTestId("toast-title").getByText(title, { exact: true }) });
  // In the page, every one at once: a click that timed out would leave a toast that the next
  // save's wait for the same title takes for its own.
  const dismissToasts = () => page.evaluate(() => document.querySelectorAll('[data-testid="toast"] button[aria-label="Dismiss notification"]').forEach((b) => b.click()));
  const expectToast = async (title, message) => {
    const shown = toast(title);
    await shown.waitFor();
    if (message !== undefined) assertEqual(await shown.getByTestId("toast-message").innerText(), message, `the message of "${title}"`);
    await dismissToasts();
  };
  const pick = async (name, label) => {
    await row(name).hover();
    await row(name).getByRole("button", { name: `More actions for ${name}` }).click();
    const menu = page.getByRole("menu", { name: `More actions for ${name}` });
    await menu.getByRole("menuitem", { name: new RegExp(`^${label}`) }).first().click();
    if (label !== "Network settings" && label !== "Auth") return;
    // The view redraws for the new scope after the click: wait for its heading (the checks
    // that follow name what is wrong if it never comes).
    await page
      .getByTestId("settings-heading")
      .filter({ hasText: `${name} · ${label}` })
      .waitFor({ timeout: 5000 })
      .catch(() => {});
  };
  const view = () => page.getByTestId("settings-view");
  const heading = () => page.getByTestId("settings-heading").innerText();
  const form = () => view().getByTestId("network-settings-form");
  const timeoutField = () => form().getByLabel("Timeout (ms)", { exact: true });
  const save = () => view().getByRole("button", { name: "Save", exact: true }).click();
  const switchButton = (label) => view().getByTestId("inherit-switch").getByRole("button", { name: label, exact: true });
  const pressed = async (label) => (await switchButton(label).getAttribute("aria-pressed")) === "true";
  const readOnly = async () => (await form().getAttribute("data-readonly")) === "true";
  const manifest = (relative) => readFileSync(join(collectionDir, relative), "utf8");
  const sendUrl = async (url) => {
    const back = page.getByTestId("settings-view").getByRole("button", { name: "Requests", exact: true });
    if (await back.count()) await back.click();
    await page.getByRole("button", { name: "New Request (Ctrl+T)" }).click();
    await page.getByTestId("request-url").click();
    await page.keyboard.insertText(url);
    await page.keyboard.press("Control+Enter");
  };
  const need = () => (started ? null : "skip");

  return [
    [
      "settings: start the server and the browser with a collection holding Outer/Inner",
      async () => {
        work = tempDir("corvanite-e2e-settings-");
        collectionDir = join(work, "settings-api");
        server = await startHeadless();
        browser = await launchBrowser();
        page = await browser.context.newPage();
        page.setDefaultTimeout(10000);
        await page.goto(server.url);
        await waitForEngine(page);
        const made = await callInPage(page, "create_collection", { name: COLLECTION, directoryPath: collectionDir, format: "yaml" });
        assertEqual(made.status, "ok", `create_collection: ${JSON.stringify(made.error)}`);
        const id = made.data.id;
        let parentPath = null;
        for (const name of ["Outer", "Inner"]) {
          const reply = await callInPage(page, "create_folder", { collectionId: id, parentPath, name });
          assertEqual(reply.status, "ok", `create_folder ${name}: ${JSON.stringify(reply.error)}`);
          parentPath = reply.data.find((c) => c.id === id).folders.find((f) => f.name === name).relative_path;
          folderPaths[name] = parentPath;
        }
        await page.reload();
        await item(COLLECTION).waitFor();
        await item("Outer").click();
        await item("Inner").waitFor();
        started = true;
      },
    ],
    [
      "settings: a global timeout of 200 ms fails a 2 s answer; 30000 restored, it succeeds",
      async () => {
        if (need()) return "skip";
        await page.getByRole("button", { name: "Global network settings" }).click();
        assertEqual(await heading(), "Global · Network settings", "the heading");
        assertEqual(await view().getByTestId("settings-crumbs").innerText(), "Applies to every request that does not set its own", "the subline");
        assertEqual(await view().getByRole("button", { name: "Auth", exact: true }).count(), 0, "no Auth section for the global scope");
        assert(await view().getByRole("button", { name: "Save", exact: true }).isDisabled(), "Save starts disabled");
        await timeoutField().fill("200");
        await view().getByTestId("unsaved-pill").waitFor({ timeout: 2000 });
        await save();
        await expectToast("Global network settings saved", "Used by every request that inherits.");
        assertEqual(await view().getByTestId("unsaved-pill").count(), 0, "clean after the save");
        const url = `http://127.0.0.1:${server.testServerPort}/__debug/fast-ok?delay_ms=2000`;
        await sendUrl(url);
        const card = page.getByTestId("error-card");
        await card.waitFor();
        assert((await card.getByTestId("error-message").innerText()).includes("Request timed out after 200 ms"), `the error: ${await card.innerText()}`);

        await page.getByRole("button", { name: "Global network settings" }).click();
        assertEqual(await timeoutField().inputValue(), "200", "the saved timeout shows");
        await timeoutField().fill("30000");
        await page.keyboard.press("Control+s");
        await expectToast("Global network settings saved");
        await sendUrl(url);
        await page.getByTestId("status-pill").filter({ hasText: "200" }).waitFor();
      },
    ],
    [
      "settings: a collection starts inheriting Global; custom starts from the global values and lands in collection.yaml; inherit removes it",
      async () => {
        if (need()) return "skip";
        await pick(COLLECTION, "Network settings");
        assertEqual(await heading(), `${COLLECTION} · Network settings`, "the heading");
        assert(await pressed("Inherit from Global"), "inheriting at first");
        assert(await readOnly(), "the inherited values are read-only");
        await view().getByText("Showing the inherited values (read-only).").waitFor({ timeout: 2000 });
        await switchButton("Custom for this collection").click();
        assert(!(await readOnly()), "custom values are editable");
        assertEqual(await timeoutField().inputValue(), "30000", "custom starts from the global settings");
        await timeoutField().fill("4321");
        await form().getByLabel("New DNS override rule").fill("api.local:443");
        await form().getByRole("button", { name: "Add rule" }).click();
        await form().getByTestId("dns-rule-error").waitFor({ timeout: 2000 });
        await form().getByLabel("New DNS override rule").fill("--resolve api.local:70000:10.0.0.5");
        await form().getByLabel("New DNS override rule").press("Enter");
        assertEqual(await form().getByTestId("dns-rule-error").count(), 0, "the error line goes with a good rule");
        assertEqual(await form().getByTestId("dns-rule").getByLabel("Port").inputValue(), "65535", "the port is clamped");
        await save();
        await expectToast("Network settings saved", "Requests and folders in this collection that inherit will use them.");
        const saved = manifest("collection.yaml");
        assert(/^network:/m.test(saved) && saved.includes("4321") && saved.includes("api.local"), `collection.yaml:\n${saved}`);

        await switchButton("Inherit from Global").click();
        await save();
        await expectToast("Now inheriting network settings");
        assert(!/^network:/m.test(manifest("collection.yaml")), `collection.yaml still has network:\n${manifest("collection.yaml")}`);
      },
    ],
    [
      'settings: a folder below a folder with settings shows Inherit from Folder "Outer", read-only',
      async () => {
        if (need()) return "skip";
        await pick("Outer", "Network settings");
        assertEqual(await heading(), "Outer · Network settings", "the heading");
        assertEqual(await view().getByTestId("settings-crumbs").innerText(), `${COLLECTION} / Outer`, "the crumbs");
        await switchButton("Custom for this folder").click();
        await timeoutField().fill("1500");
        await save();
        await expectToast("Network settings saved", "Requests and sub-folders in this folder that inherit will use them.");

        await pick("Inner", "Network settings");
        assertEqual(await view().getByTestId("settings-crumbs").innerText(), `${COLLECTION} / Outer / Inner`, "the crumbs");
        assert(await pressed('Inherit from Folder "Outer"'), "inheriting from the folder above");
        assert(await readOnly(), "read-only while inheriting");
        assertEqual(await timeoutField().inputValue(), "1500", "the inherited value");
        assert(await timeoutField().isDisabled(), "inherited fields are disabled");
        mkdirSync(outputDir, { recursive: true });
        await page.screenshot({ path: join(outputDir, "settings-folder-inherited.png") });
        await switchButton("Custom for this folder").click();
        assertEqual(await timeoutField().inputValue(), "1500", "custom starts from the inherited values");
      },
    ],
    [
      "settings: client.PFX hides the key row and asks a passphrase, which the folder file holds only as a keychain reference",
      async () => {
        if (need() || !haveTestKeyring()) return "skip";
        await pick("Inner", "Network settings");
        if (!(await pressed("Custom for this folder"))) await switchButton("Custom for this folder").click();
        await form().getByLabel("Client certificate", { exact: true }).fill("/tmp/certs/client.pem");
        await form().getByLabel("Client private key", { exact: true }).waitFor({ timeout: 2000 });
        await form().getByLabel("Client certificate", { exact: true }).fill("/tmp/certs/client.PFX");
        assertEqual(await form().getByLabel("Client private key", { exact: true }).count(), 0, "no key row for a PKCS#12 file");
        const passphrase = form().getByLabel("PFX passphrase", { exact: true });
        await passphrase.fill("pfx-s3cret-pass");
        await save();
        await expectToast("Network settings saved");
        assertEqual(await passphrase.inputValue(), "", "the stored passphrase is not shown");
        assertEqual(await passphrase.getAttribute("placeholder"), "Stored in OS keychain (type to replace)", "the placeholder");
        const file = manifest(`${folderPaths.Inner}/folder.yaml`);
        assert(file.includes("$keychain:netcert:folder:"), `a reference in folder.yaml:\n${file}`);
        assert(!file.includes("pfx-s3cret-pass"), "never the passphrase itself");
      },
    ],
    [
      "settings: auth none removes a collection's section, a folder keeps type none",
      async () => {
        if (need()) return "skip";
        await pick(COLLECTION, "Auth");
        assertEqual(await heading(), `${COLLECTION} · Auth`, "the heading");
        const type = view().getByLabel("Auth type", { exact: true });
        assertEqual(await type.inputValue(), "none", "a collection without auth starts on none");
        assertEqual(await type.locator('option[value="inherit"]').count(), 0, "a collection cannot inherit auth");
        await type.selectOption("basic");
        await save();
        await expectToast("Auth saved", "Secrets are stored in the OS keychain; the YAML/TOML file only holds $keychain references.");
        assert(/^auth:/m.test(manifest("collection.yaml")), `collection.yaml:\n${manifest("collection.yaml")}`);
        await type.selectOption("none");
        await save();
        await expectToast("Auth removed", "Requests that inherit auth will look further up the tree.");
        assert(!/^auth:/m.test(manifest("collection.yaml")), `collection.yaml keeps auth:\n${manifest("collection.yaml")}`);

        await pick("Outer", "Auth");
        assertEqual(await type.inputValue(), "inherit", "a folder without auth starts on inherit");
        await type.selectOption("none");
        await save();
        await expectToast("Auth saved");
        assert(/type: none/.test(manifest(`${folderPaths.Outer}/folder.yaml`)), `folder.yaml:\n${manifest(`${folderPaths.Outer}/folder.yaml`)}`);
        await type.selectOption("inherit");
        await save();
        await expectToast("Now inheriting auth");
      },
    ],
    [
      "settings: a collection's bearer token is saved as a keychain reference",
      async () => {
        if (need() || !haveTestKeyring()) return "skip";
        await pick(COLLECTION, "Auth");
        await view().getByLabel("Auth type", { exact: true }).selectOption("bearer");
        await view().getByLabel("Bearer token", { exact: true }).click();
        await page.keyboard.insertText("tok-settings-9f8e7d");
        await save();
        await expectToast("Auth saved");
        const file = manifest("collection.yaml");
        assert(/^auth:/m.test(file) && file.includes("$keychain:"), `a reference in collection.yaml:\n${file}`);
        assert(!file.includes("tok-settings-9f8e7d"), "never the token itself");
        await view().getByLabel("Auth type", { exact: true }).selectOption("none");
        await save();
        await expectToast("Auth removed");
      },
    ],
    [
      'settings: a request in the collection shows Using Collection "Settings API" settings; Edit opens them',
      async () => {
        if (need()) return "skip";
        await pick(COLLECTION, "Network settings");
        await switchButton("Custom for this collection").click();
        await save();
        await expectToast("Network settings saved");
        await pick(COLLECTION, "Add request");
        await page.getByTestId("section-network").click();
        const source = page.getByTestId("network-source");
        await source.waitFor();
        assertEqual(await source.innerText(), `Using Collection "${COLLECTION}" settings Edit`, "the source line");
        await page.screenshot({ path: join(outputDir, "settings-request-network.png") });
        await source.getByRole("button", { name: "Edit" }).click();
        assertEqual(await heading(), `${COLLECTION} · Network settings`, "Edit opens the collection's settings");
      },
    ],
    [
      "settings: a DNS override rule sends example.test to a loopback server with its Host, as curl --resolve does",
      async () => {
        if (need()) return "skip";
        const peer = await hostRecorder();
        try {
          const rule = `example.test:${peer.port}:127.0.0.1`;
          const url = `http://example.test:${peer.port}/`;
          await run("curl", ["-sS", "--max-time", "10", "--resolve", rule, url]);
          await sendUrl(url);
          await page.getByTestId("section-network").click();
          await page.getByTestId("request-network").getByRole("button", { name: "Custom for this request" }).click();
          await page.getByTestId("request-network").getByLabel("New DNS override rule").fill(rule);
          await page.getByTestId("request-network").getByRole("button", { name: "Add rule" }).click();
          await page.getByTestId("request-url").click();
          await page.keyboard.press("Control+Enter");
          await page.getByTestId("status-pill").filter({ hasText: "200" }).waitFor();
          assertEqual(peer.hosts, [`example.test:${peer.port}`, `example.test:${peer.port}`], "Host headers (curl, then Corvanite)");
        } finally {
          await peer.close();
        }
      },
    ],
    [
      "settings: a request and a sub-folder switched to custom copies of a folder's passphrase and proxy password save; the request sends with the folder's password",
      async () => {
        if (need() || !haveTestKeyring()) return "skip";
        const peer = await proxyRecorder();
        try {
          const collectionId = (await callInPage(page, "list_collections", {})).data.find((c) => c.name === COLLECTION).id;
          const made = await callInPage(page, "create_folder", { collectionId, parentPath: null, name: "Proxied" });
          assertEqual(made.status, "ok", `create_folder: ${JSON.stringify(made.error)}`);
          folderPaths.Proxied = made.data.find((c) => c.id === collectionId).folders.find((f) => f.name === "Proxied").relative_path;
          const child = await callInPage(page, "create_folder", { collectionId, parentPath: folderPaths.Proxied, name: "Child" });
          assertEqual(child.status, "ok", `create_folder: ${JSON.stringify(child.error)}`);
          folderPaths.Child = child.data.find((c) => c.id === collectionId).folders.find((f) => f.name === "Child").relative_path;
          const base = (await callInPage(page, "get_global_network_settings", {})).data;
          const network = {
            ...base,
            client_cert_path: "/tmp/certs/folder.pfx",
            client_cert_passphrase: "folder-pfx-pass",
            proxy_mode: "http",
            proxy_url: `http://alice:folder-proxy-pw@127.0.0.1:${peer.port}`,
          };
          const set = await callInPage(page, "set_folder_network", { collectionId, folderPath: folderPaths.Proxied, network });
          assertEqual(set.status, "ok", `set_folder_network: ${JSON.stringify(set.error)}`);
          const folderFile = `${folderPaths.Proxied}/folder.yaml`;
          const folderBefore = manifest(folderFile);
          assert(!folderBefore.includes("folder-pfx-pass") && !folderBefore.includes("folder-proxy-pw"), `references only:\n${folderBefore}`);
          writeFileSync(join(collectionDir, folderPaths.Proxied, "listed.yaml"), "id: req-proxied-list\nname: Proxied list\nurl: 'http://127.0.0.1:9/list'\n");
          await page.reload();
          await item(COLLECTION).waitFor();
          if (!(await item("Proxied list").count())) await item("Proxied").click();
          await item("Proxied list").click();

          // The request: custom starts from the folder's settings, references included.
          await page.getByTestId("section-network").click();
          const tab = page.getByTestId("request-network");
          await tab.getByRole("button", { name: "Custom for this request" }).click();
          const passphrase = tab.getByLabel("PFX passphrase", { exact: true });
          assertEqual(await passphrase.getAttribute("placeholder"), "Stored in OS keychain (type to replace)", "the copied passphrase");
          assertEqual(await tab.getByTestId("proxy-url-other-owner").count(), 0, "the copied proxy URL is not marked");
          assertEqual(await tab.getByTestId("passphrase-other-owner").count(), 0, "the copied passphrase is not marked");
          await tab.getByLabel("Timeout (ms)", { exact: true }).fill("4321");
          await page.keyboard.press("Control+s");
          await expectToast("Saved listed.yaml");
          const saved = manifest(`${folderPaths.Proxied}/listed.yaml`);
          assert(saved.includes("4321") && saved.includes("$keychain:reqcert:") && saved.includes("reqproxy"), `entries of its own:\n${saved}`);
          await page.getByTestId("request-url").click();
          await page.keyboard.press("Control+Enter");
          await page.getByTestId("status-pill").filter({ hasText: "200" }).waitFor();
          assertEqual(peer.auths.at(-1), `Basic ${Buffer.from("alice:folder-proxy-pw").toString("base64")}`, "the folder's proxy password");

          // The sub-folder: the same copy from its settings view.
          await pick("Child", "Network settings");
          assert(await pressed('Inherit from Folder "Proxied"'), "inheriting from the folder above");
          await switchButton("Custom for this folder").click();
          assertEqual(await form().getByLabel("PFX passphrase", { exact: true }).getAttribute("placeholder"), "Stored in OS keychain (type to replace)", "the copied passphrase");
          await timeoutField().fill("4321");
          await save();
          await expectToast("Network settings saved");
          const childFile = manifest(`${folderPaths.Child}/folder.yaml`);
          assert(childFile.includes("4321") && childFile.includes(`netcert:folder:${collectionId}:${folderPaths.Child}`), `entries of its own:\n${childFile}`);
          assertEqual(manifest(folderFile), folderBefore, "the folder's own settings are unchanged");
        } finally {
          await peer.close();
        }
      },
    ],
    [
      "settings: an unsaved custom copy of a folder's proxy sends with the folder's password; an override row moving the proxy's host refuses the send and the save",
      async () => {
        if (need() || !haveTestKeyring() || !folderPaths.Proxied) return "skip";
        const peer = await proxyRecorder();
        try {
          const listed = (await callInPage(page, "list_collections", {})).data.find((c) => c.name === COLLECTION);
          const collectionId = listed.id;
          // The folder's settings as they are, its proxy moved to this check's peer.
          const kept = listed.folders.find((f) => f.relative_path === folderPaths.Proxied).network;
          const network = { ...kept, proxy_mode: "http", proxy_url: `http://alice:folder-proxy-pw@127.0.0.1:${peer.port}` };
          const set = await callInPage(page, "set_folder_network", { collectionId, folderPath: folderPaths.Proxied, network });
          assertEqual(set.status, "ok", `set_folder_network: ${JSON.stringify(set.error)}`);
          const file = join(collectionDir, folderPaths.Proxied, "unsaved.yaml");
          writeFileSync(file, "id: req-proxied-unsaved\nname: Proxied unsaved\nurl: 'http://127.0.0.1:9/list'\n");
          const before = readFileSync(file, "utf8");
          await page.reload();
          await item(COLLECTION).waitFor();
          if (!(await item("Proxied unsaved").count())) await item("Proxied").click();
          await item("Proxied unsaved").click();
          await page.getByTestId("section-network").click();
          const tab = page.getByTestId("request-network");
          await tab.getByRole("button", { name: "Custom for this request" }).click();

          // Not saved: it sends what it copied, through the folder's proxy.
          await page.getByTestId("request-url").click();
          await page.keyboard.press("Control+Enter");
          await page.getByTestId("status-pill").filter({ hasText: "200" }).waitFor();
          assertEqual(peer.auths.at(-1), `Basic ${Buffer.from("alice:folder-proxy-pw").toString("base64")}`, "the folder's password");

          // An override row for the proxy's own host and port moves where the password would go.
          const seen = peer.auths.length;
          await tab.getByLabel("New DNS override rule").fill(`127.0.0.1:${peer.port}:127.0.0.2`);
          await tab.getByRole("button", { name: "Add rule" }).click();
          await page.getByTestId("request-url").click();
          await page.keyboard.press("Control+Enter");
          const card = page.getByTestId("error-card");
          await card.waitFor();
          const refusal = "Network field 'resolve_overrides' would send the inherited proxy password to another address";
          assert((await card.getByTestId("error-message").innerText()).startsWith(refusal), `refused: ${await card.getByTestId("error-message").innerText()}`);
          await page.keyboard.press("Control+s");
          const failed = toast("Failed to Save Request");
          await failed.waitFor();
          assert((await failed.getByTestId("toast-message").innerText()).startsWith(refusal), "the save names the setting too");
          await dismissToasts();
          assertEqual(readFileSync(file, "utf8"), before, "nothing was written");
          assertEqual(peer.auths.length, seen, "no password went anywhere");
        } finally {
          await peer.close();
        }
      },
    ],
    [
      "settings: a folder manifest copied in the shell shows its proxy password and passphrase as not readable here; Replace keeps the proxy URL to type a password into",
      async () => {
        if (need() || !haveTestKeyring() || !folderPaths.Proxied) return "skip";
        const copyDir = join(collectionDir, "proxied-copy");
        mkdirSync(copyDir, { recursive: true });
        const copied = manifest(`${folderPaths.Proxied}/folder.yaml`).replace(/^name: .*$/m, "name: Proxied copy");
        assert(copied.includes("%24keychain%3A"), `the proxy URL holds the reference percent-encoded:\n${copied}`);
        writeFileSync(join(copyDir, "folder.yaml"), copied);
        await page.reload();
        await item(COLLECTION).waitFor();
        await pick("Proxied copy", "Network settings");
        const proxyField = form().getByTestId("proxy-url-other-owner");
        await proxyField.waitFor();
        assert((await proxyField.innerText()).includes("Not readable here"), `the proxy URL: ${await proxyField.innerText()}`);
        const passphraseField = form().getByTestId("passphrase-other-owner");
        assert((await passphraseField.innerText()).includes("Not readable here"), `the passphrase: ${await passphraseField.innerText()}`);
        await proxyField.getByRole("button", { name: "Replace" }).click();
        const url = form().getByLabel("Proxy URL", { exact: true });
        assert(/^http:\/\/alice@127\.0\.0\.1:\d+$/.test(await url.inputValue()), `the URL without its password: ${await url.inputValue()}`);
        await url.fill((await url.inputValue()).replace("alice@", "alice:copy-proxy-pw@"));
        await passphraseField.getByRole("button", { name: "Replace" }).click();
        await form().getByLabel("PFX passphrase", { exact: true }).fill("copy-pfx-pass");
        await save();
        await expectToast("Network settings saved");
        const file = readFileSync(join(copyDir, "folder.yaml"), "utf8");
        assert(file.includes("netproxy%3Afolder%3A") && file.includes("proxied-copy") && !file.includes("copy-proxy-pw"), `entries of its own:\n${file}`);
        assertEqual(await form().getByTestId("proxy-url-other-owner").count(), 0, "no longer marked");
      },
    ],
    [
      "settings: a refused save keeps the form dirty; a removed collection shows it no longer exists",
      async () => {
        if (need()) return "skip";
        await pick(COLLECTION, "Network settings");
        await timeoutField().fill("777");
        const thaw = freezeFolder(collectionDir);
        try {
          await save();
          await expectToast("Collection settings failed");
        } finally {
          thaw();
        }
        await view().getByTestId("unsaved-pill").waitFor({ timeout: 2000 });
        assertEqual(await timeoutField().inputValue(), "777", "the typed value stays");

        await pick(COLLECTION, "Remove from Corvanite");
        const ask = page.getByRole("alertdialog", { name: "Remove collection" });
        await ask.getByRole("button", { name: "Remove", exact: true }).click();
        await view().getByTestId("settings-gone").waitFor();
        assertEqual(await view().getByTestId("settings-gone").innerText(), "This collection or folder no longer exists.", "the note");
        assert(await view().getByRole("button", { name: "Save", exact: true }).isDisabled(), "Save is disabled");
        assert(existsSync(collectionDir), "removing from the app keeps the folder");
      },
    ],
    [
      "settings: stop",
      async () => {
        await browser?.close();
        await server?.stop();
      },
    ],
  ];
}
