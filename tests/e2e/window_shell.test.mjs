// The shell in the real desktop window under Xvfb, whose key handling is WebKitGTK's and
// not Chromium's: Ctrl+Enter in the GraphQL query editor and in the URL field sends their
// text as typed, and the window at its least size (1024 × 640) with screenshots. A saved
// GraphQL request on a recording peer is made first through `corvanite --serve`.

import { execFile } from "node:child_process";
import { readdirSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { assert, assertEqual, pollUntil, tempDir, WAIT_MS, withEnginePage } from "./harness.mjs";
import { startRecordingPeer } from "./peers.mjs";
import { SMALLEST_WINDOW } from "./shell.test.mjs";
import { have, openDesktopWindow, waitFor } from "./window.test.mjs";

const run = promisify(execFile);
const GRAPHQL_REQUEST = "Recorded GraphQL";

/** The centre of an element's box in the page, rounded: where xdotool clicks it. A
 *  one-line field's text runs past its frame (the placeholder's width), so the frame counts. */
async function centreOf(locator) {
  const frame = locator.locator("xpath=ancestor::div[contains(@class, 'templated-input')]");
  const box = await ((await frame.count()) ? frame : locator).boundingBox();
  return [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)];
}

/** The text of the saved request file under `dirs` whose URL contains `part`, or null
 *  while there is none. */
function savedRequestText(dirs, part) {
  for (const dir of dirs) {
    for (const file of readdirSync(dir, { recursive: true })) {
      if (!String(file).endsWith(".yaml")) continue;
      const text = readFileSync(join(dir, String(file)), "utf8");
      if (/^url:.*$/m.exec(text)?.[0].includes(part)) return text;
    }
  }
  return null;
}

/** A top-level value of a saved request's YAML (`url: ...`) or a value of its parameter
 *  `key` (`value: ...` after `key: <key>`), its quotes taken off. */
