// The history list driven in Chromium against `corvanite --serve`: sends land on top of
// the two entries a new database holds, the FTS5 filter, replay, the compare choice,
// deleting one entry, and clearing with its counts.

import { assert, assertEqual, openEnginePage } from "./harness.mjs";

export function historyTests() {
  let server;
  let browser;
  let page;
  const entries = () => page.getByTestId("history-entry");
  const urls = () => page.getByTestId("history-url").allInnerTexts();
  const stats = () => page.getByTestId("history-stats");
  const toast = (title) => page.getByTestId("toast").filter({ has: page.getByTestId("toast-title").getByText(title, { exact: true }) });
  const waitForEntries = (n) =>
    page.waitForFunction((n) => document.querySelectorAll('[data-testid="history-entry"]').length === n, n);
  const waitForRows = (n) => stats().filter({ hasText: new RegExp(`ms · ${n} rows$`) }).waitFor();
  const fastOk = (n) => `http://127.0.0.1:${server.testServerPort}/__debug/fast-ok?send=${n}`;
  const send = async (url) => {
    await page.getByRole("button", { name: "New Request (Ctrl+T)" }).click();
    await page.getByTestId("request-url").click();
    await page.keyboard.insertText(url);
    await page.keyboard.press("Control+Enter");
    await page.locator('[data-testid="status-pill"]').filter({ hasText: "200" }).waitFor();
  };
  const openMenu = async (index) => {
    const entry = entries().nth(index);
    await entry.hover();
    await entry.getByRole("button", { name: "History entry actions" }).click();
    const menu = page.getByRole("menu", { name: "History entry actions" });
    // Reading items without waiting would race the menu's opening on a busy machine.
    await menu.getByRole("menuitem").first().waitFor();
    return menu;
  };
  const clearAll = async (question, report) => {
    await page.getByRole("button", { name: "Clear all history" }).click();
    const ask = page.getByRole("alertdialog", { name: "Clear history" });
    await ask.waitFor();
    assert((await ask.innerText()).includes(question), `the question: ${await ask.innerText()}`);
    await ask.getByRole("button", { name: "Clear all" }).click();
    const done = toast("History cleared");
    await done.waitFor();
    assertEqual(await done.getByTestId("toast-message").innerText(), report, "the report");
    await done.getByRole("button", { name: "Dismiss notification" }).click();
    await waitForRows(0);
    await page.getByTestId("history-empty").filter({ hasText: "No history yet. Sent requests appear here." }).waitFor();
  };

  return [
    [
      "history: start the server and the browser",
      async () => {
        ({ server, browser, page } = await openEnginePage());
        await page.getByRole("tab", { name: "History (Alt+2)" }).click();
        await waitForEntries(2);
      },
    ],
    [
      "history: three sends come first, newest on top, above the two entries a new database holds",
      async () => {
        for (const n of [1, 2, 3]) await send(fastOk(n));
        await waitForEntries(5);
        const list = await urls();
        assertEqual(list.slice(0, 3), [fastOk(3), fastOk(2), fastOk(1)], "the sends, newest first");
        assert(list.slice(3).every((u) => u.startsWith("https://httpbin.org/")), `the seeded entries last: ${list}`);
        assert(/^FTS5\s+\d+\.\d\d ms · 5 rows$/.test(await stats().innerText()), `the statistics line: ${await stats().innerText()}`);
      },
    ],
    [
      "history: the filter narrows the list and clearing it shows everything again",
      async () => {
        const filter = page.getByRole("textbox", { name: "Search History via SQLite FTS5" });
        assertEqual(await filter.getAttribute("placeholder"), "Filter history (FTS5)...", "the placeholder");
        await filter.fill("httpbin");
        await waitForEntries(2);
        assert((await urls()).every((u) => u.includes("httpbin")), "only the matching entries");
        await filter.fill("nothing-matches-this");
        await page.getByTestId("history-empty").filter({ hasText: "No history matches this filter." }).waitFor();
        await filter.fill("");
        await waitForEntries(5);
      },
    ],
    [
      "history: a click replays the entry as Replay GET with its method and URL",
      async () => {
        await entries().nth(1).getByTitle("Open in a new tab").click();
        const tab = page.locator('[data-testid="request-tab"][aria-selected="true"]');
        await tab.getByTestId("tab-name").filter({ hasText: "Replay GET" }).waitFor();
        assertEqual(await page.getByTestId("request-url").innerText(), fastOk(2), "the replayed URL");
      },
    ],
    [
      "history: Select for compare outlines the choice and shows the banner; another entry offers Compare with selected; Cancel clears it",
      async () => {
        let menu = await openMenu(0);
        await menu.getByRole("menuitem", { name: "Select for compare" }).click();
        const banner = page.getByTestId("compare-banner");
        await banner.waitFor();
        assert((await banner.innerText()).includes("Compare GET 200 with… pick another entry"), `the banner: ${await banner.innerText()}`);
        menu = await openMenu(0);
        assertEqual(await menu.getByRole("menuitem", { name: "Selected for compare" }).getAttribute("aria-disabled"), "true", "the chosen entry's item");
        await page.keyboard.press("Escape");
        menu = await openMenu(1);
        assertEqual(await menu.getByRole("menuitem", { name: /compare/i }).allInnerTexts(), ["Compare with selected"], "the compare item on another entry");
        await page.keyboard.press("Escape");
        await banner.getByRole("button", { name: "Cancel" }).click();
        await banner.waitFor({ state: "detached" });
      },
    ],
    [
      "history: a deleted entry leaves the list at once",
      async () => {
        const menu = await openMenu(0);
        await menu.getByRole("menuitem", { name: "Delete" }).click();
        await waitForEntries(4);
        assert(!(await urls()).includes(fastOk(3)), "the deleted entry is gone");
        await waitForRows(4);
      },
    ],
    [
      "history: clearing asks with the count and reports it; with one entry the words are singular",
      async () => {
        await send(fastOk(4));
        await waitForRows(5);
        await clearAll("Delete all 5 history entries? Saved requests and collections are not affected. This cannot be undone.", "5 entries removed.");
        assertEqual(await page.getByRole("button", { name: "Clear all history" }).isDisabled(), true, "nothing left to clear");
        await send(fastOk(5));
        await waitForRows(1);
        await clearAll("Delete all 1 history entry? Saved requests and collections are not affected. This cannot be undone.", "1 entry removed.");
      },
    ],
    [
      "history: stop",
      async () => {
        await browser?.close();
        await server?.stop();
      },
    ],
  ];
}
