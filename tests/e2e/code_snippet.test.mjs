// Beautify, the dynamic values catalogue in completion and hover cards, the Code dialog and
// the GraphQL body mode in Chromium against `corvanite --serve` and a python3 echo peer on
// loopback; then the Code dialog and the GraphQL body in the real window under Xvfb, light
// and dark.

import { execFile } from "node:child_process";
import { mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { assert, assertEqual, launchBrowser, outputDir, startHeadless, tempDir, WAIT_MS, waitForEngine } from "./harness.mjs";
import { startBodyEchoPeer } from "./peers.mjs";
import { captureScreen, colouredPixels, have, openDesktopWindow, pasteText, settled, settledAfter, waitFor } from "./window.test.mjs";

const run = promisify(execFile);

/** The sorted bounding-box centres the window test clicks, read in a browser page of the
 *  window's own size (1440 x 900), where the layout is the same. */
const WINDOW_SIZE = { width: 1440, height: 900 };

export function codeSnippetTests() {
  let server;
  let browser;
  let page;
  let peer;
  let clicks;
  const received = async () => (await fetch(`http://127.0.0.1:${peer.port}/`)).json();
  const editorNamed = (name) => page.getByRole("textbox", { name });
  const setText = async (name, text) => {
    await editorNamed(name).click();
    await page.keyboard.press("Control+A");
    await page.keyboard.press("Backspace");
    await page.keyboard.insertText(text);
  };
  const setUrl = async (url) => {
    await page.getByTestId("request-url").click();
    await page.keyboard.press("Control+A");
    await page.keyboard.insertText(url);
  };
  const toast = (title) => page.getByTestId("toast").filter({ has: page.getByTestId("toast-title").filter({ hasText: title }) });
  const rawMode = async () => {
    await page.getByTestId("section-body").click();
    await page.getByRole("radio", { name: "raw" }).check();
  };

  return [
    [
      "code snippet: start the server, the echo peer and the browser",
      async () => {
        mkdirSync(outputDir, { recursive: true });
        server = await startHeadless();
        peer = await startBodyEchoPeer();
        browser = await launchBrowser();
        page = await browser.context.newPage();
        await page.setViewportSize(WINDOW_SIZE);
        await page.goto(server.url);
        await waitForEngine(page);
      },
    ],
    [
      "code snippet: Beautify lays out a body with a template; invalid JSON raises a warning",
      async () => {
        await rawMode();
        await setText("Request Body Editor", '{"id": {{userId}}}');
        await page.getByRole("button", { name: "Beautify" }).click();
        await waitFor(async () => (await editorNamed("Request Body Editor").innerText()) === '{\n  "id": {{userId}}\n}', WAIT_MS, "the laid-out body");
        assertEqual(await toast("Indented, but this is not valid JSON").count(), 0, "no warning for a valid body");
        await setText("Request Body Editor", '{"a": true false}');
        await editorNamed("Request Body Editor").press("Control+b");
        const warning = toast("Indented, but this is not valid JSON");
        await warning.waitFor();
        assertEqual(await warning.getByTestId("toast-message").innerText(), "Line 1, column 11: expected `,` or `}`", "the reason");
        assertEqual(await editorNamed("Request Body Editor").innerText(), '{\n  "a": true false\n}', "laid out all the same");
      },
    ],
    [
      "code snippet: completion lists the catalogue's groups in order; the hover card tells the hint",
      async () => {
        await setText("Request Body Editor", "");
        await page.keyboard.type("{{$rand");
        const list = page.locator(".cm-tooltip-autocomplete");
        await list.waitFor();
        const sections = await list.locator("completion-section").allInnerTexts();
        assertEqual(sections, [
          "Common", "With arguments", "Text, numbers and colors", "Internet and IP addresses", "Names", "Profession",
          "Phone, address and location", "Images", "Finance", "Business", "Databases", "Dates",
          "Domains, emails and usernames", "Files and directories", "Stores", "Grammar", "Lorem ipsum",
        ], "group headings");
        const first = await list.locator("li").first().innerText();
        assert(first.includes("$randomUUID") && first.includes("Random UUID v4"), `first option: ${first}`);
        await page.keyboard.press("Escape");

        await setText("Request Body Editor", '{"n": {{$randomInt(5, 10)}}}');
        await page.locator(".cm-template-var").filter({ hasText: "$randomInt(5, 10)" }).hover();
        const card = page.getByTestId("hover-card");
        await card.waitFor();
        assert((await card.innerText()).includes("Random integer between min and max. A new value is made on every send."), await card.innerText());
        await page.mouse.move(5, 5);
      },
    ],
    [
      "code snippet: the Code dialog of a new tab, its sources, unticked keys and undefined variables",
      async () => {
        await page.keyboard.press("Control+t");
        await page.getByRole("combobox", { name: "HTTP Method" }).selectOption("POST");
        await setUrl(`http://127.0.0.1:${peer.port}/{{missing}}`);
        await rawMode();
        await setText("Request Body Editor", '{"keep": 1, "a": 2, "b": 3}');
        await page.locator('.cm-json-toggle[data-path="/a"]').uncheck();
        await page.locator('.cm-json-toggle[data-path="/b"]').uncheck();
        await page.getByRole("button", { name: "Code" }).click();
        const dialog = page.getByTestId("code-snippet-dialog");
        await dialog.getByTestId("code-snippet-command").waitFor();
        const sources = await dialog.getByTestId("code-snippet-sources").innerText();
        for (const text of ["Network settings from Global", "· Auth: No Auth", "2 unticked JSON keys left out"]) {
          assert(sources.includes(text), `sources line lacks ${text}: ${sources}`);
        }
        assertEqual(
          await dialog.getByTestId("code-snippet-unresolved").innerText(),
          "Not defined in the active environment (sent as written): {{missing}}",
          "undefined variables",
        );
        const command = await dialog.getByTestId("code-snippet-command").innerText();
        assert(command.includes(`'http://127.0.0.1:${peer.port}/%7B%7Bmissing%7D%7D'`), command);
        assert(command.includes(`--data-raw '{"keep": 1}'`), command);
        await page.screenshot({ path: join(outputDir, "code-snippet-browser.png") });
        await dialog.getByRole("button", { name: "Copy" }).click();
        await toast("Copied cURL command").waitFor();
        await dialog.getByRole("button", { name: "Close" }).first().click();
        await dialog.waitFor({ state: "detached" });
      },
    ],
    [
      "code snippet: a GraphQL-mode send reaches the peer with its query and stripped variables",
      async () => {
        await page.getByTestId("section-body").click();
        await page.getByRole("radio", { name: "GraphQL" }).check();
        await setText("GraphQL Query", "query Q($id: ID!) { item(id: $id) { name } }");
        await setText("GraphQL Variables", '{"id":"7","secret":"no"}');
        await page.getByRole("button", { name: "Beautify", exact: false }).last().click();
        await waitFor(async () => (await editorNamed("GraphQL Variables").innerText()).startsWith('{\n  "id": "7",'), WAIT_MS, "beautified variables");
        await page.locator('.cm-json-toggle[data-path="/secret"]').uncheck();
        await setUrl(`http://127.0.0.1:${peer.port}/graphql`);
        await page.getByTestId("send-button").click();
        await page.getByTestId("status-pill").filter({ hasText: "200" }).waitFor();
        const last = JSON.parse((await received()).at(-1));
        assertEqual(last, { query: "query Q($id: ID!) { item(id: $id) { name } }", variables: { id: "7" } }, "what the peer got");
        // Coordinates for the window test: the Body section, the GraphQL radio and the query editor.
        const centre = async (locator) => {
          const box = await locator.boundingBox();
          return [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)];
        };
        clicks = {
          url: await centre(page.getByTestId("request-url")),
          body: await centre(page.getByTestId("section-body")),
          graphql: await centre(page.getByRole("radio", { name: "GraphQL" })),
          query: await centre(editorNamed("GraphQL Query")),
          variables: await centre(editorNamed("GraphQL Variables")),
        };
      },
    ],
    [
      "code snippet: stop the browser session",
      async () => {
        await browser?.close();
        peer?.stop();
        await server?.stop();
      },
    ],
    ...windowShots(() => clicks),
  ];
}