function yamlValue(text, pattern) {
  return pattern.exec(text)?.[1].replace(/^(["'])(.*)\1$/, "$2");
}

export function windowShellTests() {
  let dataDir;
  let work;
  let desktop;
  let peer;
  /** Places in the 1440 × 900 window, measured in Chromium on the same data directory. */
  let places;
  const ready = () => have("Xvfb") && have("xdotool") && have("import") && have("xprop") && have("xwininfo");

  /** Clicks a field, replaces its text by typing and presses Ctrl+Enter, until the peer has
   *  had a request that `carries` accepts: keys typed before the page has drawn the field go
   *  nowhere, and a click never overtakes keys that wait for the page, as a later one may.
   *  Each attempt waits longer than the one before, so that on a busy machine a send still
   *  on its way is not typed over. */
  const typeAndSend = async (place, text, carries, caretKeys = "") => {
    const first = peer.received.length;
    for (let attempt = 0; attempt < 5; attempt++) {
      await desktop.click(...place);
      await desktop.keys("ctrl+a BackSpace");
      await desktop.xdo("type", "--delay", "20", text);
      if (caretKeys) await desktop.keys(caretKeys);
      await desktop.keys("ctrl+Return");
      if (await pollUntil(() => peer.received.slice(first).some(carries), { timeout: 3000 * (attempt + 1) })) return;
    }
    const paths = peer.received.slice(first).map((r) => r.path);
    throw new Error(`no request carried ${text}; the peer had ${paths.length ? paths.join(", ") : "none"}`);
  };
  /** Presses Ctrl+Enter until the peer has had `count` more requests: a press while the
   *  previous send still runs sends nothing, so a step may take a second press. */
  const pressToSend = async (count) => {
    const first = peer.received.length;
    for (let n = 1; n <= count; n++) {
      let reached = false;
      for (let attempt = 0; attempt < 5 && !reached; attempt++) {
        await desktop.keys("ctrl+Return");
        reached = await pollUntil(() => peer.received.length >= first + n, { timeout: 3000 });
      }
      assert(reached, `send ${n} reached the peer`);
    }
  };

  return [
    [
      "window shell: a saved GraphQL request on a recording peer, and where the fields sit",
      async () => {
        if (!ready()) return "skip";
        dataDir = tempDir("corvanite-window-shell-data-");
        work = tempDir("corvanite-window-shell-work-");
        peer = await startRecordingPeer();
        places = await withEnginePage(dataDir, async ({ call, page }) => {
          const made = await call("create_collection", { name: "Shell Checks", directoryPath: join(work, "shell-checks"), format: "yaml" });
          const list = await call("list_collections", {});
          const template = list.find((c) => c.id !== made.id).requests[0];
          const tab = {
            ...template,
            id: "",
            name: GRAPHQL_REQUEST,
            method: "POST",
            protocol: "graphql",
            body_mode: "graphql",
            body: "query {\n  __typename\n}\n",
            graphql_variables: "{}",
            url: `http://127.0.0.1:${peer.port}/graphql`,
            params: [],
            collection_id: made.id,
          };
          await call("save_collection_request", { collectionId: made.id, requestId: null, tab, folderPath: null });
          await page.reload();
          await page.getByTestId("tree-row-name").filter({ hasText: GRAPHQL_REQUEST }).waitFor();
          await page.setViewportSize({ width: 1440, height: 900 });
          const url = await centreOf(page.getByTestId("request-url"));
          const startTab = await centreOf(page.getByTestId("request-tab").first());
          const saved = await centreOf(page.getByTestId("tree-row-name").filter({ hasText: GRAPHQL_REQUEST }));
          await page.getByTestId("tree-row-name").filter({ hasText: GRAPHQL_REQUEST }).click();
          return { url, startTab, saved, query: await centreOf(page.getByRole("textbox", { name: "GraphQL query" })) };
        });
      },
    ],
    [
      "window shell: Ctrl+Enter in the GraphQL query editor sends the query as typed",
      async () => {
        if (!places) return "skip";
        desktop = await openDesktopWindow(dataDir, "window-shell");
        await desktop.click(...places.saved);
        const query = "{ recorded }";
        // The editor closes the brace as it is typed and steps over the typed closing one.
        await typeAndSend(places.query, query, (r) => r.body.includes("recorded"));
        const first = peer.received.findIndex((r) => r.body.includes("recorded"));
        await pressToSend(2);
        assertEqual(
          [...new Set(peer.received.slice(first).map((r) => `${r.path} ${JSON.parse(r.body).query}`))],
          [`/graphql ${query}`],
          "what the peer received",
        );
      },
    ],
    [
      "window shell: Ctrl+Enter in the URL field sends the URL as typed, press after press",
      async () => {
        if (!desktop) return "skip";
        await desktop.click(...places.startTab);
        const path = "/typed/in-window?q=1";
        // The caret goes inside the URL: a blank inserted there would be sent as %20, one
        // added at the end would show in the saved parameters.
        const caretKeys = Array(4).fill("Left").join(" ");
        await typeAndSend(places.url, `http://127.0.0.1:${peer.port}${path}`, (r) => r.path.startsWith("/typed/"), caretKeys);
        const first = peer.received.findIndex((r) => r.path.startsWith("/typed/"));
        await pressToSend(2);
        assertEqual([...new Set(peer.received.slice(first).map((r) => r.path))], [path], "paths the peer received");
        // The engine trims a URL's ends before it sends it, so the saved request shows what
        // the field held (its parameters are read from it as typed). Ctrl+S opens the save
        // dialog, whose Enter saves to the pre-selected collection.
        await desktop.keys("ctrl+s");
        let saved = null;
        for (let attempt = 0; attempt < 5 && saved === null; attempt++) {
          await desktop.keys("Return");
          if (await pollUntil(() => savedRequestText([dataDir, work], "/typed/"), { timeout: 3000 })) saved = savedRequestText([dataDir, work], "/typed/");
        }
        assert(saved, "the request was saved");
        assertEqual(yamlValue(saved, /^url: (.*)$/m), `http://127.0.0.1:${peer.port}${path}`, "the saved request's URL");
        assertEqual(yamlValue(saved, /^- id: .*\n  key: q\n  value: (.*)$/m), "1", "the saved value of the parameter q");
      },
    ],
    [
      "window shell: the window at its least size, 1024 × 640",
      async () => {
        if (!desktop) return "skip";
        const { stdout: hints } = await run("xprop", ["-id", desktop.id, "WM_NORMAL_HINTS"], { env: desktop.env });
        assert(
          hints.includes(`minimum size: ${SMALLEST_WINDOW.width} by ${SMALLEST_WINDOW.height}`),
          `the window's size hints:\n${hints}`,
        );
        await desktop.xdo("windowsize", desktop.id, String(SMALLEST_WINDOW.width), String(SMALLEST_WINDOW.height));
        await waitFor(async () => {
          const { stdout } = await run("xwininfo", ["-id", desktop.id], { env: desktop.env });
          return stdout.includes(`Width: ${SMALLEST_WINDOW.width}`) && stdout.includes(`Height: ${SMALLEST_WINDOW.height}`);
        }, WAIT_MS, "the window at 1024 × 640");
        // The HTTP tab with its response, then (once it is closed) the GraphQL tab.
        await desktop.shot("window-shell-1024x640-http.png");
        await desktop.keys("ctrl+w");
        await desktop.shot("window-shell-1024x640-graphql.png");
      },
    ],
    [
      "window shell: stop",
      async () => {
        await desktop?.close();
        peer?.stop();
        for (const dir of [dataDir, work]) if (dir) rmSync(dir, { recursive: true, force: true });
        if (!ready()) return "skip";
      },
    ],
  ];
}
