// The collections panel driven in Chromium against `corvanite --serve`: creating a
// collection in a folder of the test's own, saving a tab as a real file and again with
// Ctrl+S, folders (add, rename, duplicate, move, delete), edits made on disk reaching
// the clean tab, syntax errors with their position, deleting saved requests with open
// tabs, a command the file system refuses, the filter and the sort modes, where the
// request header says a request is saved, a broken collection at start-up, and removing
// every collection.

import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  answers,
  assert,
  assertEqual,
  callInPage,
  callOkInPage,
  countAnswers,
  launchBrowser,
  startHeadless,
  tempDir,
  openEnginePage,
  openedTab,
  outputDir,
  waitForAnswer,
  waitForEngine,
} from "./harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** How long after its own write the engine takes a change on disk for its own (ms). */
const SELF_WRITE_WINDOW_MS = 1500;

/** The newest modification time (ms since the epoch) of `dir` and everything under it:
 *  every write, rename and removal the engine makes in a collection shows there. */
function newestChange(dir) {
  let newest = statSync(dir).mtimeMs;
  for (const entry of readdirSync(dir, { withFileTypes: true, recursive: true })) {
    newest = Math.max(newest, statSync(join(entry.parentPath ?? entry.path, entry.name)).mtimeMs);
  }
  return newest;
}

/** Makes a folder refuse changes to its entries: read-only for an ordinary user, the
 *  immutable attribute for root (who ignores permissions). Returns the undo. */
export function freezeFolder(dir) {
  const root = process.getuid?.() === 0;
  const run = (cmd, args) => {
    const out = spawnSync(cmd, args, { encoding: "utf8", timeout: 10000 });
    if (out.status !== 0) throw new Error(`${cmd} ${args.join(" ")}: ${out.stderr}`);
  };
  if (root) run("chattr", ["+i", dir]);
  else run("chmod", ["a-w", dir]);
  return () => (root ? run("chattr", ["-i", dir]) : run("chmod", ["u+w", dir]));
}

