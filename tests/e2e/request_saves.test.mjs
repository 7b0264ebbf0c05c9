// Saving a request tab against its file, driven in Chromium against `corvanite --serve`:
// the app's own rename carries the file's new revision into the tab, so Save keeps both
// the edit and the new name; a file another program changed since the tab was opened
// refuses the save and offers its version beside the edits, the edits as a new request,
// or a save over the file, each writing only what was chosen; and two collections'
// requests of one id open in two tabs, each selecting only its own row.

import { readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual, callOkInPage, openEnginePage, openedTab, outputDir, tempDir } from "./harness.mjs";

export function requestSaveTests() {
  let server;
  let browser;
  let page;
  let work;
  let orders;
  const item = (name) => page.getByRole("treeitem", { name, exact: true });
  const toast = (title) => page.getByTestId("toast").filter({ has: page.getByTestId("toast-title").getByText(title, { exact: true }) });
  const dismissToasts = () => page.evaluate(() => document.querySelectorAll('[data-testid="toast"] button[aria-label="Dismiss notification"]').forEach((b) => b.click()));
  const selectedTab = () => page.locator('[data-testid="request-tab"][aria-selected="true"]');
  const banner = () => page.getByTestId("file-changed-banner");
  const compare = () => page.getByTestId("file-compare-dialog");
  const need = () => (server ? null : "skip");
  const typeUrl = async (url) => {
    await page.getByTestId("request-url").click();
    await page.keyboard.press("Control+a");
    await page.keyboard.insertText(url);
  };
  const sync = async () => {
    await page.getByRole("button", { name: "More collection actions" }).click();
    await page.getByRole("menuitem", { name: "Sync YAML / TOML from Disk" }).click();
    await toast("Collections Synced").waitFor();
    await dismissToasts();
  };
  /** A request saved through the engine; its file. */
  const saveRequest = async (collectionId, name, url, requestId = null) => {
    const pay = (await callOkInPage(page, "list_collections", {}))[0];
    const tab = { ...pay.requests[0], id: "", name, url, params: [], dirty: false };
    const summary = await callOkInPage(page, "save_collection_request", { collectionId, requestId, tab, folderPath: null });
    return summary.requests.find((r) => r.name === name).file_path;
  };
  /** Another program's change: the file's URL replaced as text. */
  const changeOutside = (file, from, to) => writeFileSync(file, readFileSync(file, "utf8").replace(from, to));
  const requestFiles = () => readdirSync(orders.dir).filter((f) => f.endsWith(".yaml") && f !== "collection.yaml").sort();

  return [
    [
      "saves: start the server and the browser with a collection of one request",
      async () => {
        work = tempDir("corvanite-e2e-saves-");
        ({ server, browser, page } = await openEnginePage());
        const dir = join(work, "shop");
        const made = await callOkInPage(page, "create_collection", { name: "Shop", directoryPath: dir, format: "yaml" });
        const file = await saveRequest(made.id, "Orders", `http://127.0.0.1:${server.testServerPort}/orders`);
        orders = { id: made.id, dir, file };
        await sync();
        await item("Orders").waitFor();
      },
    ],
    [
      "saves: edit, rename in the tree, Save: the file holds the new name and the edit",
      async () => {
        if (need()) return "skip";
        await openedTab(page, () => item("Orders").click());
        await typeUrl(`http://127.0.0.1:${server.testServerPort}/orders?page=2`);
        await item("Orders").focus();
        await page.keyboard.press("F2");
        const input = page.getByRole("textbox", { name: "New name" });
        await input.fill("All orders");
        await input.press("Enter");
        await input.waitFor({ state: "detached" });
        await item("All orders").waitFor();
        await page.getByTestId("request-url").click();
        await page.keyboard.press("Control+s");
        await toast("Saved orders.yaml").waitFor();
        const text = readFileSync(orders.file, "utf8");
        assert(text.includes("name: All orders"), `the new name in:\n${text}`);
        assert(text.includes("/orders?page=2"), `the edit in:\n${text}`);
        assertEqual(await banner().count(), 0, "no word of a change on disk");
        await dismissToasts();
      },
    ],
    [
      "saves: edit, an outside change, Save: refused, the file's version is shown beside the edits, also when the request is opened again",
      async () => {
        if (need()) return "skip";
        await typeUrl(`http://127.0.0.1:${server.testServerPort}/orders?mine=1`);
        changeOutside(orders.file, "/orders?page=2", "/orders?theirs=1");
        const before = readFileSync(orders.file, "utf8");
        await page.keyboard.press("Control+s");
        await toast("Failed to Save Request").waitFor();
        assertEqual(readFileSync(orders.file, "utf8"), before, "nothing was written");
        await banner().waitFor();
        assert((await banner().innerText()).includes("'orders.yaml' changed on disk since this tab was opened"), await banner().innerText());
        await banner().getByRole("button", { name: "Compare" }).click();
        await compare().waitFor();
        const sides = await compare().locator(".cm-content").allInnerTexts();
        assertEqual(sides.length, 2, "two sides");
        assert(sides[0].includes("theirs=1") && !sides[0].includes("mine=1"), `the file's version on the left:\n${sides[0]}`);
        assert(sides[1].includes("mine=1") && !sides[1].includes("theirs=1"), `the tab's edits on the right:\n${sides[1]}`);
        await page.screenshot({ path: join(outputDir, "saves-compare.png") });
        await compare().getByRole("button", { name: "Keep Editing" }).click();
        await compare().waitFor({ state: "detached" });
        // Opening the request again shows the file's version, and the edits stay.
        await item("All orders").click();
        await compare().waitFor();
        await compare().getByRole("button", { name: "Keep Editing" }).click();
        assert((await page.getByTestId("request-url").innerText()).includes("mine=1"), "the tab keeps its edits");
        assertEqual(readFileSync(orders.file, "utf8"), before, "still nothing written");
        await dismissToasts();
      },
    ],
    [
      "saves: Save as New Request keeps the edits in a new file and the changed file as it is",
      async () => {
        if (need()) return "skip";
        const before = readFileSync(orders.file, "utf8");
        await banner().getByRole("button", { name: "Save as New Request…" }).click();
        const dialog = page.getByTestId("save-request-dialog");
        await dialog.waitFor();
        assertEqual(await dialog.getByRole("textbox", { name: "Request name" }).inputValue(), "All orders Copy", "the suggested name");
        await dialog.getByRole("button", { name: "Save", exact: true }).click();
        await toast("Saved all-orders-copy.yaml").waitFor();
        assertEqual(requestFiles(), ["all-orders-copy.yaml", "orders.yaml"], "a new file beside the old");
        assert(readFileSync(join(orders.dir, "all-orders-copy.yaml"), "utf8").includes("mine=1"), "the edits in the new request");
        assertEqual(readFileSync(orders.file, "utf8"), before, "the changed file as it was");
        assertEqual(await banner().count(), 0, "the tab is the new request now");
        assertEqual(await selectedTab().getByTestId("tab-name").innerText(), "All orders Copy", "the tab shows the new request");
        await dismissToasts();
      },
    ],
    [
      "saves: Save Over File, once confirmed, writes the tab over the changed file",
      async () => {
        if (need()) return "skip";
        await item("All orders").click();
        assert((await page.getByTestId("request-url").innerText()).includes("theirs=1"), "the request as its file holds it");
        await typeUrl(`http://127.0.0.1:${server.testServerPort}/orders?mine=2`);
        changeOutside(orders.file, "/orders?theirs=1", "/orders?theirs=2");
        await page.keyboard.press("Control+s");
        await toast("Failed to Save Request").waitFor();
        await banner().getByRole("button", { name: "Save Over File…" }).click();
        const ask = page.getByRole("alertdialog", { name: "Save over the file" });
        await ask.waitFor();
        assert((await ask.innerText()).includes("Save this tab over 'orders.yaml'?"), await ask.innerText());
        await ask.getByRole("button", { name: "Save Over File", exact: true }).click();
        await toast("Saved orders.yaml").waitFor();
        const text = readFileSync(orders.file, "utf8");
        assert(text.includes("mine=2") && !text.includes("theirs=2"), `the tab's request in the file:\n${text}`);
        assertEqual(await banner().count(), 0, "nothing left to choose");
        await dismissToasts();
      },
    ],
    [
      "saves: two collections' requests of one id open in two tabs, and only the opened one is selected in the tree",
      async () => {
        if (need()) return "skip";
        const one = await callOkInPage(page, "create_collection", { name: "Checkout One", directoryPath: join(work, "one"), format: "yaml" });
        const two = await callOkInPage(page, "create_collection", { name: "Checkout Two", directoryPath: join(work, "two"), format: "yaml" });
        await saveRequest(one.id, "Login one", `http://127.0.0.1:${server.testServerPort}/one`, "req-login");
        await saveRequest(two.id, "Login two", `http://127.0.0.1:${server.testServerPort}/two`, "req-login");
        await sync();
        await openedTab(page, () => item("Login one").click());
        await openedTab(page, () => item("Login two").click());
        const marks = async () => [await item("Login one").getAttribute("aria-selected"), await item("Login two").getAttribute("aria-selected")];
        assertEqual(await selectedTab().getByTestId("tab-name").innerText(), "Login two", "the second tab selected");
        assert((await page.getByTestId("request-url").innerText()).includes("/two"), "it shows the second collection's request");
        assertEqual(await marks(), ["false", "true"], "only the opened row selected");
        await item("Login one").click();
        assertEqual(await selectedTab().getByTestId("tab-name").innerText(), "Login one", "the first tab selected again");
        assert((await page.getByTestId("request-url").innerText()).includes("/one"), "it shows the first collection's request");
        assertEqual(await page.getByTestId("request-tab").filter({ hasText: "Login" }).count(), 2, "two tabs");
        assertEqual(await marks(), ["true", "false"], "only the opened row selected");
      },
    ],
    [
      "saves: stop the browser and the server",
      async () => {
        await browser?.close();
        await server?.stop();
      },
    ],
  ];
}
