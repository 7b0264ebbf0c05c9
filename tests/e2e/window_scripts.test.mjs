// The Test Results and Console sub-tabs in the real desktop window under Xvfb, light and
// dark: a saved request to a loopback peer whose pre-request script sets an environment
// variable and whose test script passes, fails and skips tests, logs at every level and
// then throws. The collection and the active environment are made first through
// `corvanite --serve` on the same data directory, where the same clicks also tell where
// the window's controls sit; the peer answers both.

import { rmSync } from "node:fs";
import { join } from "node:path";
import { assert, tempDir, WAIT_MS, waitForEngine, withEnginePage } from "./harness.mjs";
import { startBodyEchoPeer } from "./peers.mjs";
import { have, historyEntries, meanBrightness, openDesktopWindow, saturatedPixels, waitFor } from "./window.test.mjs";

const TEST_SCRIPT = [
  'pm.test("Status code is 200", () => pm.response.to.have.status(200));',
  'pm.test("Body is JSON with an id", () => pm.expect(pm.response.json()).to.have.property("id"));',
  'pm.test.skip("Slow search (skipped)");',
  'pm.test("Responds quickly", () => pm.expect(pm.response.responseTime).to.be.below(5000));',
  'console.log("status", pm.response.code);',
  'console.info("checked", pm.response.headers.count(), "headers");',
  'console.warn("token expires soon");',
  'console.error("no id in the body");',
  'console.debug("first line\\nsecond line");',
  "notDefined();",
].join("\n");

export function windowScriptTests() {
  let dataDir;
  let work;
  let win;
  let peer;
  /** Centres of the controls in a 1440 × 900 page: the request row, Send, the sub-tabs, the toggle. */
  let at;
  const ready = () => have("Xvfb") && have("xdotool") && have("import") && have("convert");
  const centre = async (locator) => {
    const box = await locator.boundingBox();
    return { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
  };

  return [
    [
      "window scripts: a saved request with a test script and an active environment, and where the controls sit",
      async () => {
        if (!ready()) return "skip";
        dataDir = tempDir("corvanite-window-scripts-data-");
        work = tempDir("corvanite-window-scripts-work-");
        peer = await startBodyEchoPeer();
        await withEnginePage(dataDir, async ({ call, page }) => {
          await page.setViewportSize({ width: 1440, height: 900 });
          await call("upsert_environment", {
            envId: null,
            name: "Script checks",
            isActive: true,
            variables: [{ id: "v1", key: "last_status", value: "", storage_value: "", is_secret: false, enabled: true, description: "" }],
            color: "#0d9488",
          });
          const made = await call("create_collection", { name: "Script Checks", directoryPath: join(work, "script-checks"), format: "yaml" });
          const list = await call("list_collections", {});
          const template = list.find((c) => c.id !== made.id).requests[0];
          const tab = {
            ...template,
            id: "",
            name: "Checked echo",
            method: "GET",
            url: `http://127.0.0.1:${peer.port}/received`,
            params: [],
            collection_id: made.id,
            // A new value on every send, so that the window's send changes it too.
            pre_request_script: 'pm.environment.set("sent_at", String(Date.now()));',
            test_script: TEST_SCRIPT,
          };
          await call("save_collection_request", { collectionId: made.id, requestId: null, tab, folderPath: null });
          await page.reload();
          await waitForEngine(page);
          const row = page.getByTestId("tree-row").filter({ hasText: "Checked echo" });
          const found = { row: await centre(row) };
          await row.click();
          found.send = await centre(page.getByTestId("send-button"));
          await page.getByTestId("send-button").click();
          await page.getByTestId("tests-pill").waitFor();
          found.pill = await centre(page.getByTestId("tests-pill"));
          found.tests = await centre(page.getByTestId("response-tab-tests"));
          found.console = await centre(page.getByTestId("response-tab-console"));
          await page.getByTestId("response-tab-tests").click();
          found.variables = await centre(page.getByTestId("script-variables-toggle"));
          at = found;
        });
      },
    ],
    [
      "window scripts: Test Results with a phase error and the variables open, and the Console, light and dark",
      async () => {
        if (!ready() || !at) return "skip";
        win = await openDesktopWindow(dataDir, "window-scripts");
        await win.settledAfter(() => win.click(at.row.x, at.row.y), { what: "the request's tab" });
        // The send is recorded in the history before its test script runs (in the script
        // host the pre-request script has started) and the response is drawn.
        const entries = await historyEntries(dataDir);
        const from = await win.capture();
        await win.click(at.send.x, at.send.y);
        await waitFor(async () => (await historyEntries(dataDir)) > entries, WAIT_MS, "the send's history entry");
        await win.settled({ what: "the response and its test results", from });
        // The tests pill selects Test Results.
        const files = {
          testsLight: await win.shotAfter("window-scripts-tests-light.png", async () => {
            await win.click(at.pill.x, at.pill.y);
            await win.click(at.variables.x, at.variables.y);
          }),
        };
        files.testsDark = await win.darkShot("window-scripts-tests-dark.png", files.testsLight);
        files.consoleDark = await win.shotAfter("window-scripts-console-dark.png", () => win.click(at.console.x, at.console.y));
        files.consoleLight = await win.lightShot("window-scripts-console-light.png", files.consoleDark);
        for (const [name, file] of Object.entries(files)) {
          const coloured = await saturatedPixels(file);
          assert(coloured > 2000, `${name}: coloured pixels ${coloured}`);
        }
        assert((await meanBrightness(files.testsLight)) > (await meanBrightness(files.testsDark)) + 0.2, "the dark test list is darker");
        assert((await meanBrightness(files.consoleLight)) > (await meanBrightness(files.consoleDark)) + 0.2, "the dark console is darker");
      },
    ],
    [
      "window scripts: stop",
      async () => {
        await win?.close();
        peer?.stop();
        for (const dir of [dataDir, work]) if (dir) rmSync(dir, { recursive: true, force: true });
        if (!ready()) return "skip";
      },
    ],
  ];
}
