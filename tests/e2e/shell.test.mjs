// The shell around the editors in Chromium against `corvanite --serve`: Ctrl+Enter sends
// what the fields hold and edits none of them, the smallest window (1024 × 640) with many
// tabs keeps every part usable, and the status bar and Send tell when the engine is gone.

import { mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import {
  answers,
  assert,
  assertEqual,
  callOkInPage,
  countAnswers,
  launchBrowser,
  openedTab,
  outputDir,
  pollUntil,
  startHeadless,
  tempDir,
  waitForAnswer,
  waitForEngine,
} from "./harness.mjs";
import { startRecordingPeer } from "./peers.mjs";

/** The window's least size (the desktop shell's geometry hints say the same). */
export const SMALLEST_WINDOW = { width: 1024, height: 640 };

/** What of the part at `selector` is cut off: an element inside it that hides overflow
 *  without scrolling it or ending it in an ellipsis, or (unless the part scrolls) a child
 *  that pokes out of it. One line per cut, none when everything fits. */
async function clippedParts(page, selector) {
  return page.evaluate((selector) => {
    const out = [];
    const root = document.querySelector(selector);
    if (!root) return [`${selector}: missing`];
    for (const el of [root, ...root.querySelectorAll("*")]) {
      if (el.getClientRects().length === 0) continue; // not shown
      const style = getComputedStyle(el);
      // A container that clips its own content without a way to scroll to it.
      if (style.overflowX === "hidden" || style.overflowX === "clip") {
        const truncates = style.textOverflow === "ellipsis";
        if (!truncates && el.scrollWidth > el.clientWidth + 1) out.push(`${el.outerHTML.slice(0, 80)}: clips ${el.scrollWidth - el.clientWidth} px`);
      }
    }
    // A strip that scrolls holds its children past its edges by design.
    const scrolls = ["auto", "scroll"].includes(getComputedStyle(root).overflowX);
    const box = root.getBoundingClientRect();
    for (const child of scrolls ? [] : root.children) {
      if (child.getClientRects().length === 0) continue;
      const r = child.getBoundingClientRect();
      if (r.right > box.right + 1 || r.left < box.left - 1) out.push(`${child.outerHTML.slice(0, 80)}: outside ${selector}`);
    }
    return out;
  }, selector);
}

/** Whether the element is wholly inside the visible part of its scrolling strip. */
async function insideStrip(locator) {
  return locator.evaluate((el) => {
    let strip = el.parentElement;
    while (strip && getComputedStyle(strip).overflowX !== "auto") strip = strip.parentElement;
    if (!strip) return false;
    const s = strip.getBoundingClientRect();
    const r = el.getBoundingClientRect();
    return r.left >= s.left - 1 && r.right <= s.right + 1;
  });
}

export function shellTests() {
  let server;
  let browser;
  let page;
  let peer;
  let work;
  const tabs = () => page.getByTestId("request-tab");
  const activeTab = () => page.locator('[data-testid="request-tab"][aria-selected="true"]');
  const engineStatus = () => page.getByTestId("engine-status");
  const idle = () => page.getByTestId("send-button").waitFor();
  const pressGlobal = async (keys) => {
    await page.getByRole("tablist", { name: "Request tabs" }).click({ position: { x: 2, y: 2 } });
    await page.keyboard.press(keys);
  };
  const newTab = async () => {
    const before = await tabs().count();
    await pressGlobal("Control+t");
    await page.waitForFunction((n) => document.querySelectorAll('[data-testid="request-tab"]').length === n + 1, before);
  };
  /** The leaf texts of each item of the open menu: its label, then its hint when it has one. */
  const menuItems = (menu) => menu.getByRole("menuitem").evaluateAll((items) => items.map((item) => [...item.querySelectorAll("span")].filter((s) => !s.children.length && s.textContent).map((s) => s.textContent).join(" · ")));
  /** Presses Ctrl+Enter `times` times in the focused field, each once the previous send has
   *  reached the peer and ended; answers what the peer received for them. */
  const sendWithShortcut = async (times, sendEnded) => {
    const first = peer.received.length;
    for (let n = 1; n <= times; n++) {
      await page.keyboard.press("Control+Enter");
      assert(await pollUntil(() => peer.received.length >= first + n), `send ${n} reached the peer`);
      await sendEnded();
    }
    return peer.received.slice(first);
  };

  return [
    [
      "shell: start the server, a recording peer and the browser",
      async () => {
        server = await startHeadless();
        peer = await startRecordingPeer();
        browser = await launchBrowser();
        page = await browser.context.newPage();
        await page.goto(server.url);
        await waitForEngine(page);
      },
    ],
    [
      "shell: Ctrl+Enter in the URL field sends the URL as typed and leaves it so, press after press",
      async () => {
        await newTab();
        const typed = `http://127.0.0.1:${peer.port}/typed/path?q=1`;
        await page.getByTestId("request-url").click();
        await page.keyboard.type(typed);
        // The caret inside the URL: a blank inserted there would be sent as %20, one added at
        // the end would stay in the field.
        for (let n = 0; n < "?q=1".length; n++) await page.keyboard.press("ArrowLeft");
        const received = await sendWithShortcut(3, async () => {
          await page.getByTestId("status-pill").waitFor();
          await idle();
        });
        assertEqual(received.map((r) => r.path), ["/typed/path?q=1", "/typed/path?q=1", "/typed/path?q=1"], "paths the peer received");
        assertEqual(await page.getByTestId("request-url").innerText(), typed, "the URL field after three presses");
      },
    ],
    [
      "shell: Ctrl+Enter in the GraphQL query editor sends the query as typed and leaves it so",
      async () => {
        await page.getByTestId("new-request-menu").click();
        await openedTab(page, () => page.getByRole("menuitem", { name: "New GraphQL Request" }).click());
        await page.getByTestId("gql-panel").waitFor();
        await page.getByTestId("gql-url").click();
        await page.keyboard.press("Control+A");
        await page.keyboard.insertText(`http://127.0.0.1:${peer.port}/graphql`);
        const query = page.getByRole("textbox", { name: "GraphQL query" });
        await query.click();
        await page.keyboard.press("Control+A");
        await page.keyboard.press("Backspace");
        // The editor closes the brace as it is typed and steps over the typed closing one.
        await page.keyboard.type("{ recorded }");
        const received = await sendWithShortcut(3, () => page.getByTestId("gql-action").filter({ hasText: "Send" }).waitFor());
        assertEqual(received.map((r) => JSON.parse(r.body).query), ["{ recorded }", "{ recorded }", "{ recorded }"], "queries the peer received");
        assertEqual(await query.innerText(), "{ recorded }", "the query editor after three presses");
      },
    ],
    [
      "shell: the new-request menu's order, the tab menu's Save for a saved edited tab only, and the settings button lit on any settings scope",
      async () => {
        await page.getByTestId("new-request-menu").click();
        const types = page.getByRole("menu", { name: "New request of another type" });
        assertEqual(
          await menuItems(types),
          ["New HTTP Request · Ctrl+T", "New WebSocket Request", "New gRPC Request", "New GraphQL Request", "New MQTT Request", "New Socket.IO Request"],
          "the new-request menu",
        );
        await page.keyboard.press("Escape");
        await types.waitFor({ state: "detached" });

        work = tempDir("corvanite-e2e-shell-");
        const call = (cmd, args) => callOkInPage(page, cmd, args);
        const made = await call("create_collection", { name: "Menu Probe", directoryPath: join(work, "menu-probe"), format: "yaml" });
        const template = (await call("list_collections", {})).find((c) => c.id !== made.id).requests[0];
        await call("save_collection_request", { collectionId: made.id, requestId: null, tab: { ...template, id: "", name: "Probe", url: `http://127.0.0.1:${peer.port}/probe`, params: [], collection_id: made.id }, folderPath: null });
        await page.reload();
        await waitForEngine(page);
        const edit = async () => {
          await page.getByTestId("request-url").click();
          await page.keyboard.press("End");
          await page.keyboard.insertText("?v=1");
          await activeTab().getByTestId("tab-dirty").waitFor();
        };
        const tabMenu = async () => {
          const name = await activeTab().getByTestId("tab-name").innerText();
          await activeTab().click({ button: "right" });
          const menu = page.getByRole("menu", { name: `Actions for ${name}` });
          const items = await menuItems(menu);
          return { menu, items };
        };
        const cases = [
          { what: "a saved tab as stored", open: () => page.getByRole("treeitem", { name: "Probe", exact: true }).click(), save: false },
          { what: "the saved tab edited", open: edit, save: true },
          { what: "a new tab edited", open: async () => (await newTab(), await edit()), save: false },
        ];
        for (const c of cases) {
          await c.open();
          const { menu, items } = await tabMenu();
          assertEqual(items.slice(0, 2).includes("Save · Ctrl+S"), c.save, `${c.what}: Save in ${JSON.stringify(items)}`);
          if (c.save) {
            assertEqual(items[1], "Save · Ctrl+S", "Save follows Duplicate Tab");
            await menu.getByRole("menuitem", { name: /^Save/ }).click();
            await activeTab().getByTestId("tab-dirty").waitFor({ state: "detached" });
          } else {
            await page.keyboard.press("Escape");
          }
          await menu.waitFor({ state: "detached" });
        }

        const settingsButton = page.getByRole("button", { name: "Global network settings" });
        const lit = () => settingsButton.evaluate((el) => el.classList.contains("bg-tertiary"));
        const row = page.getByTestId("tree-row").filter({ has: page.getByRole("treeitem", { name: "Menu Probe", exact: true }) });
        await row.hover();
        await row.getByRole("button", { name: "More actions for Menu Probe" }).click();
        await page.getByRole("menu", { name: "More actions for Menu Probe" }).getByRole("menuitem", { name: /^Network settings/ }).click();
        await page.getByTestId("settings-heading").filter({ hasText: "Menu Probe" }).waitFor();
        assertEqual(await lit(), true, "the settings button on a collection's settings");
        await settingsButton.click();
        await page.getByTestId("settings-heading").filter({ hasNotText: "Menu Probe" }).waitFor();
        assertEqual(await lit(), true, "the settings button on the global settings");
        await tabs().last().click();
        await activeTab().waitFor();
        assertEqual(await lit(), false, "the settings button on the request view");
      },
    ],
    [
      "shell: at 1024 × 640 with fifteen tabs the URL field, tab strip, status bar and response sub-tabs all stay usable",
      async () => {
        await page.setViewportSize(SMALLEST_WINDOW);
        while ((await tabs().count()) < 15) await newTab();
        // A tab that is added is scrolled into the strip's view.
        assert(await insideStrip(activeTab()), "the added tab is inside the strip's visible part");
        const url = await page.getByTestId("request-url").evaluate((el) => el.closest(".templated-input").getBoundingClientRect().width);
        assert(url >= 240, `the URL field is ${url} px wide`);
        await page.getByTestId("request-url").click();
        await page.keyboard.type(`http://127.0.0.1:${peer.port}/small-window`);
        await page.keyboard.press("Control+Enter");
        await page.getByTestId("status-pill").waitFor();
        for (const selector of ['[aria-label="Workbench Status Bar"]', '[aria-label="Request tabs"]', '[aria-label="Response"] [role="tablist"]']) {
          const clipped = await clippedParts(page, selector);
          assertEqual(clipped, [], `parts of ${selector} cut off`);
        }
        const topBar = await page.getByRole("tablist", { name: "Request tabs" }).evaluate((el) => {
          const bar = el.parentElement;
          return { scroll: bar.scrollWidth, client: bar.clientWidth, strip: el.scrollWidth > el.clientWidth };
        });
        assert(topBar.scroll <= topBar.client + 1, `the top bar overflows: ${JSON.stringify(topBar)}`);
        assert(topBar.strip, "fifteen tabs overflow the strip, which scrolls");
        // The sub-tabs past the pane's edge are announced and reachable.
        const responseTabs = page.locator('[aria-label="Response"] [role="tablist"]');
        assert(await responseTabs.evaluate((el) => el.scrollWidth > el.clientWidth), "the sub-tabs overflow the narrow response pane");
        assert((await responseTabs.getAttribute("data-more-right")) !== null, "the strip shows that more sub-tabs follow");
        for (const id of ["wire", "timeline"]) {
          const tab = page.getByTestId(`response-tab-${id}`);
          await tab.click();
          assert((await tab.getAttribute("data-active")) !== null, `${id} is selected`);
          assert(await insideStrip(tab), `${id} is scrolled into the strip's view`);
        }
        assert((await responseTabs.getAttribute("data-more-left")) !== null, "the strip shows that sub-tabs precede");
        mkdirSync(outputDir, { recursive: true });
        await page.screenshot({ path: join(outputDir, "shell-1024x640-response.png") });
        // A tab selected while out of view (a click with no scrolling first, as a tree row
        // or a closed neighbour selects it) is brought into view.
        const first = tabs().first();
        assert(!(await insideStrip(first)), "the first tab starts out of view");
        await first.evaluate((el) => el.click());
        await page.waitForFunction(() => document.querySelector('[data-testid="request-tab"]')?.getAttribute("aria-selected") === "true");
        assert(await insideStrip(first), "the selected first tab is inside the strip's visible part");
        await page.screenshot({ path: join(outputDir, "shell-1024x640-first-tab.png") });
      },
    ],
    [
      "shell: when the engine stops, the status bar says so within a second, a waiting send ends, and Send says why",
      async () => {
        await page.setViewportSize({ width: 1280, height: 800 });
        await newTab();
        await page.getByTestId("request-url").click();
        await page.keyboard.type(`http://127.0.0.1:${peer.port}/hold/forever`);
        await page.getByTestId("send-button").click();
        await page.getByTestId("sending-state").waitFor();
        assert(await pollUntil(() => peer.received.some((r) => r.path === "/hold/forever")), "the held send reached the peer");
        await server.stop();
        const exited = Date.now();
        await engineStatus().filter({ hasText: "Engine: Not connected" }).waitFor({ timeout: 1000 });
        console.log(`     the status bar said so ${Date.now() - exited} ms after the engine's process ended`);
        await page.getByTestId("sending-state").waitFor({ state: "detached", timeout: 1000 });
        const waited = await page.getByTestId("error-message").innerText();
        assert(/not connected/i.test(waited), `the waiting send's error: ${waited}`);
        await countAnswers(page);
        const seen = await answers(page, "execute_http_request");
        await page.getByTestId("send-button").click();
        await waitForAnswer(page, "execute_http_request", seen);
        await idle();
        const message = await page.getByTestId("error-message").innerText();
        assert(/engine is not connected/i.test(message), `Send's error: ${message}`);
        assertEqual(await engineStatus().innerText(), "Engine: Not connected", "the status after the failed send");
        mkdirSync(outputDir, { recursive: true });
        await page.screenshot({ path: join(outputDir, "shell-engine-gone.png") });
      },
    ],
    [
      "shell: stop",
      async () => {
        await browser?.close();
        await server?.stop();
        peer?.stop();
        if (work) rmSync(work, { recursive: true, force: true });
      },
    ],
  ];
}
