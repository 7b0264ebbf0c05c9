// The WebSocket tab in Chromium against `corvanite --serve`: its built-in test server's
// echo endpoint and a python3-websockets peer on loopback (tests/e2e/ws_peer.py).

import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual, launchBrowser, nextFrames, openedTab, outputDir, startHeadless, waitForEngine } from "./harness.mjs";
import { startWsPeer } from "./peers.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function webSocketTests() {
  let server;
  let browser;
  let page;
  let peer;
  const echoUrl = () => `ws://127.0.0.1:${server.testServerPort}/__debug/ws-echo`;
  const peerUrl = () => `ws://127.0.0.1:${peer.port}/`;
  const log = () => page.getByTestId("ws-log");
  const rows = () => page.getByTestId("ws-row");
  const row = (text) => rows().filter({ hasText: text });
  const status = () => page.getByTestId("ws-status");
  const banner = () => page.getByTestId("ws-banner");
  const composer = () => page.getByRole("textbox", { name: "WebSocket message" });

  const newWsTab = async () => {
    await page.getByTestId("new-request-menu").click();
    await openedTab(page, () => page.getByRole("menuitem", { name: "New WebSocket Request" }).click());
    await page.getByTestId("ws-panel").waitFor();
  };
  const setUrl = async (url) => {
    await page.getByTestId("ws-url").click();
    await page.keyboard.press("Control+A");
    await page.keyboard.insertText(url);
  };
  const connect = async (url) => {
    await setUrl(url);
    await page.getByTestId("ws-connect").click();
    await status().filter({ hasText: /^Connected \d\d:\d\d:\d\d$/ }).waitFor();
  };
  const setDraft = async (text) => {
    await composer().click();
    await page.keyboard.press("Control+A");
    await page.keyboard.press("Backspace");
    await page.keyboard.insertText(text);
  };
  const format = (label) => page.getByRole("radiogroup", { name: "Message format" }).getByRole("radio", { name: label }).click();
  const totals = () => page.getByTestId("ws-totals").innerText();
  const sentCount = async () => Number((await totals()).match(/([\d,]+) sent/)[1].replace(/,/g, ""));
  const sendDraft = async () => {
    const before = await sentCount();
    await page.getByTestId("ws-send").click();
    return before;
  };
  const waitForSent = (count) => page.waitForFunction(
    (n) => new RegExp(`· ${n.toLocaleString("en-US")} sent ·`).test(document.querySelector('[data-testid="ws-totals"]').textContent),
    count,
  );
  const settings = async () => page.getByTestId("ws-tab-settings").click();

  return [
    [
      "websocket: start the server, the python peer and the browser",
      async () => {
        mkdirSync(outputDir, { recursive: true });
        server = await startHeadless();
        peer = await startWsPeer();
        browser = await launchBrowser();
        page = await browser.context.newPage();
        await page.goto(server.url);
        await waitForEngine(page);
      },
    ],
    [
      "websocket: a blank URL toasts No URL; Connect shows the handshake note, the timer and the tab's dot",
      async () => {
        await newWsTab();
        await page.getByTestId("ws-url").click();
        await page.keyboard.press("Control+Enter");
        const toast = page.getByTestId("toast").filter({ hasText: "No URL" });
        await toast.waitFor();
        assertEqual(await toast.getByTestId("toast-message").innerText(), "Enter a WebSocket URL, e.g. ws://localhost:45123/__debug/ws-echo", "toast");
        await connect(echoUrl());
        await row("Connected · HTTP/1.1 101 Switching Protocols").waitFor();
        await page.locator('[data-testid="request-tab"] [title="WebSocket connected"]').waitFor();
        await row("Connected · HTTP/1.1 101 Switching Protocols").click();
        const details = page.getByTestId("ws-handshake");
        await details.getByText("Handshake", { exact: true }).waitFor();
        const timing = await details.getByTestId("ws-handshake-timing").innerText();
        assert(/^DNS .* · TCP .* · Upgrade .*$/.test(timing), `timing line: ${timing}`);
        const cards = await details.getByTestId("ws-header-card").allInnerTexts();
        assertEqual(cards.length, 2, "header cards");
        assert(cards[0].startsWith("Request · GET /__debug/ws-echo") && /sec-websocket-key:/i.test(cards[0]), `request card: ${cards[0]}`);
        assert(cards[1].startsWith("Response · 101 Switching Protocols") && /sec-websocket-accept:/i.test(cards[1]), `response card: ${cards[1]}`);
        await page.screenshot({ path: join(outputDir, "ws-handshake-light.png") });
        await details.getByRole("button", { name: "Close details" }).click();
      },
    ],
    [
      "websocket: an unticked JSON key is not sent; bad JSON and unresolved variables reach the banner",
      async () => {
        await page.locator('.cm-json-toggle[data-path="/channel"]').uncheck();
        const before = await sendDraft();
        await waitForSent(before + 1);
        // The sent frame and its echo can reach the log in different batches: wait for both.
        await row('"action": "subscribe"').nth(1).waitFor();
        const texts = await rows().filter({ hasText: "subscribe" }).allInnerTexts();
        assert(texts.length >= 2 && texts.every((t) => !t.includes("channel")), `frames: ${texts}`);
        await page.locator('.cm-json-toggle[data-path="/channel"]').check();

        await setDraft("{bad");
        const sent = await sendDraft();
        await banner().waitFor();
        const message = await banner().innerText();
        assert(/^Message is not valid JSON \(line 1, column \d+\): /.test(message), `banner: ${message}`);
        assertEqual(await sentCount(), sent, "sent count after a refused message");

        await format("Text");
        await setDraft("Hello {{nope}}");
        await sendDraft();
        await banner().filter({ hasText: "Sent, but these variables have no value and went out as literal text: {{nope}}" }).waitFor();
        await row("Hello {{nope}}").first().waitFor();
      },
    ],
    [
      "websocket: an echoed big number shows and is reused exactly",
      async () => {
        await format("JSON");
        await setDraft('{"id":12345678901234567890}');
        const before = await sendDraft();
        await waitForSent(before + 1);
        // The sent frame and then its echo.
        const frames = row("12345678901234567890");
        await frames.nth(1).waitFor();
        const received = frames.last();
        await received.click();
        const body = await page.getByTestId("ws-detail-body").innerText();
        assertEqual(body, '{\n  "id": 12345678901234567890\n}', "details");
        await page.screenshot({ path: join(outputDir, "ws-frame-light.png") });
        await page.getByTestId("ws-reuse").click();
        // The draft already holds the number; the reused payload is laid out.
        await page.waitForFunction(() => document.querySelector('[aria-label="WebSocket message"]')?.textContent.includes('"id": 12345678901234567890'));
        const text = await composer().innerText();
        assert(text.includes('"id": 12345678901234567890'), `composer: ${text}`);
      },
    ],
    [
      "websocket: templates replace by name and their Send notes the frame",
      async () => {
        await format("Text");
        await setDraft("hello template");
        await page.getByTestId("ws-templates").click();
        const popover = page.getByTestId("ws-templates-popover");
        await popover.getByText("No templates yet.", { exact: false }).waitFor();
        for (let i = 0; i < 2; i++) {
          await popover.getByRole("textbox", { name: "Template name" }).fill("greet");
          await popover.getByTestId("ws-template-save").click();
        }
        assertEqual(await popover.getByTestId("ws-template-name").allInnerTexts(), ["greet"], "templates");
        await popover.getByTestId("ws-template-send").click();
        await page.locator('[data-testid="ws-row"][title="Template \\"greet\\""]').first().waitFor();
        await page.keyboard.press("Escape");
      },
    ],
    [
      "websocket: Ctrl+B beautifies the JSON draft; clearing the log keeps the totals",
      async () => {
        await format("JSON");
        await setDraft('{"a":1,"b":[2]}');
        await page.keyboard.press("Control+b");
        await page.waitForFunction(() => document.querySelector('[aria-label="WebSocket message"]')?.innerText.includes('"b": ['));
        assertEqual(await composer().innerText(), '{\n  "a": 1,\n  "b": [\n    2\n  ]\n}', "beautified draft");
        const before = await totals();
        await page.getByRole("button", { name: "Clear the log" }).click();
        await page.getByTestId("ws-empty").filter({ hasText: "Log cleared." }).waitFor();
        assertEqual(await totals(), before, "totals after clearing");
        await page.getByRole("button", { name: "Send a ping frame" }).click();
        await rows().filter({ hasText: /^pong · [\d.]+ (ms|s)/ }).first().waitFor();
        assertEqual(await rows().first().getAttribute("data-kind"), "ping", "the ping frame");
      },
    ],
    [
      "websocket: the server's close, a dropped socket, and a reconnect stopped by Stop",
      async () => {
        await settings();
        await page.getByTestId("ws-subprotocol-field").fill("chat,  mqtt  graphql-ws");
        await page.getByTestId("ws-subprotocol-field").press("Enter");
        assertEqual(await page.getByTestId("ws-subprotocol").allInnerTexts(), ["chat", "mqtt", "graphql-ws"], "chips");
        await page.getByTestId("ws-disconnect").click();
        await row("Closed by you · 1000 Normal Closure").waitFor();
        await connect(peerUrl());
        await row("Connected · HTTP/1.1 101 Switching Protocols · subprotocol: mqtt").waitFor();
        const picked = page.getByTestId("ws-subprotocol").filter({ hasText: "mqtt" });
        assertEqual(await picked.getAttribute("title"), "Picked by the server", "picked chip");
        assertEqual(await page.getByTestId("ws-subprotocol").first().getAttribute("title"), "Offered in Sec-WebSocket-Protocol", "offered chip");
        await page.getByTestId("ws-tab-message").click();
        await format("Text");
        await setDraft("!bye");
        await page.getByTestId("ws-send").click();
        await row("Closed by server · 1001 Going Away · bye").waitFor();

        await connect(echoUrl());
        await setDraft("!drop");
        await page.getByTestId("ws-send").click();
        await row("Closed · 1006 abnormal closure (no close frame)").waitFor();
        await row("Reconnect is off. Click Connect.").last().waitFor();

        await settings();
        await page.getByTestId("ws-reconnect").selectOption("always");
        await connect(peerUrl());
        const connections = (await peer.state()).connections;
        await page.getByTestId("ws-tab-message").click();
        await setDraft("!drop");
        await page.getByTestId("ws-send").click();
        await row("Reconnecting in 1 s · attempt 1").waitFor();
        // The moment the stopped reconnect was due, with room for a late timer: that nothing
        // connects by then can only be seen by waiting for it.
        const reconnectDue = Date.now() + 1000 + 500;
        const stop = page.getByTestId("ws-disconnect");
        assertEqual(await stop.innerText(), "Stop", "the button while a reconnect is pending");
        await stop.click();
        await row("Reconnect stopped. Click Connect.").waitFor();
        await sleep(Math.max(0, reconnectDue - Date.now()));
        assertEqual((await peer.state()).connections, connections, "no reconnect after Stop");
        await page.getByTestId("ws-connect").waitFor();
        await settings();
        await page.getByTestId("ws-reconnect").selectOption("off");
        await page.getByTestId("ws-tab-message").click();
      },
    ],
    [
      "websocket: closing the tab closes the connection with 1001 Tab closed",
      async () => {
        await newWsTab();
        await connect(peerUrl());
        const closes = (await peer.state()).closes.length;
        const tab = page.locator('[data-testid="request-tab"]').last();
        await tab.hover();
        await tab.getByRole("button", { name: "Close Tab (Ctrl+W)" }).click();
        for (let i = 0; i < 50 && (await peer.state()).closes.length === closes; i++) await sleep(100);
        assertEqual((await peer.state()).closes.at(-1), [1001, "Tab closed"], "the peer's close");
      },
    ],
    [
      "websocket: settings clamp auto ping and max message size; hidden control frames are named",
      async () => {
        await settings();
        const ping = page.getByTestId("ws-auto-ping");
        const size = page.getByTestId("ws-max-message");
        for (const [field, typed, shown] of [[ping, "5000", "3600"], [ping, "abc", ""], [size, "64", "64"], [size, "2000", "1024"]]) {
          await field.fill(typed);
          await field.press("Tab");
          assertEqual(await field.inputValue(), shown, `${typed} shows`);
        }
        await page.getByText("Show control frames (ping / pong / close)").click();
        await page.getByTestId("ws-footer").getByText("Control frames hidden").waitFor();
        await page.getByText("Show control frames (ping / pong / close)").click();
        await page.getByTestId("ws-tab-message").click();
      },
    ],
    [
      "websocket: a 60,000-frame burst keeps the newest entries; scrolling up offers Jump to latest",
      async () => {
        await newWsTab();
        await connect(echoUrl());
        await format("Text");
        await setDraft("!burst 60000");
        await page.getByTestId("ws-send").click();
        await page.waitForFunction(
          () => /60,000 received/.test(document.querySelector('[data-testid="ws-totals"]').textContent),
          null,
        );
        await rows().filter({ hasText: '"burst":60000' }).waitFor();
        const older = await page.getByTestId("ws-older").innerText();
        const dropped = Number(older.match(/^([\d,]+) older not shown$/)[1].replace(/,/g, ""));
        // One trim per display frame: the log fell back to 50,000 entries when it passed
        // 55,000, and at most 5,000 more arrived after that.
        assert(dropped >= 5000 && dropped <= 10002, `older entries: ${older}`);
        await page.getByTestId("ws-rows").evaluate((el) => el.scrollBy(0, -2000));
        const jump = page.getByTestId("ws-jump-latest");
        await jump.waitFor();
        await jump.click();
        await jump.waitFor({ state: "detached" });
        await page.screenshot({ path: join(outputDir, "ws-burst-light.png") });

        // The burst's own sent frame has been trimmed: send one more to filter for.
        await setDraft("after the burst");
        await page.getByTestId("ws-send").click();
        await rows().filter({ hasText: "after the burst" }).nth(1).waitFor();
        const direction = page.getByRole("radiogroup", { name: "Direction" });
        await direction.getByRole("radio", { name: "Sent" }).click();
        // Rows show before the filter too: wait until the received ones have gone.
        await page.waitForFunction(() => {
          const shown = [...document.querySelectorAll('[data-testid="ws-row-summary"]')].map((el) => el.textContent);
          return shown.length > 0 && shown.every((text) => text.startsWith("after the burst"));
        });
        assertEqual(await page.locator('[data-testid="ws-row"][data-kind="note"]').count(), 0, "notes under Sent");
        assertEqual(await rows().allInnerTexts().then((t) => t.map((x) => x.split("\n")[0])), ["after the burst"], "sent frames");
        await direction.getByRole("radio", { name: "All" }).click();
        await rows().filter({ hasText: "Connected · HTTP/1.1" }).or(rows().filter({ hasText: "after the burst" })).first().waitFor();
      },
    ],
    [
      "websocket: dark theme",
      async () => {
        await rows().last().click();
        await page.keyboard.press("Control+Shift+T");
        await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
        await nextFrames(page);
        await page.screenshot({ path: join(outputDir, "ws-frame-dark.png") });
        await page.keyboard.press("Control+Shift+T");
        assert(await log().isVisible(), "the log stays");
      },
    ],
    [
      "websocket: stop",
      async () => {
        await browser?.close();
        await server?.stop();
        peer?.stop();
      },
    ],
  ];
}