export function collectionTests() {
  let server;
  let browser;
  let page;
  let work;
  let folder;
  const item = (name) => page.getByRole("treeitem", { name, exact: true });
  const row = (name) => page.getByTestId("tree-row").filter({ has: item(name) });
  const names = () => page.getByTestId("tree-row-name").allInnerTexts();
  const toast = (title) => page.getByTestId("toast").filter({ has: page.getByTestId("toast-title").getByText(title, { exact: true }) });
  // In the page, every one at once: a click that timed out would leave a toast that a later
  // wait for the same title takes for a new one.
  const dismissToasts = () => page.evaluate(() => document.querySelectorAll('[data-testid="toast"] button[aria-label="Dismiss notification"]').forEach((b) => b.click()));
  const openMenu = async (name) => {
    await row(name).hover();
    await row(name).getByRole("button", { name: `More actions for ${name}` }).click();
    return page.getByRole("menu", { name: `More actions for ${name}` });
  };
  /** Picks a menu item by its label (an item's key hint follows the label in its name). */
  const pick = async (name, label) => {
    const menu = await openMenu(name);
    await menu.getByRole("menuitem", { name: new RegExp(`^${label.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}`) }).first().click();
  };
  /** The directory of a folder, by its display name, as the engine lists it. */
  const folderDir = async (name) => {
    const list = (await callInPage(page, "list_collections", {})).data;
    const found = list.flatMap((c) => c.folders).find((f) => f.name === name);
    return found ? join(folder, found.relative_path) : null;
  };
  const confirm = async (title, text, button) => {
    const ask = page.getByRole("alertdialog", { name: title });
    await ask.waitFor();
    assertEqual(await ask.getByText(text, { exact: true }).count(), 1, `the question "${text}" in ${await ask.innerText()}`);
    await ask.getByRole("button", { name: button, exact: true }).click();
  };
  const selectedTab = () => page.locator('[data-testid="request-tab"][aria-selected="true"]');
  const tabNamed = (name) => page.getByTestId("request-tab").filter({ has: page.getByTestId("tab-name").getByText(name, { exact: true }) });
  const italic = async (tab) => (await tab.getByTestId("tab-name").getAttribute("class")).split(/\s+/).includes("italic");
  /** The engine commands the page sends from now on. */
  const recordCalls = () =>
    page.evaluate(() => {
      const bridge = window.__CORVANITE_BRIDGE__;
      window.__calls = [];
      if (!bridge.__recording) {
        const original = bridge.invoke.bind(bridge);
        bridge.invoke = (cmd, args) => {
          window.__calls.push(cmd);
          return original(cmd, args);
        };
        bridge.__recording = true;
      }
    });
  const recordedCalls = () => page.evaluate(() => window.__calls);
  const rename = async (name, typed) => {
    await item(name).focus();
    await page.keyboard.press("F2");
    const input = page.getByRole("textbox", { name: "New name" });
    await input.waitFor();
    await input.fill(typed);
    await input.press("Enter");
    await input.waitFor({ state: "detached" });
  };
  const typeUrl = async (url) => {
    await page.getByTestId("request-url").click();
    await page.keyboard.press("Control+a");
    await page.keyboard.insertText(url);
  };
  const files = (dir) => readdirSync(dir).sort();
  const need = () => (server ? null : "skip");
  /** Creates the collection `name` in `dir` with the folder `outer` holding `inner`, saves
   *  a GET of `path` named `request` in `inner`, reads the files again and opens it from
   *  the tree in a tab. */
  const openRequestTwoFoldersDeep = async ({ name, dir, outer, inner, request, path }) => {
    const made = await callOkInPage(page, "create_collection", { name, directoryPath: join(work, dir), format: "yaml" });
    const folderPath = (list, folderName) => list.find((x) => x.id === made.id).folders.find((f) => f.name === folderName).relative_path;
    const a = folderPath(await callOkInPage(page, "create_folder", { collectionId: made.id, parentPath: null, name: outer }), outer);
    const b = folderPath(await callOkInPage(page, "create_folder", { collectionId: made.id, parentPath: a, name: inner }), inner);
    const pay = (await callOkInPage(page, "list_collections", {})).find((x) => x.name === "Payment API");
    const tab = { ...pay.requests[0], id: "", name: request, url: `http://127.0.0.1:${server.testServerPort}${path}`, params: [], dirty: false };
    await callOkInPage(page, "save_collection_request", { collectionId: made.id, requestId: null, tab, folderPath: b });
    await page.getByRole("button", { name: "More collection actions" }).click();
    await page.getByRole("menuitem", { name: "Sync YAML / TOML from Disk" }).click();
    await toast("Collections Synced").waitFor();
    await dismissToasts();
    for (const shown of [name, outer, inner]) {
      if ((await item(shown).getAttribute("aria-expanded")) !== "true") await item(shown).click();
    }
    await openedTab(page, () => item(request).click());
  };

  return [
    [
      "collections: start the server and the browser; the seeded collection shows",
      async () => {
        work = tempDir("corvanite-e2e-collections-");
        ({ server, browser, page } = await openEnginePage());
        await item("Core Echo API").waitFor();
        assertEqual(await page.getByRole("tree", { name: "Collections" }).count(), 1, "one tree");
      },
    ],
    [
      "collections: New Collection with a typed folder and YAML shows it expanded and writes collection.yaml",
      async () => {
        if (need()) return "skip";
        folder = join(work, "payment-api");
        await page.getByRole("button", { name: "New Collection" }).click();
        const form = page.getByTestId("create-collection-form");
        assertEqual(await form.getByRole("textbox", { name: "Collection Name (e.g. Payment API)" }).inputValue(), "Payment API", "the starting name");
        await form.getByRole("textbox", { name: "Default workspace folder (or Browse)..." }).fill(folder);
        assertEqual(await form.getByRole("combobox", { name: "Format" }).inputValue(), "yaml", "YAML by default");
        await form.getByRole("button", { name: "Create" }).click();
        const done = toast("Created 'Payment API'");
        await done.waitFor();
        assertEqual(await done.getByTestId("toast-message").innerText(), `Folder: ${folder}`, "the toast's folder");
        await form.waitFor({ state: "detached" });
        assertEqual(await item("Payment API").getAttribute("aria-expanded"), "true", "the new collection is expanded");
        assert(existsSync(join(folder, "collection.yaml")), `collection.yaml in ${files(folder)}`);
        await item("This collection is empty. Add a request").waitFor();
        await dismissToasts();
      },
    ],
    [
      "collections: Save on an untitled tab suggests GET 42, writes get-42.yaml; Ctrl+S later rewrites it",
      async () => {
        if (need()) return "skip";
        await page.getByRole("button", { name: "New Request (Ctrl+T)" }).click();
        const url = `http://127.0.0.1:${server.testServerPort}/users/42?x=1`;
        await typeUrl(url);
        assert(await italic(selectedTab()), "an unsaved tab's name is italic");
        await page.keyboard.press("Control+s");
        const dialog = page.getByTestId("save-request-dialog");
        await dialog.waitFor();
        assertEqual(await dialog.getByRole("textbox", { name: "Request name" }).inputValue(), "GET 42", "the suggested name");
        await dialog.getByRole("radio", { name: /Payment API/ }).check();
        await dialog.getByRole("button", { name: "Save", exact: true }).click();
        const saved = toast("Saved get-42.yaml");
        await saved.waitFor();
        await dialog.waitFor({ state: "detached" });
        const file = join(folder, "get-42.yaml");
        assertEqual(await saved.getByTestId("toast-message").innerText(), `Payment API · ${file}`, "the toast's place");
        assert(readFileSync(file, "utf8").includes("/users/42"), "the file holds the URL");
        assert(!(await italic(selectedTab())), "the saved tab's name is not italic");
        await item("GET 42").waitFor();
        await dismissToasts();

        // The first save's toast is gone, so the one waited for is the second save's.
        await saved.waitFor({ state: "detached" });
        await typeUrl(`http://127.0.0.1:${server.testServerPort}/users/43`);
        await page.keyboard.press("Control+s");
        await toast("Saved get-42.yaml").waitFor();
        assertEqual(await dialog.count(), 0, "no dialog for a saved tab");
        assert(readFileSync(file, "utf8").includes("/users/43"), "Ctrl+S rewrote the same file");
        assertEqual(files(folder).filter((f) => f.endsWith(".yaml")), ["collection.yaml", "get-42.yaml"], "no second request file");
        await dismissToasts();
      },
    ],
    [
      "collections: Add folder renames New Folder; rename, duplicate, move and delete with the exact question",
      async () => {
        if (need()) return "skip";
        await pick("Payment API", "Add folder");
        const input = page.getByRole("textbox", { name: "New name" });
        await input.waitFor();
        assertEqual(await input.inputValue(), "New Folder", "the new folder's name in rename mode");
        await input.fill("Auth Tests");
        await input.press("Enter");
        await item("Auth Tests").waitFor();
        // The directory keeps its first name; the display name lives in its manifest.
        const authDir = await folderDir("Auth Tests");
        assert(authDir && existsSync(authDir), `the folder on disk: ${files(folder)}`);

        // Renaming to blanks or to the same name sends nothing.
        await recordCalls();
        await rename("Auth Tests", "   ");
        await rename("Auth Tests", "Auth Tests");
        assertEqual(await recordedCalls(), [], "no command for a blank or unchanged name");

        // Two requests inside it, for the deletion count.
        for (const name of ["New Request", "New Request 2"]) {
          await row("Auth Tests").hover();
          await row("Auth Tests").getByRole("button", { name: "Add request to this folder" }).click();
          await item(name).waitFor();
        }
        assertEqual(await item("Auth Tests").getAttribute("aria-expanded"), "true", "adding a request shows the folder");
        await dismissToasts();

        // A second folder at the root; "Move to" offers neither the parent, nor the folder, nor its sub-folders.
        await pick("Payment API", "Add folder");
        await page.getByRole("textbox", { name: "New name" }).fill("Archive");
        await page.getByRole("textbox", { name: "New name" }).press("Enter");
        await item("Archive").waitFor();
        await pick("Archive", "Add folder");
        await page.getByRole("textbox", { name: "New name" }).fill("Old");
        await page.getByRole("textbox", { name: "New name" }).press("Enter");
        await item("Old").waitFor();

        let menu = await openMenu("Archive");
        await menu.getByRole("menuitem", { name: "Move to" }).click();
        let sub = page.getByRole("menu", { name: "Move to" });
        await sub.waitFor();
        assertEqual(await sub.getByRole("menuitem").allInnerTexts(), ["Auth Tests"], "Archive can move only into Auth Tests");
        await page.keyboard.press("Escape");
        await page.keyboard.press("Escape");

        menu = await openMenu("Old");
        await menu.getByRole("menuitem", { name: "Move to" }).click();
        sub = page.getByRole("menu", { name: "Move to" });
        await sub.waitFor();
        assertEqual(await sub.getByRole("menuitem").allInnerTexts(), ["Payment API (top level)", "Auth Tests"], "Old's destinations");
        await sub.getByRole("menuitem", { name: "Payment API (top level)" }).click();
        await page.waitForFunction(() => {
          const row = [...document.querySelectorAll('[role="treeitem"]')].find((e) => e.getAttribute("aria-label") === "Old");
          return row?.getAttribute("aria-level") === "2";
        }, null);

        // Duplicate with Ctrl+D, then rename the copy.
        const foldersBefore = await page.locator('[data-testid="tree-row"][data-kind="folder"]').count();
        await item("Old").focus();
        await page.keyboard.press("Control+d");
        await page.waitForFunction(
          (n) => document.querySelectorAll('[data-testid="tree-row"][data-kind="folder"]').length > n,
          foldersBefore,
        );
        const copies = (await names()).filter((n) => n.startsWith("Old") && n !== "Old");
        assertEqual(copies.length, 1, `one copy of Old: ${await names()}`);
        await rename(copies[0], "Old Copy Renamed");
        await item("Old Copy Renamed").waitFor();

        // Deleting a folder asks with the number of requests inside it. The engine's answer
        // is waited for: a row can leave the tree for a moment while it is drawn again.
        await countAnswers(page);
        const deletes = await answers(page, "delete_folder");
        await pick("Auth Tests", "Delete");
        await confirm("Delete folder", 'Delete "Auth Tests" and the 2 requests inside it? The files are removed from disk.', "Delete");
        await waitForAnswer(page, "delete_folder", deletes);
        await item("Auth Tests").waitFor({ state: "detached" });
        assert(!existsSync(authDir), `the folder left the disk: ${files(folder)}`);
        await dismissToasts();
      },
    ],
    [
      "collections: an edit on disk refreshes the clean tab; broken YAML keeps the tree and names its line and column",
      async () => {
        if (need()) return "skip";
        await item("GET 42").click();
        await tabNamed("GET 42").waitFor();
        // The engine counts a change within 1.5 s of its own write as its own: the edit
        // below waits until the window of the engine's last write in the folder has passed
        // (with room for the moment it noted the write after making it).
        await sleep(Math.max(0, newestChange(folder) + SELF_WRITE_WINDOW_MS + 300 - Date.now()));
        const file = join(folder, "get-42.yaml");
        const text = readFileSync(file, "utf8");
        writeFileSync(file, text.replace("/users/43", "/users/from-disk"));
        const synced = toast("Live Git / File Sync (notify)");
        await synced.waitFor();
        await page.getByTestId("request-url").filter({ hasText: "/users/from-disk" }).waitFor();
        await dismissToasts();

        const treeBefore = await names();
        // A flow sequence opened on line 2 meets a mapping key on line 3: the parser
        // stops at that line's ":" in column 5.
        writeFileSync(file, [text.split("\n")[0], "bad: [1, 2", "   x: y", ""].join("\n"));
        const broken = toast("YAML / TOML Syntax Error (Last Valid State Preserved)");
        await broken.waitFor();
        assertEqual(await broken.locator(".pill").innerText(), "Line 3, Col 5", "the position pill");
        const message = await broken.getByTestId("toast-message").innerText();
        assert(message.includes("get-42.yaml"), `the message names the file: ${message}`);
        assertEqual(await names(), treeBefore, "the tree is unchanged");
        await synced.waitFor({ state: "detached" });
        writeFileSync(file, text);
        await synced.waitFor();
        await dismissToasts();
      },
    ],
    [
      "collections: an edit on disk of the url alone shows the URL's query in the Params table and keeps the disabled row",
      async () => {
        if (need()) return "skip";
        await item("GET 42").click();
        await tabNamed("GET 42").waitFor();
        await page.getByTestId("section-params").click();
        const file = join(folder, "get-42.yaml");
        const text = readFileSync(file, "utf8");
        assert(/^params: \[\]$/m.test(text), `a request without rows: ${text}`);
        const base = `http://127.0.0.1:${server.testServerPort}/users/43`;
        /** Waits until the Params table shows `want`, rows of [key, value, enabled]. */
        const paramsShown = async (want) => {
          const shows = await page
            .waitForFunction(
              (want) => {
                const rows = [...document.querySelectorAll('[data-testid="params-table"] [data-kv-row]')].map((row) => [
                  row.querySelector("[data-cell='key']").value,
                  row.querySelector("[data-cell='value'] .cm-content").textContent,
                  row.querySelector("input[type='checkbox']").checked,
                ]);
                return JSON.stringify(rows) === JSON.stringify(want);
              },
              want,
              { timeout: 15000 },
            )
            .then(() => true, () => false);
          if (shows) return;
          const table = page.getByTestId("params-table");
          const keys = await table.locator("[data-kv-row] [data-cell='key']").evaluateAll((els) => els.map((e) => e.value));
          const values = await table.locator("[data-kv-row] [data-cell='value'] .cm-content").allInnerTexts();
          throw new Error(`the Params table shows ${JSON.stringify(keys)} = ${JSON.stringify(values)}, not ${JSON.stringify(want)}`);
        };
        const agreeing = text
          .replace(/^url: .*$/m, `url: ${base}?page=1&sort=asc`)
          .replace(
            /^params: \[\]$/m,
            ["params:", "  - {id: p-page, key: page, value: '1'}", "  - {id: p-sort, key: sort, value: asc}", "  - {id: p-debug, key: debug, value: 'true', enabled: false}"].join("\n"),
          );
        writeFileSync(file, agreeing);
        await paramsShown([["page", "1", true], ["sort", "asc", true], ["debug", "true", false]]);
        // Only the url changes: the query now says page=2 while the rows still say 1.
        writeFileSync(file, agreeing.replace(`url: ${base}?page=1&sort=asc`, `url: ${base}?page=2&sort=asc`));
        await paramsShown([["page", "2", true], ["sort", "asc", true], ["debug", "true", false]]);
        assertEqual(await page.getByTestId("section-params-count").innerText(), "2", "params badge");
        writeFileSync(file, text);
        await paramsShown([]);
        await dismissToasts();
      },
    ],
    [
      "collections: deleting a saved request closes its clean tab and leaves a dirty one open in italics",
      async () => {
        if (need()) return "skip";
        for (const name of ["New Request", "New Request 2"]) {
          await row("Payment API").hover();
          await row("Payment API").getByRole("button", { name: "Add request", exact: true }).click();
          await item(name).waitFor();
        }
        // New Request 2 is open and selected: edit it.
        await tabNamed("New Request 2").click();
        await typeUrl("http://127.0.0.1/edited");
        await tabNamed("New Request").waitFor();
        await dismissToasts();

        // The request's tooltip names its file (read before the modal question hides the tree).
        const file = (await item("New Request").getAttribute("title")).match(/\(([^)]+)\)/)[1];
        await pick("New Request", "Delete");
        await confirm("Delete request", `Delete "New Request"? ${file} is removed from disk.`, "Delete");
        await item("New Request").waitFor({ state: "detached" });
        await tabNamed("New Request").waitFor({ state: "detached" });

        await pick("New Request 2", "Delete");
        await confirm("Delete request", 'Delete "New Request 2"? new-request-2.yaml is removed from disk.', "Delete");
        await item("New Request 2").waitFor({ state: "detached" });
        const dirty = tabNamed("New Request 2");
        assertEqual(await dirty.count(), 1, "the dirty tab stays open");
        // A watcher event read before the deletion may still arrive; the last list wins.
        await dirty.getByTestId("tab-name").and(page.locator(".italic")).waitFor();
        await dismissToasts();
      },
    ],
    [
      "collections: a folder the file system refuses to change shows Delete folder failed and keeps the tree",
      async () => {
        if (need()) return "skip";
        const archive = await folderDir("Archive");
        assert(archive && existsSync(archive), `the Archive folder on disk: ${files(folder)}`);
        const treeBefore = await names();
        // Neither the folder's entries nor the folder itself can go.
        const thawParent = freezeFolder(folder);
        const thawArchive = freezeFolder(archive);
        try {
          await pick("Archive", "Delete");
          await confirm("Delete folder", 'Delete "Archive"? The files are removed from disk.', "Delete");
          const failed = toast("Delete folder failed");
          await failed.waitFor();
          assert((await failed.getByTestId("toast-message").innerText()).length > 0, "the engine's message");
        } finally {
          thawArchive();
          thawParent();
        }
        assertEqual(await names(), treeBefore, "the tree is unchanged");
        await dismissToasts();
      },
    ],
    [
      "collections: the filter and the sort modes",
      async () => {
        if (need()) return "skip";
        const c = await callInPage(page, "list_collections", {});
        const pay = c.data.find((x) => x.name === "Payment API");
        const base = `http://127.0.0.1:${server.testServerPort}`;
        const tab = (name, method, path) => ({ ...pay.requests[0], id: "", name, method, url: `${base}${path}`, params: [], dirty: false });
        const made = await callInPage(page, "create_folder", { collectionId: pay.id, parentPath: null, name: "Users" });
        const pathOf = (name) => made.data.find((x) => x.id === pay.id).folders.find((f) => f.name === name).relative_path;
        for (const [name, method, path, where] of [
          ["Remove user", "DELETE", "/u/1", "Users"],
          ["Patch user", "PATCH", "/u/1", "Users"],
          ["Options", "OPTIONS", "/options", "Users"],
          ["List users", "GET", "/list", "Archive"],
        ]) {
          const saved = await callInPage(page, "save_collection_request", { collectionId: pay.id, requestId: null, tab: tab(name, method, path), folderPath: pathOf(where) });
          assertEqual(saved.status, "ok", `save ${name}: ${JSON.stringify(saved.error)}`);
        }
        await callInPage(page, "create_collection", { name: "users-api", directoryPath: join(work, "users-api"), format: "yaml" });
        await page.getByRole("button", { name: "More collection actions" }).click();
        await page.getByRole("menuitem", { name: "Sync YAML / TOML from Disk" }).click();
        await toast("Collections Synced").waitFor();
        await item("users-api").waitFor();

        const filter = page.getByRole("textbox", { name: "Filter collections..." });
        await filter.fill("users");
        await item("List users").waitFor();
        const shown = await names();
        for (const name of ["Users", "Remove user", "Patch user", "Options", "Archive", "List users", "users-api"]) assert(shown.includes(name), `${name} shows: ${shown}`);
        // GET 42's URL holds /users/; the seeded collection has nothing about users.
        assert(shown.includes("GET 42") && !shown.includes("Core Echo API") && !shown.includes("Get Echo Payload"), `nothing else: ${shown}`);
        assertEqual(await row("users-api").count(), 1, "users-api shows");
        await filter.fill("");

        await pick("Payment API", "Sort").catch(() => {});
        const menu = page.getByRole("menu", { name: "More actions for Payment API" });
        if (!(await page.getByRole("menu", { name: "Sort" }).count())) await menu.getByRole("menuitem", { name: "Sort" }).click();
        const sort = page.getByRole("menu", { name: "Sort" });
        assertEqual(await sort.getByRole("menuitemcheckbox", { name: "File order" }).getAttribute("aria-checked"), "true", "file order at first");
        await sort.getByRole("menuitemcheckbox", { name: "HTTP method" }).click();
        await item("Users").click();
        // The engine keeps only the seven methods of the list; one outside it (sorted
        // first) is covered by the unit tests of the tree.
        const users = (await names()).filter((n) => ["Remove user", "Patch user", "Options"].includes(n));
        assertEqual(users, ["Patch user", "Remove user", "Options"], "PATCH before DELETE before OPTIONS");
        const stored = await page.evaluate(() => localStorage.getItem("corvanite.sidebar.sort"));
        assertEqual(JSON.parse(stored)[pay.id], "method", "the mode is stored");
      },
    ],
    [
      "collections: the header shows a saved request's collection and folders, each followed by a muted /; an unsaved tab says Not saved until it is saved",
      async () => {
        if (need()) return "skip";
        await openRequestTwoFoldersDeep({ name: "C", dir: "c", outer: "A", inner: "B", request: "Deep", path: "/deep" });
        const location = page.getByTestId("request-location");
        // The spans in order, and which of them are muted.
        const parts = () => location.evaluate((el) => [...el.children].filter((c) => c.tagName === "SPAN").map((c) => [c.textContent, c.classList.contains("text-muted")]));
        await location.waitFor();
        assertEqual(await parts(), [["C", false], ["/", true], ["A", false], ["/", true], ["B", false], ["/", true]], "the location of Deep");
        assertEqual(await location.locator("svg").count(), 1, "a folder icon first");
        assertEqual(await page.getByText("Not saved", { exact: true }).count(), 0, "a saved tab has no Not saved pill");

        await openedTab(page, () => page.getByRole("button", { name: "New Request (Ctrl+T)" }).click());
        await page.getByText("Not saved", { exact: true }).waitFor();
        assertEqual(await location.count(), 0, "an unsaved tab has no location");
        assertEqual(await page.getByRole("button", { name: "Save As…" }).count(), 1, "and Save As…");
        await typeUrl(`http://127.0.0.1:${server.testServerPort}/shallow`);
        await page.keyboard.press("Control+s");
        const dialog = page.getByTestId("save-request-dialog");
        await dialog.getByRole("textbox", { name: "Request name" }).fill("Shallow");
        await dialog.getByRole("radio", { name: /^C\b/ }).check();
        await dialog.getByRole("button", { name: "Save", exact: true }).click();
        await dialog.waitFor({ state: "detached" });
        await location.waitFor();
        assertEqual(await parts(), [["C", false], ["/", true]], "once saved at the collection's root, the collection alone");
        assertEqual(await page.getByText("Not saved", { exact: true }).count(), 0, "no Not saved pill once saved");
        assertEqual(await page.getByRole("button", { name: "Save As…" }).count(), 0, "and Save in place of Save As…");
        assertEqual(await page.getByRole("button", { name: "Save", exact: true }).count(), 1, "one Save button");
        await dismissToasts();
      },
    ],
    [
      "collections: at 1280×800 a request two folders deep shows its collection's and folders' names whole, the full path as the tooltip",
      async () => {
        if (need()) return "skip";
        const viewport = page.viewportSize();
        assertEqual([viewport.width, viewport.height], [1280, 800], "the default window");
        await openRequestTwoFoldersDeep({
          name: "Payments Platform",
          dir: "trail",
          outer: "Customer Accounts",
          inner: "Saved Cards",
          request: "List the saved cards of one customer",
          path: "/cards",
        });
        const location = page.getByTestId("request-location");
        await location.waitFor();
        await page.screenshot({ path: join(outputDir, "request-location-1280.png") });
        // Each name whole: as wide as its text, none folded away.
        const names = await location.getByTestId("request-location-name").evaluateAll((els) => els.map((el) => [el.textContent, el.scrollWidth <= el.clientWidth]));
        assertEqual(names, [["Payments Platform", true], ["Customer Accounts", true], ["Saved Cards", true]], "the names at 1280×800");
        assertEqual(await location.getByTestId("request-location-fold").count(), 0, "nothing folded");
        assertEqual(await location.getAttribute("title"), "Payments Platform / Customer Accounts / Saved Cards", "the full path as the tooltip");
        // The trail has the line above the name, inside the editor pane.
        const [trailBox, nameBox] = [await location.boundingBox(), await page.getByRole("textbox", { name: "Request Name" }).boundingBox()];
        assert(trailBox.y + trailBox.height <= nameBox.y + 1, `the trail ${JSON.stringify(trailBox)} above the name ${JSON.stringify(nameBox)}`);
        const pane = await page.locator('section[aria-label="Request editor"]').boundingBox();
        assert(trailBox.x >= pane.x && trailBox.x + trailBox.width <= pane.x + pane.width, `the trail ${JSON.stringify(trailBox)} inside the pane ${JSON.stringify(pane)}`);
      },
    ],
    [
      "collections: removing every collection leaves an empty tree",
      async () => {
        if (need()) return "skip";
        const list = (await callInPage(page, "list_collections", {})).data;
        for (const c of list) {
          await pick(c.name, "Remove from Corvanite");
          await confirm("Remove collection", `Remove "${c.name}" from Corvanite? Its folder and files stay on disk at ${c.directory_path}.`, "Remove");
          await item(c.name).waitFor({ state: "detached" });
        }
        await page.getByTestId("collections-empty").waitFor();
        assert(existsSync(join(folder, "get-42.yaml")), "the files stay on disk");
      },
    ],
    [
      "collections: a broken collection.yaml at start-up gives the syntax-error toast at page load",
      async () => {
        if (need()) return "skip";
        await browser.close();
        await server.stop();
        server = undefined;
        const dataDir = tempDir("corvanite-e2e-collections-data-");
        const broken = join(work, "broken");
        mkdirSync(broken, { recursive: true });
        try {
          let first = await startHeadless({ dataDir });
          browser = await launchBrowser();
          page = await browser.context.newPage();
          await page.goto(first.url);
          await waitForEngine(page);
          const made = await callInPage(page, "create_collection", { name: "Broken", directoryPath: broken, format: "yaml" });
          assertEqual(made.status, "ok", `create_collection: ${JSON.stringify(made.error)}`);
          await browser.close();
          await first.stop();
          const manifest = join(broken, "collection.yaml");
          const lines = readFileSync(manifest, "utf8").split("\n");
          writeFileSync(manifest, [lines[0], "bad: [1, 2", "   x: y", ""].join("\n"));
          first = await startHeadless({ dataDir });
          server = first;
          browser = await launchBrowser();
          page = await browser.context.newPage();
          await page.goto(first.url);
          const error = toast("YAML / TOML Syntax Error (Last Valid State Preserved)");
          await error.waitFor();
          assertEqual(await error.locator(".pill").innerText(), "Line 3, Col 5", "the position pill");
          const message = await error.getByTestId("toast-message").innerText();
          assert(message.includes("collection.yaml"), `the message names the file: ${message}`);
        } finally {
          await browser?.close();
          await server?.stop();
          server = undefined;
          rmSync(dataDir, { recursive: true, force: true });
        }
      },
    ],
    [
      "collections: stop",
      async () => {
        await browser?.close().catch(() => {});
        await server?.stop();
        if (work) rmSync(work, { recursive: true, force: true });
      },
    ],
  ];
}
