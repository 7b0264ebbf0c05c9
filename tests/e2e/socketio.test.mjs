// The Socket.IO tab in Chromium against `corvanite --serve`: the npm socket.io 4.8
// server of tests/e2e/socketio_peer.mjs, the built-in demo Socket.IO server (the test
// server, on the port the engine reports), and a loopback socket that never answers.

import { spawn } from "node:child_process";
import { createServer } from "node:net";
import { fileURLToPath } from "node:url";
import { join } from "node:path";
import { assert, assertEqual, launchBrowser, openedTab, outputDir, startHeadless, waitForEngine } from "./harness.mjs";

/** The Socket.IO peer; resolves to { port, stop() } once it listens. */
export function startSocketIoPeer() {
  const script = fileURLToPath(new URL("./socketio_peer.mjs", import.meta.url));
  const child = spawn(process.execPath, [script], { stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    child.stdout.once("data", (chunk) => resolve({ port: Number(String(chunk).trim()), stop: () => child.kill() }));
    child.once("exit", (code) => reject(new Error(`Socket.IO peer exited with ${code}`)));
  });
}

/** A loopback port that accepts connections and never says a word. */
function startSilentPeer() {
  const sockets = new Set();
  const server = createServer((socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () =>
      resolve({
        port: server.address().port,
        stop: () => {
          for (const s of sockets) s.destroy();
          server.close();
        },
      }),
    );
  });
}

