// Body key toggles in Chromium against `corvanite --serve` and a python3 echo peer on
// loopback: unticked keys stay in the editor, struck through, and never reach the peer.

import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual, launchBrowser, outputDir, startHeadless, waitForEngine } from "./harness.mjs";
import { startBodyEchoPeer } from "./peers.mjs";

const BODY = '{\n  "name": "demo",\n  "debug": true,\n  "tags": ["a", "b"]\n}';

export function bodyToggleTests() {
  let server;
  let browser;
  let page;
  let peer;
  const received = async () => (await fetch(`http://127.0.0.1:${peer.port}/`)).json();
  const editor = () => page.getByRole("textbox", { name: "Request Body Editor" });
  const panel = () => page.locator(".cm-toggle-panel");
  const setBody = async (text) => {
    await editor().click();
    await page.keyboard.press("Control+A");
    await page.keyboard.press("Backspace");
    await page.keyboard.insertText(text);
  };
  const send = async () => {
    await page.getByTestId("send-button").click();
    await page.getByTestId("send-button").waitFor();
  };
  const toggle = (path) => page.locator(`.cm-json-toggle[data-path="${path}"]`);

  return [
    [
      "body toggles: start the server, the echo peer and the browser",
      async () => {
        mkdirSync(outputDir, { recursive: true });
        server = await startHeadless();
        peer = await startBodyEchoPeer();
        browser = await launchBrowser();
        page = await browser.context.newPage();
        await page.goto(server.url);
        await waitForEngine(page);
        await page.getByRole("combobox", { name: "HTTP Method" }).selectOption("POST");
        await page.getByTestId("request-url").click();
        await page.keyboard.press("Control+A");
        await page.keyboard.insertText(`http://127.0.0.1:${peer.port}/orders`);
        await page.getByTestId("section-body").click();
        await page.getByRole("radio", { name: "raw" }).check();
        await setBody(BODY);
      },
    ],
    [
      "body toggles: unticked keys stay struck in the editor and are not sent",
      async () => {
        const paths = await page.locator(".cm-json-toggle").evaluateAll((els) => els.map((e) => e.dataset.path));
        assertEqual(paths, ["/name", "/debug", "/tags", "/tags/0", "/tags/1"], "checkboxes");
        await toggle("/debug").uncheck();
        await toggle("/tags/0").uncheck();
        await panel().filter({ hasText: "2 unticked keys are kept here but not sent." }).waitFor();
        assertEqual(await toggle("/debug").getAttribute("title"), "Not sent. Tick to include /debug again", "title");
        assertEqual(await toggle("/name").getAttribute("title"), "Sent. Untick to leave /name out", "title");
        const struck = async () => (await page.locator(".cm-json-off").allInnerTexts()).join("");
        assertEqual(await struck(), '"debug": true"a"', "struck text");
        await page.screenshot({ path: join(outputDir, "body-toggles-light.png") });
        await page.getByRole("tablist", { name: "Request tabs" }).click({ position: { x: 2, y: 2 } });
        await page.keyboard.press("Control+Shift+T");
        await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
        await page.screenshot({ path: join(outputDir, "body-toggles-dark.png") });
        await page.keyboard.press("Control+Shift+T");
        await send();
        const bodies = await received();
        assertEqual(JSON.parse(bodies.at(-1)), { name: "demo", tags: ["b"] }, "what the peer got");
        assert((await editor().innerText()).includes('"debug": true'), "the editor keeps the unticked key");
        assertEqual(await struck(), '"debug": true"a"', "still struck after sending");
      },
    ],
    [
      "body toggles: Tick all sends every key again",
      async () => {
        await panel().getByRole("button", { name: "Tick all" }).click();
        await panel().waitFor({ state: "detached" });
        await send();
        assertEqual(JSON.parse((await received()).at(-1)), JSON.parse(BODY), "the whole body");
      },
    ],
    [
      "body toggles: a broken body with a key unticked is not sent",
      async () => {
        const before = (await received()).length;
        await setBody('{"a": hello world, "debug": 1}');
        await toggle("/a").uncheck();
        await page.getByTestId("send-button").click();
        await page.getByTestId("error-card").filter({ hasText: "Invalid Request" }).waitFor();
        assertEqual(
          await page.getByTestId("error-message").innerText(),
          "The JSON body is not valid JSON (line 1, column 13: expected ',' or '}'), so unticked keys cannot be removed. Fix the JSON or re-tick every key.",
          "message",
        );
        assertEqual((await received()).length, before, "nothing reached the peer");
        await panel().getByRole("button", { name: "Tick all" }).click();
      },
    ],
    [
      "body toggles: a body over 256 KB has no checkboxes",
      async () => {
        const big = `{"pad": "${"x".repeat(300_000 - 11)}"}`;
        await setBody(big);
        await panel().filter({ hasText: "Checkboxes are off for bodies over 256 KB." }).waitFor();
        assertEqual(await page.locator(".cm-json-toggle").count(), 0, "checkboxes");
        assertEqual(await panel().getByRole("button", { name: "Tick all" }).isVisible(), false, "no Tick all");
      },
    ],
    [
      "body toggles: stop",
      async () => {
        await browser?.close();
        peer?.stop();
        await server?.stop();
      },
    ],
  ];
}
