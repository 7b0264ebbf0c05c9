// The workbench driven in Chromium against `corvanite --serve`: tabs, the URL and its
// parameters, sending to the built-in test server and to a loopback peer of the test's
// own, cancelling, refusals, and the environment switch.

import http from "node:http";
import net from "node:net";
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { asked, assert, assertEqual, countAnswers, launchBrowser, outputDir, startHeadless, tempDir, WAIT_MS, waitForAllAnswered, waitForEngine } from "./harness.mjs";
import { waitFor } from "./window.test.mjs";

/** A loopback peer that answers nested JSON with two cookies and a header of its own. */
function startPeer() {
  const server = http.createServer((req, res) => {
    res.setHeader("Content-Type", "application/json");
    res.setHeader("X-Peer-Header", "peer-value");
    res.setHeader("Set-Cookie", ["session=abc123; Path=/; HttpOnly", "theme=dark; Path=/"]);
    res.end(JSON.stringify({ user: { id: 7, name: "Ada", "user-name": "ada", tags: ["x", "y"] }, ok: true, score: 9.5 }));
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

/** A raw HTTP/1.1 peer: /status/<n> answers exactly that status line with an empty body,
 *  for codes an ordinary server library will not write as a final answer. */
function startStatusPeer() {
  const server = net.createServer((socket) => {
    let head = "";
    socket.on("data", (chunk) => {
      head += chunk.toString("latin1");
      if (!head.includes("\r\n\r\n")) return;
      const code = Number(/^GET \/status\/(\d+)/.exec(head)?.[1] ?? 404);
      socket.end(`HTTP/1.1 ${code} Peer Status\r\nContent-Length: 0\r\nConnection: close\r\n\r\n`);
    });
    socket.on("error", () => {});
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

/** `openssl s_server` on a free port with a leaf issued by a CA of its own, sending the
 *  CA along (two chain rows); resolves to { port, stop() }, or null without openssl. */
async function startTlsPeer() {
  if (spawnSync("openssl", ["version"]).status !== 0) return null;
  const dir = tempDir("corvanite-e2e-tls-");
  const script = `set -e
cd "${dir}"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem -days 30 -subj "/CN=Corvanite E2E CA"
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout leaf.key -out leaf.csr -subj "/CN=localhost"
printf 'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n' > leaf.ext
openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out leaf.pem -days 20 -extfile leaf.ext
`;
  const made = spawnSync("bash", ["-c", script], { encoding: "utf8" });
  if (made.status !== 0) throw new Error(`certificates: ${made.stderr}`);
  writeFileSync(join(dir, "index.html"), "hello over tls\n");
  const port = await deadPort();
  const child = spawn(
    "openssl",
    ["s_server", "-accept", `127.0.0.1:${port}`, "-cert", "leaf.pem", "-key", "leaf.key", "-cert_chain", "ca.pem", "-WWW", "-quiet"],
    { cwd: dir, stdio: "ignore" },
  );
  for (let i = 0; i < 100; i++) {
    const open = await new Promise((r) => {
      const s = net.connect(port, "127.0.0.1", () => (s.end(), r(true)));
      s.on("error", () => r(false));
    });
    if (open) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  return {
    port,
    stop() {
      child.kill("SIGTERM");
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** A port nothing listens on: bound, noted, closed. */
function deadPort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

async function callInPage(page, cmd, args) {
  return page.evaluate(
    async ([cmd, args]) => {
      try {
        return { status: "ok", data: await window.__CORVANITE_BRIDGE__.invoke(cmd, args) };
      } catch (reason) {
        return reason instanceof Error ? { thrown: reason.message } : { status: "error", error: reason };
      }
    },
    [cmd, args],
  );
}

export function workbenchTests() {
  let server;
  let browser;
  let page;
  let peer;
  let statusPeer;
  const tabs = () => page.getByTestId("request-tab");
  const activeTab = () => page.locator('[data-testid="request-tab"][aria-selected="true"]');
  const urlField = () => page.getByTestId("request-url");
  const setUrl = async (url) => {
    await urlField().click();
    await page.keyboard.press("Control+A");
    if (url) await page.keyboard.insertText(url);
    else await page.keyboard.press("Backspace");
  };
  const urlText = () => urlField().innerText();
  const pressGlobal = async (keys) => {
    // Keys go to the window from a neutral place (not a text field).
    await page.getByRole("tablist", { name: "Request tabs" }).click({ position: { x: 2, y: 2 } });
    await page.keyboard.press(keys);
  };
  const statusPill = () => page.getByTestId("status-pill");
  const waitIdle = () => page.getByTestId("send-button").waitFor();

  return [
    [
      "workbench: start the server, a loopback peer and the browser",
      async () => {
        server = await startHeadless();
        peer = await startPeer();
        statusPeer = await startStatusPeer();
        browser = await launchBrowser();
        page = await browser.context.newPage();
        await page.goto(server.url);
        await waitForEngine(page);
      },
    ],
    [
      "workbench: Ctrl+T adds Untitled Request; closing the last tab leaves a new one",
      async () => {
        const before = await tabs().count();
        await pressGlobal("Control+t");
        await page.waitForFunction((n) => document.querySelectorAll('[data-testid="request-tab"]').length === n + 1, before);
        assertEqual(await activeTab().getByTestId("tab-name").innerText(), "Untitled Request", "new tab name");
        // Close every tab one by one with its close button; the last close leaves a new tab.
        for (let n = await tabs().count(); n > 0; n--) {
          const id = await activeTab().getAttribute("data-tab-id");
          await activeTab().hover();
          await activeTab().getByRole("button", { name: "Close Tab (Ctrl+W)" }).click();
          if (n === 1) {
            await page.waitForFunction((old) => {
              const t = document.querySelectorAll('[data-testid="request-tab"]');
              return t.length === 1 && t[0].getAttribute("data-tab-id") !== old;
            }, id);
          }
        }
        assertEqual(await tabs().count(), 1, "tabs after closing all");
        assertEqual(await activeTab().getByTestId("tab-name").innerText(), "Untitled Request", "the fresh tab");
      },
    ],
    [
      "workbench: closing dirty tabs asks first with the count of unsaved tabs",
      async () => {
        await setUrl("http://127.0.0.1:1/dirty"); // the edit marks the tab dirty
        await activeTab().getByTestId("tab-dirty").waitFor();
        await pressGlobal("Control+t");
        await page.waitForFunction(() => document.querySelectorAll('[data-testid="request-tab"]').length === 2);
        // In a browser the shell's message dialog is refused: the page asks with its own.
        const dialog = page.getByRole("alertdialog", { name: "Close tabs" });
        const messages = [];
        const answer = async (button) => {
          await dialog.waitFor();
          messages.push(await dialog.getByText(/unsaved changes/).innerText());
          await dialog.getByRole("button", { name: button, exact: true }).click();
          await dialog.waitFor({ state: "detached" });
        };
        await activeTab().click({ button: "right" });
        await page.getByRole("menuitem", { name: "Close Other Tabs" }).click();
        // The tabs close in the task that takes the answer, before the dialog is gone.
        await answer("Cancel");
        assertEqual(await tabs().count(), 2, "refusing closes nothing");
        await activeTab().click({ button: "right" });
        await page.getByRole("menuitem", { name: "Close Other Tabs" }).click();
        await answer("Close");
        await page.waitForFunction(() => document.querySelectorAll('[data-testid="request-tab"]').length === 1);
        assertEqual(messages, ["1 of 1 tab has unsaved changes. Close anyway?", "1 of 1 tab has unsaved changes. Close anyway?"], "prompts");
      },
    ],
    [
      "workbench: the tab menu, the confirmation and the command palette work by keyboard alone; focus returns where it was",
      async () => {
        const focusedTabId = () => page.evaluate(() => document.activeElement?.closest('[data-testid="request-tab"]') === document.activeElement ? document.activeElement.dataset.tabId : null);
        const focusedText = () => page.evaluate(() => document.activeElement?.textContent ?? "");
        // Focus comes back when the closed overlay has unmounted, a moment after it is gone.
        const focusBackOn = (id, what) =>
          page
            .waitForFunction((tabId) => document.activeElement?.dataset?.tabId === tabId, id, { timeout: 3000 })
            .catch(async () => {
              throw new Error(`${what}: focus is on ${await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 120))}`);
            });
        // A dirty tab, then a clean one that is selected and focused.
        await setUrl("http://127.0.0.1:1/keyboard");
        await pressGlobal("Control+t");
        await page.waitForFunction(() => document.querySelectorAll('[data-testid="request-tab"]').length === 2);
        const keep = await activeTab().getAttribute("data-tab-id");
        await activeTab().focus();
        assertEqual(await focusedTabId(), keep, "the selected tab has focus");
        // The menu: Shift+F10 opens it, arrow keys, Home/End and type-ahead move, Escape closes.
        const menu = page.getByRole("menu");
        const openMenu = async () => {
          await page.keyboard.press("Shift+F10");
          await menu.waitFor();
          // The menu takes focus once it has opened; keys pressed before that go to the tab.
          await page.waitForFunction(() => !!document.activeElement?.closest('[role="menu"]'), null, { timeout: 3000 });
        };
        await openMenu();
        await page.keyboard.press("ArrowDown");
        assertEqual(await focusedText(), "Duplicate Tab", "ArrowDown reaches the first item");
        await page.keyboard.press("End");
        assertEqual(await focusedText(), "Close All Tabs", "End reaches the last item");
        await page.keyboard.press("d");
        assertEqual(await focusedText(), "Duplicate Tab", "type-ahead");
        await page.keyboard.press("Escape");
        await menu.waitFor({ state: "detached" });
        await focusBackOn(keep, "focus back on the tab after Escape");
        const pickCloseOthers = async () => {
          await openMenu();
          for (let i = 0; i < 8 && (await focusedText()) !== "Close Other Tabs"; i++) await page.keyboard.press("ArrowDown");
          assertEqual(await focusedText(), "Close Other Tabs", "arrow keys reach Close Other Tabs");
          await page.keyboard.press("Enter");
        };
        // The confirmation: focus starts on Cancel; Escape refuses, Tab then Enter confirms.
        const dialog = page.getByRole("alertdialog", { name: "Close tabs" });
        await pickCloseOthers();
        await dialog.waitFor();
        assertEqual(await focusedText(), "Cancel", "the dialog focuses Cancel first");
        await page.keyboard.press("Tab");
        await page.keyboard.press("Tab");
        assertEqual(await focusedText(), "Cancel", "Tab stays inside the dialog");
        await page.keyboard.press("Escape");
        await dialog.waitFor({ state: "detached" });
        assertEqual(await tabs().count(), 2, "Escape closes nothing");
        await focusBackOn(keep, "focus back on the tab after refusing");
        await pickCloseOthers();
        await dialog.waitFor();
        await page.keyboard.press("Tab");
        assertEqual(await focusedText(), "Close", "Tab reaches the confirm button");
        await page.keyboard.press("Enter");
        await dialog.waitFor({ state: "detached" });
        await page.waitForFunction(() => document.querySelectorAll('[data-testid="request-tab"]').length === 1);
        assertEqual(await activeTab().getAttribute("data-tab-id"), keep, "the kept tab");
        await focusBackOn(keep, "focus back on the tab after confirming");
        // The palette: the first match is highlighted; ArrowDown then Enter runs the second.
        const palette = page.getByRole("dialog", { name: "Global Command Palette" });
        const search = palette.getByRole("combobox", { name: "Search commands" });
        const highlighted = () => palette.locator('[role="option"][aria-selected="true"]');
        // The search field has the focus once the shortcut's own key event is handled, so
        // that keys typed right after it land there however busy the page is.
        const focusedAtOnce = await page.evaluate(() => {
          const key = { key: "k", code: "KeyK", ctrlKey: true, bubbles: true, cancelable: true };
          document.activeElement.dispatchEvent(new KeyboardEvent("keydown", key));
          return document.activeElement?.getAttribute("aria-label");
        });
        assertEqual(focusedAtOnce, "Search commands", "focus in the search field in the shortcut's own turn");
        await palette.waitFor();
        await page.keyboard.type("theme: use");
        const titles = await palette.getByRole("option").evaluateAll((els) => els.map((e) => e.firstElementChild.textContent));
        assertEqual(titles, ["Theme: Use Light Mode", "Theme: Use Dark Mode", "Theme: Use High-Contrast Mode"], "matches");
        assertEqual(await highlighted().locator("span").first().innerText(), "Theme: Use Light Mode", "first match highlighted");
        await page.keyboard.press("ArrowDown");
        assertEqual(await highlighted().locator("span").first().innerText(), "Theme: Use Dark Mode", "ArrowDown highlights the second match");
        assertEqual(await search.getAttribute("aria-activedescendant"), await highlighted().getAttribute("id"), "the field points at the highlighted option");
        await page.keyboard.press("Tab");
        assertEqual(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "Search commands", "Tab stays in the palette");
        await page.keyboard.press("Enter");
        await palette.waitFor({ state: "detached" });
        await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
        assertEqual(await page.evaluate(() => document.documentElement.dataset.theme), "dark", "the second match ran");
        await focusBackOn(keep, "focus back on the tab after the palette");
        mkdirSync(outputDir, { recursive: true });
        await page.screenshot({ path: join(outputDir, "workbench-dark.png") });
        // Escape closes without running; the palette then switches back to light.
        await page.keyboard.press("Control+k");
        await palette.waitFor();
        await page.keyboard.type("light");
        await page.keyboard.press("Escape");
        await palette.waitFor({ state: "detached" });
        assertEqual(await page.evaluate(() => document.documentElement.dataset.theme), "dark", "Escape runs nothing");
        await focusBackOn(keep, "focus back on the tab after Escape");
        await page.keyboard.press("Control+k");
        await palette.waitFor();
        await page.keyboard.type("use light");
        await page.keyboard.press("Enter");
        await palette.waitFor({ state: "detached" });
        // The choice runs once focus is back where it was, a moment after the palette is gone.
        await page.waitForFunction(() => document.documentElement.dataset.theme === "light");
        assertEqual(await page.evaluate(() => document.documentElement.dataset.theme), "light", "Enter runs the first match");
      },
    ],
    [
      "workbench: a typed URL fills the params rows; disabling a row rewrites the URL",
      async () => {
        const base = `http://127.0.0.1:${server.testServerPort}/__debug/fast-ok`;
        await setUrl(`${base}?status=201&a=1#x`);
        await page.getByTestId("section-params").click();
        const table = page.getByTestId("params-table");
        const keys = await table.locator("[data-kv-row] [data-cell='key']").evaluateAll((els) => els.map((e) => e.value));
        const values = await table.locator("[data-kv-row] [data-cell='value'] .cm-content").evaluateAll((els) => els.map((e) => e.textContent));
        assertEqual(keys, ["status", "a"], "param keys");
        assertEqual(values, ["201", "1"], "param values");
        assertEqual(await page.getByTestId("section-params-count").innerText(), "2", "params badge");
        await table.getByRole("checkbox", { name: "Enable status" }).uncheck();
        await page.waitForFunction(() => document.querySelector('[data-testid="request-url"]').textContent.endsWith("?a=1#x"));
        assertEqual(await urlText(), `${base}?a=1#x`, "URL after disabling status");
        assertEqual(await page.getByTestId("section-params-count").innerText(), "1", "params badge after disabling");
        await table.getByRole("checkbox", { name: "Enable status" }).check();
        assertEqual(await urlText(), `${base}?status=201&a=1#x`, "re-enabling keeps the row's place");
      },
    ],
    [
      "workbench: Send and Ctrl+Enter show the status pill by class and the HTTP version",
      async () => {
        const statusUrl = (code) => `http://127.0.0.1:${statusPeer.address().port}/status/${code}`;
        const cases = [
          [201, "lime", `http://127.0.0.1:${server.testServerPort}/__debug/fast-ok?status=201`],
          [204, "lime"],
          [399, "blue"],
          [500, "rose"],
          [599, "rose"],
        ];
        // A 1xx line is an interim answer in HTTP/1.1, never a final one: its pill colour
        // is covered by the interface's unit tests.
        let byButton = true;
        for (const [status, colour, url] of cases) {
          await setUrl(url ?? statusUrl(status));
          if (byButton) await page.getByTestId("send-button").click();
          else await pressGlobal("Control+Enter");
          byButton = !byButton;
          await page
            .waitForFunction(
              (s) => document.querySelector('[data-testid="status-pill"]')?.textContent.startsWith(`${s} `),
              status,
            )
            .catch(async (e) => {
              const card = await page.getByTestId("error-card").allInnerTexts();
              throw new Error(`no ${status} status pill (${card.join(" / ") || "no error card"}): ${e.message}`);
            });
          assertEqual(await statusPill().getAttribute("data-colour"), colour, `pill colour of ${status}`);
          assertEqual(await page.getByTestId("http-version").innerText(), "HTTP/1.1", `version of ${status}`);
        }
      },
    ],
    [
      "workbench: headers, cookies, timeline rows and the JSON tree of a peer's answer",
      async () => {
        await setUrl(`http://127.0.0.1:${peer.address().port}/profile`);
        await page.getByTestId("send-button").click();
        await page.waitForFunction(() => document.querySelector('[data-testid="status-pill"]')?.textContent === "200 OK", null);
        await page.getByTestId("response-tab-headers").click();
        const headers = await page.getByTestId("response-headers").innerText();
        assert(/x-peer-header\s+peer-value/i.test(headers), `response headers:\n${headers}`);
        await page.getByTestId("response-tab-cookies").click();
        const cookies = await page.getByTestId("cookies-table").locator("tbody tr").allInnerTexts();
        assertEqual(cookies.length, 2, "cookie rows");
        assert(/session\s+abc123/.test(cookies[0]) && /HttpOnly/.test(cookies[0]), `first cookie: ${cookies[0]}`);
        assertEqual(await page.getByTestId("response-tab-cookies").innerText(), "Cookies (2)", "cookies tab label");
        await page.getByTestId("response-tab-timeline").click();
        const rows = await page.getByTestId("timeline-row").count();
        assert(rows > 0, "timeline rows");
        assertEqual(await page.getByTestId("response-tab-timeline").innerText(), `Timeline (${rows})`, "timeline label");
        await page.getByTestId("response-tab-body").click();
        await page.getByTestId("tree-mode").click();
        await page.getByTestId("json-tree-row").first().waitFor();
        const paths = await page.getByTestId("json-tree-row").evaluateAll((els) => els.map((e) => e.dataset.path));
        for (const path of ["$", "$.user", "$.user.id", '$.user["user-name"]', "$.user.tags", "$.ok", "$.score"]) {
          assert(paths.includes(path), `tree row ${path} in ${paths.join(", ")}`);
        }
        assert(!paths.includes("$.user.tags[0]"), "the third level starts closed");
        mkdirSync(outputDir, { recursive: true });
        await page.screenshot({ path: join(outputDir, "workbench-tree.png") });
      },
    ],
    [
      "workbench: Cancel on a slow endpoint shows Request Cancelled",
      async () => {
        await setUrl(`http://127.0.0.1:${server.testServerPort}/__debug/fast-ok?delay_ms=30000`);
        await page.getByTestId("send-button").click();
        await page.getByTestId("sending-state").waitFor();
        await page.getByTestId("cancel-button").click();
        await page.getByTestId("error-card").waitFor();
        assertEqual(await page.getByTestId("error-title").innerText(), "Request Cancelled", "title");
        assertEqual(await page.getByTestId("error-badge").innerText(), "Cancelled", "badge");
        await waitIdle();
      },
    ],
    [
      "workbench: a blank URL is refused before the engine; a dead port shows the engine's message",
      async () => {
        await setUrl("");
        await page.getByTestId("send-button").click();
        await page.getByTestId("error-card").filter({ hasText: "Invalid Request" }).waitFor();
        assert((await page.getByTestId("error-message").innerText()).startsWith("Enter a request URL, e.g. "), "blank URL message");
        const port = await deadPort();
        await setUrl(`http://127.0.0.1:${port}/`);
        await page.getByTestId("send-button").click();
        await page.getByTestId("error-card").filter({ hasText: "Could Not Send Request" }).waitFor();
        const message = await page.getByTestId("error-message").innerText();
        assert(message.length > 0 && message.includes(String(port)), `engine message names the port: ${message}`);
        mkdirSync(outputDir, { recursive: true });
        await page.screenshot({ path: join(outputDir, "workbench-error.png") });
      },
    ],
    [
      "workbench: the status bar switch changes the engine's active environment; a refusal toasts",
      async () => {
        const switcher = page.locator('[aria-label="Active Environment Switcher"]');
        const choose = async (id) => {
          await switcher.click();
          await page.locator(`[role="option"][data-env-id="${id}"]`).click();
          await page.getByRole("listbox").waitFor({ state: "detached" });
        };
        await choose("env-staging");
        await page.waitForFunction(async () => {
          const h = await window.__CORVANITE_BRIDGE__.invoke("get_engine_health");
          return h.active_environment?.id === "env-staging";
        });
        await page.waitForFunction(() => document.querySelector('[aria-label="Active Environment Switcher"]').dataset.envId === "env-staging");
        // Another client removes an environment; choosing it from the stale list is refused.
        const removed = await callInPage(page, "delete_environment", { envId: "env-prod" });
        assertEqual(removed.status, "ok", "delete_environment");
        await choose("env-prod");
        const toast = page.getByTestId("toast").filter({ hasText: "Could not switch the environment" });
        await toast.waitFor();
        assertEqual(await toast.getAttribute("data-kind"), "error", "toast kind");
        assert((await toast.getByTestId("toast-message").innerText()).length > 0, "the engine's message");
        mkdirSync(outputDir, { recursive: true });
        await page.screenshot({ path: join(outputDir, "workbench-toast.png") });
        const health = await callInPage(page, "get_engine_health");
        assertEqual(health.data.active_environment.id, "env-staging", "engine's active environment");
        await page.waitForFunction(() => document.querySelector('[aria-label="Active Environment Switcher"]').dataset.envId === "env-staging");
      },
    ],
    [
      "workbench: an unresolved {{variable}} is marked, and its hover card adds it to the active environment",
      async () => {
        await setUrl("http://127.0.0.1:1/{{corvTestVar}}/x");
        await page.keyboard.press("Escape");
        const mark = urlField().locator(".cm-template-missing");
        await mark.waitFor();
        await mark.hover();
        const card = page.getByTestId("hover-card");
        await card.filter({ hasText: "Unresolved" }).waitFor();
        await card.getByRole("textbox", { name: "Value for corvTestVar" }).fill("v-42");
        await card.getByRole("button", { name: "Add to environment" }).click();
        await page.getByTestId("toast").filter({ hasText: "Added {{corvTestVar}}" }).waitFor();
        const envs = await callInPage(page, "list_environment_details");
        const active = envs.data.find((e) => e.is_active);
        assert(active.variables.some((v) => v.key === "corvTestVar" && v.value === "v-42"), "the engine holds the new variable");
        await urlField().locator(".cm-template-missing").waitFor({ state: "detached" });
        await urlField().locator(".cm-template-var").waitFor();
        mkdirSync(outputDir, { recursive: true });
        await page.screenshot({ path: join(outputDir, "workbench-hover-card.png") });
        // The card, turned over to the variable now defined, goes once the pointer is elsewhere.
        await page.mouse.move(5, 5);
        await card.waitFor({ state: "detached" });
      },
    ],
    [
      "workbench: a local-server pill toggles through the engine; a refusal gives an error toast, and the pill shows the real status",
      async () => {
        // The engine may start the mock servers or refuse; the pill follows either way.
        const reply = await callInPage(page, "toggle_local_server", { serverKind: "mock" });
        await countAnswers(page);
        const seen = await asked(page, "toggle_local_server");
        await page.getByTestId("server-mock").click();
        // The click's own toggle is answered before the engine is asked what it runs now.
        await waitForAllAnswered(page, "toggle_local_server", seen, { args: { serverKind: "mock" } });
        const toast = page.getByTestId("toast").filter({ hasText: "Local server" });
        if (reply.status === "error") {
          await toast.waitFor();
          assertEqual(await toast.getByTestId("toast-message").innerText(), reply.error.message, "the engine's message verbatim");
        }
        // Whatever the engine did, the pill shows what the engine reports now.
        const health = await callInPage(page, "get_engine_health");
        const colour = health.data.mock_server.running ? "lime" : "neutral";
        await page.waitForFunction(
          (c) => document.querySelector('[data-testid="server-mock"] .pill')?.dataset.colour === c,
          colour,
        );
      },
    ],
    [
      "workbench: the sidebar hides from its section icon, from a short drag and from Ctrl+B in the URL field",
      async () => {
        const sidebar = () => page.locator("aside[aria-label]");
        const width = async () => (await sidebar().boundingBox()).width;
        const collections = page.getByRole("tab", { name: "Collections (Alt+1)" });
        await collections.click();
        await sidebar().waitFor({ state: "detached" });
        await collections.click();
        await sidebar().waitFor();
        const before = await width();
        const handle = page.getByRole("separator", { name: "Resize sidebar (double-click to reset)" });
        const box = await handle.boundingBox();
        const x = box.x + box.width / 2;
        const y = box.y + 200;
        await page.mouse.move(x, y);
        await page.mouse.down();
        await page.mouse.move(x + 100, y, { steps: 4 });
        await page.mouse.up();
        assertEqual(await width(), Math.min(640, Math.round(before + 100)), "width after widening");
        const wide = await width();
        await page.mouse.move(x + 100, y);
        await page.mouse.down();
        await page.mouse.move(x + 100 - wide + 120, y, { steps: 4 });
        await page.mouse.up();
        await sidebar().waitFor({ state: "detached" });
        assertEqual(await page.evaluate(() => localStorage.getItem("corvanite.sidebar.visible")), "false", "stored visibility");
        await collections.click();
        await sidebar().waitFor();
        assertEqual(await width(), wide, "the width from before the drag");
        await urlField().click();
        await page.keyboard.press("Control+b");
        await sidebar().waitFor({ state: "detached" });
        await page.keyboard.press("Control+b");
        await sidebar().waitFor();
      },
    ],
    [
      "workbench: Ctrl+B in a JSON body beautifies it and leaves the sidebar alone",
      async () => {
        await page.getByTestId("section-body").click();
        await page.locator("label", { hasText: /^raw$/ }).click();
        const editor = page.getByRole("textbox", { name: "Request Body Editor" });
        await editor.click();
        await page.keyboard.insertText('{"a":1}');
        await page.keyboard.press("Control+b");
        await waitFor(async () => (await editor.innerText()) === '{\n  "a": 1\n}', WAIT_MS, "the laid-out body");
        assert(await page.locator("aside[aria-label]").isVisible(), "the sidebar stays");
      },
    ],
    [
      "workbench: a page of another origin gets nothing generated from the built-in test server",
      async () => {
        // The earlier sends started the test server in this engine.
        const foreign = http.createServer((req, res) => {
          res.setHeader("Content-Type", "text/html");
          res.end("<!doctype html><title>elsewhere</title>");
        });
        await new Promise((resolve) => foreign.listen(0, "127.0.0.1", resolve));
        const other = await browser.context.newPage();
        try {
          await other.goto(`http://localhost:${foreign.address().port}/`);
          const target = `http://127.0.0.1:${server.testServerPort}/__debug/huge-json?size_kb=64`;
          const answered = other.waitForResponse((res) => res.url() === target);
          // A simple no-cors GET: the browser sends no Origin, only its fetch metadata.
          await other.evaluate(
            (url) =>
              Promise.race([
                fetch(url, { mode: "no-cors" }).catch(() => null),
                new Promise((resolve) => setTimeout(resolve, 10000)),
              ]),
            target,
          );
          const res = await answered;
          assertEqual(res.status(), 403, "the test server's answer to a foreign page");
          const length = Number(res.headers()["content-length"] ?? "0");
          assert(length < 1000, `a refusal, not a document (${length} bytes)`);
        } finally {
          await other.close();
          foreign.closeAllConnections?.();  // the browser keeps its connection alive
          await new Promise((resolve) => foreign.close(resolve));
        }
      },
    ],
    [
      "workbench: a page of another origin that sends the test server a 70,000-character header name gets 431, and the engine answers afterwards",
      async () => {
        const foreign = http.createServer((req, res) => {
          res.setHeader("Content-Type", "text/html");
          res.end("<!doctype html><title>elsewhere</title>");
        });
        await new Promise((resolve) => foreign.listen(0, "127.0.0.1", resolve));
        const other = await browser.context.newPage();
        try {
          await other.goto(`http://localhost:${foreign.address().port}/`);
          // The CORS preflight carries the name in Access-Control-Request-Headers; the
          // browser's own view of the network shows its answer.
          const cdp = await browser.context.newCDPSession(other);
          await cdp.send("Network.enable");
          const preflight = new Promise((resolve) => {
            cdp.on("Network.responseReceived", (event) => {
              if (event.type === "Preflight") resolve(event.response.status);
            });
          });
          const target = `http://127.0.0.1:${server.testServerPort}/__debug/fast-ok`;
          const outcome = await other.evaluate(
            async ([url, name]) => {
              try {
                const res = await fetch(url, { headers: { [name]: "1" } });
                return `answered ${res.status}`;
              } catch (reason) {
                return `refused: ${reason.name}`;
              }
            },
            [target, "x".repeat(70000)],
          );
          assertEqual(outcome, "refused: TypeError", "the page's fetch");
          const status = await Promise.race([preflight, new Promise((resolve) => setTimeout(() => resolve("none"), 10000))]);
          assertEqual(status, 431, "the test server's answer to the preflight");
          // The engine goes on: the test server answers the next request, the bridge its next call.
          const next = await new Promise((resolve, reject) => {
            http.get(target, (res) => {
              res.resume();
              resolve(res.statusCode);
            }).on("error", reject);
          });
          assertEqual(next, 200, "the test server's next answer");
          const listed = await callInPage(page, "list_environment_details", {});
          assertEqual(listed.status, "ok", "the bridge's next call");
        } finally {
          await other.close();
          foreign.closeAllConnections?.();  // the browser keeps its connection alive
          await new Promise((resolve) => foreign.close(resolve));
        }
      },
    ],
    [
      "workbench: a refused certificate's hint names the steps to allow it; allowed, the TLS view shows the session, chain rows and the failed check",
      async () => {
        const tls = await startTlsPeer();
        if (!tls) return "skip";
        try {
          // Refused first: the hint names the steps the Network section needs from where
          // the tab stands, since the box is read-only while the tab inherits.
          await setUrl(`https://localhost:${tls.port}/index.html`);
          const hints = [
            "To send anyway, open Network in the request panel, choose Custom for this request, then tick Allow insecure TLS.",
            "To send anyway, open Network in the request panel and turn on Allow insecure TLS.",
          ];
          for (const hint of hints) {
            await page.getByTestId("send-button").click();
            await page.locator('[data-testid="error-card"][data-kind="TlsError"]').waitFor();
            await waitIdle();
            assertEqual(await page.getByTestId("error-hint").innerText(), hint, "the TLS error's hint");
            if (hint === hints[0]) {
              await page.getByTestId("section-network").click();
              await page.getByRole("button", { name: "Custom for this request" }).click();
            }
          }
          await page.getByTestId("request-network").getByLabel("Allow insecure TLS (self-signed, expired, wrong host)").check();
          await page.getByTestId("send-button").click();
          await page.waitForFunction(() => document.querySelector('[data-testid="status-pill"]')?.textContent === "200 OK", null);
          await page.getByTestId("response-tab-tls").click();
          const view = page.getByTestId("tls-view");
          await view.waitFor();
          assertEqual(await page.getByTestId("tls-verified").innerText(), "Not verified", "verification pill");
          assert(/TLSv1\.[23]/.test(await view.innerText()), "protocol pill");
          const error = await page.getByTestId("tls-verification-error").innerText();
          assert(error.includes('accepted because "Allow insecure TLS" is on') && error.includes("TLS certificate is not trusted"), `verification box: ${error}`);
          const cards = page.getByTestId("certificate-card");
          assertEqual(await cards.count(), 2, "chain rows");
          assert((await cards.nth(0).innerText()).includes("localhost"), "leaf card");
          assert((await cards.nth(1).innerText()).includes("Corvanite E2E CA"), "root card");
          mkdirSync(outputDir, { recursive: true });
          await page.screenshot({ path: join(outputDir, "workbench-tls.png") });
          // The waterfall keeps the TLS phase with the protocol as its hint.
          await page.getByTestId("response-tab-timing").click();
          const rows = await page.getByTestId("timing-row").allInnerTexts();
          assert(rows.some((r) => r.includes("TLS Handshake") && /TLSv1\.[23]/.test(r)), `timing rows: ${rows.join(" | ")}`);
          await page.getByRole("button", { name: "Inherit" }).click();
        } finally {
          tls.stop();
        }
      },
    ],
    [
      "workbench: stop",
      async () => {
        await browser?.close();
        await server?.stop();
        await new Promise((r) => (peer ? peer.close(r) : r()));
        await new Promise((r) => (statusPeer ? statusPeer.close(r) : r()));
      },
    ],
  ];
}