function windowShots(clicksOf) {
  let desktop;
  let env;
  let dataDir;
  const ready = () => have("Xvfb") && have("xdotool") && have("xclip") && have("import");
  const key = (keys) => run("xdotool", ["key", "--clearmodifiers", keys], { env });
  const type = (text) => run("xdotool", ["type", "--delay", "70", text], { env });
  const click = ([x, y]) => run("xdotool", ["mousemove", String(x), String(y), "click", "1"], { env });
  /** The window's part of the screen, once the screen has settled; `options` as for `settled`. */
  const shot = async (name, options = {}) => {
    await settled(env, { what: name, ...options });
    const file = join(outputDir, name);
    await run("import", ["-window", "root", "-crop", "1440x900+0+0", file], { env });
    return file;
  };
  /** The window's part of the screen, once `action` has changed it and it has settled. */
  const shotAfter = async (name, action) => {
    const from = await captureScreen(env);
    await action();
    return shot(name, { from });
  };
  return [
    [
      "code snippet window: the Code dialog and the GraphQL body, light and dark",
      async () => {
        if (!ready() || !clicksOf()) return "skip";
        dataDir = tempDir("corvanite-snippet-window-data-");
        desktop = await openDesktopWindow(dataDir, "snippet-window");
        env = desktop.env;
        await desktop.click(720, 884);
        const clicks = clicksOf();
        // Each text is pasted in one piece: once the screen has changed it holds all of it,
        // so the next click cannot take keys WebKit has not yet handled.
        await click(clicks.url);
        await pasteText(env, "https://countries.example/graphql");
        await settled(env, { what: "the pasted URL" });
        await settledAfter(env, async () => {
          await click(clicks.body);
          await click(clicks.graphql);
        }, { what: "the GraphQL body" });
        await click(clicks.query);
        await pasteText(env, "query GetCountry($code: ID!) { country(code: $code) { name capital } }");
        await settled(env, { what: "the pasted query" });
        await click(clicks.variables);
        await pasteText(env, '{"code": "NP", "lang": "en"}');
        // The variables are in once each carries its blue mark in the editor's first line.
        await waitFor(async () => (await colouredPixels(env, VARIABLE_MARKS, "blue")) > 100, WAIT_MS, "the variables' marks");
        const files = { graphqlLight: await shot("window-graphql-light.png") };
        files.graphqlDark = await shotAfter("window-graphql-dark.png", () => key("ctrl+shift+t"));
        const openCode = async () => {
          await settledAfter(env, () => key("ctrl+k"), { what: "the palette" });
          await type("View Code");
          // Return follows at once: the keys arrive in order, and the palette filters and highlights on each.
          // The dialog opens, and the engine's snippet follows: the dialog then grows to hold
          // it, and its Copy button comes down to where it sits beneath the command.
          const from = await captureScreen(env);
          await key("Return");
          await waitFor(async () => (await colouredPixels(env, COPY_UNDER_SNIPPET, "blue")) > 500, WAIT_MS, "the engine's snippet in the Code dialog");
          await settled(env, { what: "the Code dialog", from });
        };
        await openCode();
        files.codeDark = await shot("window-code-dark.png");
        await key("Escape");
        await key("ctrl+shift+t");
        await openCode();
        files.codeLight = await shot("window-code-light.png");
        await key("Escape");
      },
    ],
    [
      "code snippet window: stop",
      async () => {
        await desktop?.close();
        if (dataDir) rmSync(dataDir, { recursive: true, force: true });
        if (!ready()) return "skip";
      },
    ],
  ];
}

/** The first line of the GraphQL variables editor in the 1440 x 900 window, where each
 *  variable's checkbox mark is drawn (the Beautify link above it left out). */
const VARIABLE_MARKS = { x: 395, y: 636, width: 300, height: 30 };

/** The Code dialog's Copy button once the snippet is in, in the 1440 x 900 window (while the
 *  command is being built the dialog is shorter and the button sits higher). */
const COPY_UNDER_SNIPPET = { x: 1000, y: 405, width: 80, height: 30 };
