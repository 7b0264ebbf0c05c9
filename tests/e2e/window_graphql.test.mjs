// The GraphQL tab in the real desktop window under Xvfb, light and dark: the schema
// explorer beside a query with a validation mark, and a running subscription's live log,
// against the app's built-in demo API on a free port.

import { rmSync } from "node:fs";
import { assert, freePort, tempDir, WAIT_MS } from "./harness.mjs";
import { focusUrlField, have, meanBrightness, openDesktopWindow, openNewTab, waitFor } from "./window.test.mjs";

// Places in the 1440 × 900 window (the schema button, the query editor, Send / Subscribe).
const SCHEMA_BUTTON = [1220, 73];
const QUERY_EDITOR = [770, 350];
const ACTION_BUTTON = [1362, 73];
/** The live log of a running subscription: the pane its ticks redraw (counters, timer, rows). */
const LIVE_LOG = { x: 918, y: 110, width: 522, height: 750 };
/** The Direction cell of the log's tenth received row: a coloured pill once it is there. */
const TENTH_TICK = { x: 990, y: 586, width: 50, height: 12 };
/** The engine's validation of the query: its mark above the editor ("N errors" in red,
 *  "Valid" in green), and the first lines of the errors under it (red). */
const VALIDATION_MARK = { x: 840, y: 146, width: 70, height: 24 };
const VALIDATION_ERRORS = { x: 598, y: 565, width: 280, height: 70 };

export function windowGraphqlTests() {
  let dataDir;
  let desktop;
  let port;
  const ready = () => have("Xvfb") && have("xdotool") && have("xclip") && have("import") && have("convert");

  /** Light and dark captures of the window as it is now; the dark one is darker. `options`
   *  as for `settled`. */
  const lightAndDark = async (name, options = {}) => {
    const light = await desktop.shot(`window-graphql-${name}-light.png`, options);
    const dark = await desktop.darkShot(`window-graphql-${name}-dark.png`, light, options);
    await desktop.settledAfter(() => desktop.keys("ctrl+shift+t"), { what: `the light ${name} again`, ...options });
    assert((await meanBrightness(light)) > (await meanBrightness(dark)) + 0.2, `the dark ${name} is darker`);
  };
  /** Replaces the query editor's text by typing (the editor closes brackets as it goes),
   *  and waits for the engine's validation of it to be drawn: errors for an invalid
   *  `text`, the "Valid" mark for a valid one. */
  const typeQuery = async (text, { valid }) => {
    await desktop.click(...QUERY_EDITOR);
    await desktop.keys("ctrl+a BackSpace");
    await desktop.xdo("type", "--delay", "15", text);
    const drawn = async () =>
      valid
        ? (await desktop.colouredPixels(VALIDATION_MARK, "green")) > 20 && (await desktop.colouredPixels(VALIDATION_ERRORS, "red")) === 0
        : (await desktop.colouredPixels(VALIDATION_MARK, "red")) > 20 && (await desktop.colouredPixels(VALIDATION_ERRORS, "red")) > 300;
    await waitFor(drawn, WAIT_MS, "the engine's validation of the typed query");
    await desktop.settled({ what: "the typed query and its validation" });
  };

  return [
    [
      "window graphql: the explorer beside a query with a validation mark",
      async () => {
        if (!ready()) return "skip";
        port = await freePort();
        dataDir = tempDir("corvanite-window-graphql-data-");
        desktop = await openDesktopWindow(dataDir, "window-graphql", ["--test-server-port", String(port)]);
        await openNewTab(desktop, "New GraphQL Request");
        await focusUrlField(desktop);
        // Pasted, not typed: the click on the schema button that follows could reach the page
        // before keys still queued, and fetch the schema of a part of the URL.
        await desktop.paste(`http://127.0.0.1:${port}/__debug/graphql`);
        await desktop.settled({ what: "the pasted URL" });
        await desktop.settledAfter(() => desktop.click(...SCHEMA_BUTTON), { what: "the schema explorer" });
        await typeQuery("{ countr }", { valid: false });
        await lightAndDark("explorer");
      },
    ],
    [
      "window graphql: a running subscription's live log",
      async () => {
        if (!desktop) return "skip";
        await typeQuery("subscription Ticks { ticker(intervalMs: 300) { symbol price seq } }", { valid: true });
        // The validation has picked the subscription by now: the action button reads Subscribe.
        // The ticks keep the live log changing: the screen settles around it, once it has
        // ten ticks.
        const live = { ignore: LIVE_LOG };
        await desktop.settledAfter(async () => {
          await desktop.click(...ACTION_BUTTON);
          // The pointer leaves the button, so that no tooltip covers the log.
          await desktop.xdo("mousemove", "--window", desktop.id, "760", "860");
        }, { what: "the running subscription", ...live });
        await waitFor(async () => (await desktop.colouredPixels(TENTH_TICK)) > 200, WAIT_MS, "ten ticks in the live log");
        await lightAndDark("subscription", live);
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