export function socketIoTests() {
  let server;
  let browser;
  let page;
  let peer;
  let silent;
  const status = () => page.getByTestId("live-status");
  const rows = () => page.getByTestId("live-row");
  const payload = () => page.getByRole("textbox", { name: "Socket.IO event argument" });

  const newSioTab = async () => {
    await page.getByTestId("new-request-menu").click();
    await openedTab(page, () => page.getByRole("menuitem", { name: "New Socket.IO Request" }).click());
    await page.getByTestId("sio-panel").waitFor();
  };
  const setField = async (testId, text) => {
    await page.getByTestId(testId).click();
    await page.keyboard.press("Control+A");
    await page.keyboard.insertText(text);
  };
  const setPayload = async (text) => {
    await payload().click();
    await page.keyboard.press("Control+A");
    await page.keyboard.press("Backspace");
    if (text) await page.keyboard.insertText(text);
  };
  const connect = async (url) => {
    await setField("sio-url", url);
    await page.getByTestId("sio-connect").click();
    await status().filter({ hasText: /^Socket\.IO · Connected$/ }).waitFor();
  };
  const emit = async (event, data) => {
    await page.getByTestId("sio-tab-emit").click();
    await setField("sio-event", event);
    await setPayload(data);
    await page.getByTestId("sio-emit").click();
  };
  const receivedEvent = (name) => page.locator('[data-testid="live-row"][data-kind="event"]').filter({ hasText: "Received" }).filter({ hasText: name });

  return [
    [
      "socketio: start the server, the socket.io peer and the browser",
      async () => {
        server = await startHeadless();
        peer = await startSocketIoPeer();
        silent = await startSilentPeer();
        browser = await launchBrowser();
        page = await browser.context.newPage();
        await page.goto(server.url);
        await waitForEngine(page);
      },
    ],
    [
      "socketio: Demo Server writes its address; Connect shows the welcome event",
      async () => {
        await newSioTab();
        assert(await page.getByTestId("sio-emit").isDisabled(), "Emit is disabled while disconnected");
        await page.getByTestId("sio-demo").click();
        assertEqual((await page.getByTestId("sio-url").innerText()).trim(), "http://localhost:45123", "demo URL");
        // Test runs put the demo server (the built-in test server) on a port of their own.
        await connect(`http://localhost:${server.testServerPort}`);
        await receivedEvent("welcome").first().waitFor();
        assert(await rows().filter({ hasText: "welcome" }).first().getAttribute("data-highlighted") !== null, "welcome is listened");
        await page.getByTestId("sio-disconnect").click();
        await status().filter({ hasText: "Socket.IO · Disconnected" }).waitFor();
      },
    ],
    [
      "socketio: Emit with Ack logs the acknowledgement after its time; timeouts clamp",
      async () => {
        await newSioTab();
        await connect(`http://127.0.0.1:${peer.port}`);
        await page.getByTestId("sio-ack").check();
        const timeout = page.getByTestId("sio-ack-timeout");
        await timeout.fill("50");
        await timeout.press("Tab");
        assertEqual(await timeout.inputValue(), "100", "a 50 ms timeout");
        await timeout.fill("");
        await timeout.press("Tab");
        assertEqual(await timeout.inputValue(), "10000", "an empty timeout");
        await emit("chat", '"hello"');
        const ack = page.locator('[data-testid="live-row"][data-kind="ack"]');
        await ack.first().waitFor();
        await ack.first().click();
        const note = await page.getByTestId("live-details-grid").innerText();
        assert(/Acknowledged after .* ms/.test(note), `ack note: ${note}`);
        await page.getByTestId("sio-ack").uncheck();
      },
    ],
    [
      "socketio: listened events carry the lime bar and filter alone; an unlistened one is one click from listening",
      async () => {
        await page.getByTestId("sio-tab-listeners").click();
        await page.getByTestId("sio-listener-field").fill("news, alert, news");
        await page.getByRole("button", { name: "Listen", exact: true }).click();
        assertEqual(await page.getByTestId("sio-listener").filter({ hasText: /^(news|alert)/ }).count(), 2, "news and alert added once");
        await page.getByRole("button", { name: "Stop listening to alert" }).click();
        await emit("burst", "");
        await receivedEvent("alert").waitFor();
        await receivedEvent("news").nth(1).waitFor();
        assertEqual(await receivedEvent("news").first().getAttribute("data-highlighted"), "", "news rows are marked");
        assertEqual(await receivedEvent("alert").getAttribute("data-highlighted"), null, "alert rows are not");
        await page.getByLabel("Only listened events").check();
        await receivedEvent("alert").waitFor({ state: "detached" });
        const shown = await rows().evaluateAll((els) => els.map((e) => e.getAttribute("data-highlighted")));
        assert(shown.length >= 2 && shown.every((h) => h === ""), `only listened rows: ${shown}`);
        await page.getByLabel("Only listened events").uncheck();
        await page.getByTestId("sio-tab-listeners").click();
        const other = page.getByTestId("sio-also-received").getByTestId("sio-other-event").filter({ hasText: "alert" });
        assertEqual((await other.innerText()).replace(/\s+/g, " ").trim(), "alert 1", "alert with its count");
        await other.click();
        await page.getByTestId("sio-listener").filter({ hasText: "alert" }).waitFor();
        await page.locator('[data-testid="live-row"][data-kind="event"][data-highlighted]').filter({ hasText: "alert" }).waitFor();
      },
    ],
    [
      "socketio: a long number in an event's data stays as written in the details and in Reuse",
      async () => {
        await emit("big", "");
        const big = receivedEvent("big");
        await big.waitFor();
        await big.click();
        const body = await page.getByTestId("live-details-body").innerText();
        assertEqual(body, '{\n  "id": 12345678901234567890\n}', "details body");
        const seq = await big.locator(":scope > span").first().innerText();
        const head = await page.getByTestId("live-details-head").evaluate((el) =>
          [...el.children].map((c) => c.getAttribute("aria-label") ?? c.textContent.trim()).filter(Boolean),
        );
        assertEqual(head, [`#${seq}`, await big.getAttribute("data-kind"), "Reuse", "Copy", "Close"], "the details head, in order");
        await page.getByTestId("live-reuse").click();
        assertEqual((await page.getByTestId("sio-event").innerText()).trim(), "big", "reused event name");
        const reused = await payload().innerText();
        assert(reused.includes("12345678901234567890"), `reused payload: ${reused}`);
        await page.screenshot({ path: join(outputDir, "socketio-peer-light.png") });
      },
    ],
    [
      "socketio: a server-side disconnect reads Ended by the server",
      async () => {
        await emit("kickme", "");
        await status().filter({ hasText: "Socket.IO · Ended by the server" }).waitFor();
        await page.getByTestId("live-reconnect").waitFor();
      },
    ],
    [
      "socketio: Disconnect while a connect hangs shows Connection attempt cancelled",
      async () => {
        await newSioTab();
        await setField("sio-url", `http://127.0.0.1:${silent.port}`);
        await page.getByTestId("sio-connect").click();
        const cancel = page.getByTestId("sio-disconnect").filter({ hasText: "Cancel" });
        await cancel.waitFor();
        await cancel.click();
        await page.getByTestId("live-close-message").filter({ hasText: "Connection attempt cancelled" }).waitFor();
      },
    ],
    [
      "socketio: stop",
      async () => {
        await browser?.close();
        peer?.stop();
        silent?.stop();
        await server?.stop();
      },
    ],
  ];
}
