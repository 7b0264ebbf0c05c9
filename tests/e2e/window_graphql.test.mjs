// The GraphQL tab in the real desktop window under Xvfb, light and dark: the schema
// explorer beside a query with a validation mark, and a running subscription's live log,
// against the app's built-in demo API on a free port.

import { rmSync } from "node:fs";
import { createServer } from "node:net";
import { assert, tempDir } from "./harness.mjs";
import { have, meanBrightness, openDesktopWindow } from "./window.test.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function freePort() {
  const server = createServer();
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const { port } = server.address();
  await new Promise((r) => server.close(r));
  return port;
}

// Places in the 1440 × 900 window (the URL field, the schema button, the query editor, Send / Subscribe).
const URL_FIELD = [690, 73];
const SCHEMA_BUTTON = [1220, 73];
const QUERY_EDITOR = [770, 350];
const ACTION_BUTTON = [1362, 73];

export function windowGraphqlTests() {
  let dataDir;
  let desktop;
  let port;
  const ready = () => have("Xvfb") && have("xdotool") && have("import") && have("convert");

  /** Light and dark captures of the window as it is now; the dark one is darker. */
  const lightAndDark = async (name) => {
    const light = await desktop.shot(`window-graphql-${name}-light.png`);
    await desktop.keys("ctrl+shift+t");
    await sleep(300);
    const dark = await desktop.shot(`window-graphql-${name}-dark.png`);
    await desktop.keys("ctrl+shift+t");
    await sleep(300);
    assert((await meanBrightness(light)) > (await meanBrightness(dark)) + 0.2, `the dark ${name} is darker`);
  };
  /** Replaces the query editor's text by typing (the editor closes brackets as it goes). */
  const typeQuery = async (text) => {
    await desktop.click(...QUERY_EDITOR);
    await desktop.keys("ctrl+a BackSpace");
    await desktop.xdo("type", "--delay", "15", text);
    await sleep(700);
  };

  return [
    [
      "window graphql: the explorer beside a query with a validation mark",
      async () => {
        if (!ready()) return "skip";
        port = await freePort();
        dataDir = tempDir("corvanite-window-graphql-data-");
        desktop = await openDesktopWindow(dataDir, "window-graphql", ["--test-server-port", String(port)]);
        await sleep(1500);
        await desktop.keys("ctrl+k");
        await sleep(400);
        await desktop.xdo("type", "--delay", "20", "New GraphQL Request");
        await sleep(300);
        await desktop.keys("Return");
        await sleep(800);
        await desktop.click(...URL_FIELD);
        await desktop.xdo("type", "--delay", "20", `http://127.0.0.1:${port}/__debug/graphql`);
        await sleep(500);
        await desktop.click(...SCHEMA_BUTTON);
        await sleep(1500);
        await typeQuery("{ countr }");
        await lightAndDark("explorer");
      },
    ],
    [
      "window graphql: a running subscription's live log",
      async () => {
        if (!desktop) return "skip";
        await typeQuery("subscription Ticks { ticker(intervalMs: 300) { symbol price seq } }");
        // The validation has picked the subscription by now: the action button reads Subscribe.
        await sleep(1000);
        await desktop.click(...ACTION_BUTTON);
        // The pointer leaves the button, so that no tooltip covers the log.
        await desktop.xdo("mousemove", "--window", desktop.id, "760", "860");
        await sleep(2000);
        await lightAndDark("subscription");
      },
    ],
    [
      "window graphql: stop",
      async () => {
        await desktop?.close();
        if (dataDir) rmSync(dataDir, { recursive: true, force: true });
        if (!ready()) return "skip";
      },
    ],
  ];
}
