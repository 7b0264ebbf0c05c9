// What the collections panel says about a collection's files, driven in Chromium against
// `corvanite --serve`: a backup copy made in the shell and a broken file are both listed
// under the tree with their reasons, and the copy takes an id of its own while the
// original keeps its bytes; two new files holding one id are both noted until one takes an
// id of its own; a copy of a request with a keychain secret shows that secret
// as not readable here, with Replace and no Show, and so does a secret removed from the
// keychain outside the app, with its own reason; a collection whose folder is gone says
// so, offers no saves, and lists its requests again when the folder is back.

import { spawnSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual, callInPage, haveTestKeyring, openEnginePage, tempDir } from "./harness.mjs";

/** The secret stored in the test keyring under a keychain account, or null. */
function keychainLookup(account) {
  const out = spawnSync("secret-tool", ["lookup", "service", "Corvanite.SecretVault", "account", account], { encoding: "utf8", timeout: 10000 });
  return out.status === 0 ? out.stdout : null;
}

export function collectionFileTests() {
  let server;
  let browser;
  let page;
  let work;
  let folder;
  let collectionId;
  const need = () => (server ? null : "skip");
  const item = (name) => page.getByRole("treeitem", { name, exact: true });
  const note = (kind, file) => page.locator(`[data-testid="file-note"][data-kind="${kind}"]${file ? `[data-file="${file}"]` : ""}`);
  const syncFromDisk = async () => {
    await page.getByRole("button", { name: "More collection actions" }).click();
    await page.getByRole("menuitem", { name: "Sync YAML / TOML from Disk" }).click();
  };
  const dismissToasts = () =>
    page.evaluate(() => document.querySelectorAll('[data-testid="toast"] button[aria-label="Dismiss notification"]').forEach((b) => b.click()));
  const listed = async () => (await callInPage(page, "list_collections", {})).data.find((c) => c.id === collectionId);
  /** Saves a request at the collection's root from the seeded collection's first request. */
  const saveRequest = async (name, extra = {}) => {
    const template = (await callInPage(page, "list_collections", {})).data.find((c) => c.requests.length > 0).requests[0];
    const tab = {
      ...template,
      id: "",
      name,
      method: "GET",
      url: `http://127.0.0.1:${server.testServerPort}/users/1`,
      params: [],
      dirty: false,
      collection_id: collectionId,
      ...extra,
      auth: { ...template.auth, ...extra.auth },
    };
    const saved = await callInPage(page, "save_collection_request", { collectionId, requestId: null, tab, folderPath: null });
    assertEqual(saved.status, "ok", `save ${name}: ${JSON.stringify(saved.error)}`);
    return saved.data.requests.find((r) => r.name === name);
  };

  return [
    [
      "collection files: start the server and the browser with a collection of one request",
      async () => {
        work = tempDir("corvanite-e2e-collection-files-");
        ({ server, browser, page } = await openEnginePage());
        folder = join(work, "files-api");
        mkdirSync(folder, { recursive: true });
        const made = await callInPage(page, "create_collection", { name: "Files API", directoryPath: folder, format: "yaml" });
        assertEqual(made.status, "ok", `create_collection: ${JSON.stringify(made.error)}`);
        collectionId = made.data.id;
        const login = await saveRequest("Login");
        assertEqual(login.file_name, "login.yaml", "the request's file");
        await syncFromDisk();
        await item("Login").waitFor();
        await dismissToasts();
      },
    ],
    [
      "collection files: a backup copy and a broken file are listed with their reasons; the copy takes an id of its own, the original keeps its bytes",
      async () => {
        if (need()) return "skip";
        const original = join(folder, "login.yaml");
        const before = readFileSync(original);
        copyFileSync(original, join(folder, "login-old.yaml"));
        writeFileSync(join(folder, "broken.yaml"), ["name: Broken", "bad: [1, 2", "   x: y", ""].join("\n"));
        await syncFromDisk();

        const broken = note("syntax_error", "broken.yaml");
        await broken.waitFor();
        assertEqual(await broken.getByTestId("file-note-title").innerText(), "Syntax error", "the broken file's title");
        const reason = await broken.getByTestId("file-note-message").innerText();
        assert(reason.includes("broken.yaml"), `the broken file's reason names it: ${reason}`);
        assert(/^Line \d+, Col \d+$/.test(await broken.locator(".pill").innerText()), "the broken file's position");

        const copy = note("id_copy", "login-old.yaml");
        await copy.waitFor();
        assertEqual(await copy.getByTestId("file-note-title").innerText(), "Copy of another request", "the copy's title");
        const why = await copy.getByTestId("file-note-message").innerText();
        assert(why.includes("'req-") && why.includes("kept by 'login.yaml'"), `the copy's reason names the file that keeps its id: ${why}`);
        const mark = (await listed()).marked_files.find((m) => m.kind === "id_copy");
        assert(mark.request_id !== mark.held_id, `the copy is listed under an id of its own: ${JSON.stringify(mark)}`);
        // The tree shows both requests, the copy with its mark, the collection with its note.
        await page.locator(`[data-testid="tree-row"][data-key="r:${collectionId}:${mark.request_id}"] [data-testid="file-mark"][data-mark="id_copy"]`).waitFor();
        await page.locator(`[data-testid="tree-row"][data-key="c:${collectionId}"] [data-testid="collection-notes-mark"]`).waitFor();
        assert(readFileSync(original).equals(before), "reading left the original's bytes as they were");

        await copy.getByRole("button", { name: "Give it an id of its own" }).click();
        await copy.waitFor({ state: "detached" });
        assert(readFileSync(original).equals(before), "the original's bytes after the copy's save");
        const copied = readFileSync(join(folder, "login-old.yaml"), "utf8");
        assert(copied.includes(mark.request_id), `the copy's file holds the id it was listed as: ${copied}`);
        const ids = (await listed()).requests.map((r) => r.id).sort();
        assertEqual(ids, [mark.held_id, mark.request_id].sort(), "two requests, each with its own id");
        // The broken file is still listed; once fixed on disk it leaves the list.
        assertEqual(await note("syntax_error", "broken.yaml").count(), 1, "the broken file stays listed");
        rmSync(join(folder, "broken.yaml"));
        await syncFromDisk();
        await note("syntax_error", "broken.yaml").waitFor({ state: "detached" });
        await dismissToasts();
      },
    ],
    [
      "collection files: two new files holding one id are each listed under an id of its own, each naming the other, until one is given an id of its own",
      async () => {
        if (need()) return "skip";
        const twin = (name) => join(folder, `${name}.yaml`);
        for (const name of ["twin-one", "twin-two"]) {
          writeFileSync(twin(name), ["id: req-twin", `name: ${name}`, `url: http://127.0.0.1:${server.testServerPort}/${name}`, ""].join("\n"));
        }
        await syncFromDisk();
        const one = note("id_shared", "twin-one.yaml");
        const two = note("id_shared", "twin-two.yaml");
        await one.waitFor();
        await two.waitFor();
        assertEqual(await one.getByTestId("file-note-title").innerText(), "Id held by two files", "the note's title");
        const why = await one.getByTestId("file-note-message").innerText();
        assert(why.includes("'twin-two.yaml'") && why.includes("'req-twin'"), `the note names the other file and the id: ${why}`);
        const marks = (await listed()).marked_files.filter((m) => m.kind === "id_shared");
        assertEqual(marks.map((m) => m.held_id), ["req-twin", "req-twin"], "both files are marked");
        for (const mark of marks) {
          await page.locator(`[data-testid="tree-row"][data-key="r:${collectionId}:${mark.request_id}"] [data-testid="file-mark"][data-mark="id_shared"]`).waitFor();
        }
        await two.getByRole("button", { name: "Give this file an id of its own" }).click();
        await one.waitFor({ state: "detached" });
        await two.waitFor({ state: "detached" });
        const ids = (await listed()).requests.filter((r) => r.file_name.startsWith("twin-")).map((r) => [r.file_name, r.id]);
        assertEqual(ids, [["twin-one.yaml", "req-twin"], ["twin-two.yaml", "req-twin-at-twin-two"]], "the other file keeps the id");
        assert(readFileSync(twin("twin-two"), "utf8").startsWith("id: req-twin-at-twin-two\n"), "the choice is in the file");
        for (const name of ["twin-one", "twin-two"]) rmSync(twin(name));
        await syncFromDisk();
        await dismissToasts();
      },
    ],
    [
      "collection files: a copy of a request with a keychain secret shows the secret as not readable here, with Replace and no Show",
      async () => {
        if (need() || !haveTestKeyring()) return "skip";
        const auth = { type: "basic", basic: { username: "e2e", password: "original-password" } };
        const secured = await saveRequest("Secured", { auth });
        const original = join(folder, secured.file_name);
        const before = readFileSync(original);
        // The file names the password's keychain entry, never the password.
        const account = before.toString("utf8").match(/\$keychain:([^\s'"]+)/)?.[1];
        assert(account && !before.toString("utf8").includes("original-password"), `the file holds a reference: ${before}`);
        assertEqual(keychainLookup(account), "original-password", "the password is in the keychain");
        copyFileSync(original, join(folder, "secured-old.yaml"));
        await syncFromDisk();

        const secret = note("other_owner_secret", "secured-old.yaml");
        await secret.waitFor();
        assertEqual(await secret.getByTestId("file-note-title").innerText(), "Secret of another owner", "the secret's title");
        const reason = await secret.getByTestId("file-note-message").innerText();
        assert(reason.includes("basic.password") && reason.includes("another owner"), `the reason names the field: ${reason}`);
        const copy = note("id_copy", "secured-old.yaml");
        await copy.waitFor();
        assert(await copy.getByRole("button", { name: "Give it an id of its own" }).isDisabled(), "its secret is replaced first");

        await secret.getByRole("button", { name: "Open", exact: true }).click();
        await page.getByTestId("section-auth").click();
        const notReadable = page.getByTestId("secret-other-owner");
        await notReadable.waitFor();
        assert((await notReadable.innerText()).includes("Not readable here"), `the field: ${await notReadable.innerText()}`);
        const editor = page.getByTestId("auth-editor");
        assertEqual(await editor.getByRole("button", { name: "Show", exact: true }).count(), 0, "no Show for another owner's secret");
        assertEqual(await editor.getByTestId("keychain-pill").count(), 0, "not shown as a secret of its own");
        await notReadable.getByRole("button", { name: "Replace" }).click();
        const password = page.getByRole("textbox", { name: "Basic password" });
        await password.fill("copy-password");
        await page.keyboard.press("Control+s");
        await secret.waitFor({ state: "detached" });
        await copy.waitFor({ state: "detached" });
        assert(readFileSync(original).equals(before), "the original's bytes after the copy's save");
        assertEqual(keychainLookup(account), "original-password", "the original's password stays");
        await dismissToasts();
      },
    ],
    [
      "collection files: a secret removed from the keychain outside the app is marked not in the keychain, with its reason; Replace gives it a value again",
      async () => {
        if (need() || !haveTestKeyring()) return "skip";
        const auth = { type: "bearer", bearer: { token: "kept-token", prefix: "Bearer" } };
        const kept = await saveRequest("Kept", { auth });
        const account = readFileSync(join(folder, kept.file_name), "utf8").match(/\$keychain:([^\s'"]+)/)?.[1];
        assertEqual(keychainLookup(account), "kept-token", "the token is in the keychain");
        const cleared = spawnSync("secret-tool", ["clear", "service", "Corvanite.SecretVault", "account", account], { timeout: 10000 });
        assertEqual(cleared.status, 0, "secret-tool clear");
        await syncFromDisk();

        const missing = note("secret_not_found", kept.file_name);
        await missing.waitFor();
        assertEqual(await missing.getByTestId("file-note-title").innerText(), "Secret not in the keychain", "the note's title");
        const reason = await missing.getByTestId("file-note-message").innerText();
        assert(reason.includes("bearer.token") && reason.includes("not in the OS keychain"), `the reason names the field: ${reason}`);
        await missing.getByRole("button", { name: "Open", exact: true }).click();
        await page.getByTestId("section-auth").click();
        const notReadable = page.getByTestId("secret-other-owner");
        await notReadable.waitFor();
        assert((await notReadable.innerText()).includes("Not readable here"), `the field: ${await notReadable.innerText()}`);
        const title = await notReadable.locator("[title]").first().getAttribute("title");
        assert(title.includes("not in the OS keychain"), `the field says why: ${title}`);
        const editor = page.getByTestId("auth-editor");
        assertEqual(await editor.getByRole("button", { name: "Show", exact: true }).count(), 0, "no Show for a secret that is not there");
        await notReadable.getByRole("button", { name: "Replace" }).click();
        await editor.getByRole("textbox", { name: "Bearer token", exact: true }).click();
        await page.keyboard.insertText("new-token");
        await page.keyboard.press("Control+s");
        await missing.waitFor({ state: "detached" });
        assertEqual(keychainLookup(account), "new-token", "the new token is in the keychain");
        await dismissToasts();
      },
    ],
    [
      "collection files: a collection whose folder is gone says so, offers no saves, and lists its requests again when the folder is back",
      async () => {
        if (need()) return "skip";
        const requestRows = page.locator(`[data-testid="tree-row"][data-kind="request"][data-key^="r:${collectionId}:"]`);
        const listedBefore = await requestRows.count();
        assert(listedBefore > 0, "the collection lists its requests");
        const moved = `${folder}-moved`;
        renameSync(folder, moved);
        try {
          await syncFromDisk();
          const missing = page.locator(`[data-testid="tree-row"][data-kind="missing"][data-key="m:${collectionId}"]`);
          await missing.waitFor();
          assertEqual((await missing.innerText()).trim(), `Folder not found: ${folder}`, "the tree says where the folder was");
          const gone = note("folder_missing");
          await gone.waitFor();
          assertEqual(await gone.getByTestId("file-note-title").innerText(), "Folder not found", "the note's title");
          await requestRows.first().waitFor({ state: "detached" });
          const row = page.getByTestId("tree-row").filter({ has: item("Files API") });
          await row.hover();
          assertEqual(await row.getByRole("button", { name: "Add request", exact: true }).count(), 0, "no Add request button");
          await row.getByRole("button", { name: "More actions for Files API" }).click();
          const menu = page.getByRole("menu", { name: "More actions for Files API" });
          for (const label of ["Add request", "Add folder", "Rename"]) {
            assertEqual(await menu.getByRole("menuitem", { name: new RegExp(`^${label}`) }).getAttribute("aria-disabled"), "true", `${label} is not offered`);
          }
          await page.keyboard.press("Escape");
          assert(!existsSync(folder), "nothing was made in the folder's place");
        } finally {
          if (!existsSync(folder)) renameSync(moved, folder);
        }
        await note("folder_missing").getByRole("button", { name: "Sync from disk" }).click();
        await note("folder_missing").waitFor({ state: "detached" });
        await page.waitForFunction(
          ([prefix, n]) => document.querySelectorAll(`[data-testid="tree-row"][data-kind="request"][data-key^="${prefix}"]`).length === n,
          [`r:${collectionId}:`, listedBefore],
        );
        await dismissToasts();
      },
    ],
    [
      "collection files: stop",
      async () => {
        await browser?.close().catch(() => {});
        await server?.stop();
        if (work) rmSync(work, { recursive: true, force: true });
      },
    ],
  ];
}
