// The response diff in the real desktop window under Xvfb: two history entries of the
// two diff peers, made first through `corvanite --serve` on the same data directory,
// compared through the palette; the Body and Field changes tabs in light and dark.

import { execFile, spawn } from "node:child_process";
import { mkdirSync, rmSync } from "node:fs";
import { promisify } from "node:util";
import { assert, corvaniteBin, launchBrowser, outputDir, startHeadless, startPythonPeer, tempDir } from "./harness.mjs";
import { DIFF_PEER } from "./response_diff.test.mjs";
import { have, meanBrightness, saturatedPixels, screenshotRoot, startXvfb, visibleWindows, waitFor } from "./window.test.mjs";

const run = promisify(execFile);

/** The palette's "Compare Two Responses", then the picker's Compare: from its first
 *  focused control (Close), five Tabs reach Compare. */
async function compareFromPalette(press, type) {
  await press("ctrl+k");
  await type("Compare Two Responses");
  await press("Return");
  await new Promise((r) => setTimeout(r, 600));
  for (let i = 0; i < 5; i += 1) await press("Tab");
  await press("Return");
}

export function windowDiffTests() {
  let dataDir;
  let configDir;
  let xvfb;
  let app;
  let env;
  /** Where the Field changes tab sits in a 1440 × 900 page. */
  let fieldsTab;
  const ready = () => have("Xvfb") && have("xdotool") && have("import") && have("convert");
  const key = (keys) => run("xdotool", ["key", "--clearmodifiers", keys], { env });
  const type = (text) => run("xdotool", ["type", "--delay", "20", text], { env });
  const shot = (name) => screenshotRoot(env, name);

  return [
    [
      "window diff: two history entries from the diff peers, and where the dialog's tabs sit",
      async () => {
        if (!ready()) return "skip";
        dataDir = tempDir("corvanite-window-diff-data-");
        const server = await startHeadless({ dataDir });
        const peers = [await startPythonPeer(DIFF_PEER, ["alpha"]), await startPythonPeer(DIFF_PEER, ["beta"])];
        const browser = await launchBrowser();
        try {
          const page = await browser.context.newPage();
          await page.setViewportSize({ width: 1440, height: 900 });
          await page.goto(server.url);
          await page.getByTestId("engine-status").filter({ hasText: "Engine: Healthy" }).waitFor({ timeout: 15000 });
          for (const peer of peers) {
            await page.getByTestId("request-url").click();
            await page.keyboard.press("Control+A");
            await page.keyboard.insertText(`http://127.0.0.1:${peer.port}/data`);
            await page.keyboard.press("Control+Enter");
            await page.getByTestId("send-button").waitFor({ timeout: 20000 });
          }
          // A fresh page holds no tab responses, as the window will not: the picker then
          // offers the same history pair. The same keys as in the window follow.
          await page.reload();
          await page.getByTestId("engine-status").filter({ hasText: "Engine: Healthy" }).waitFor({ timeout: 15000 });
          await page.mouse.click(720, 884);
          await page.keyboard.press("Control+K");
          await page.keyboard.type("Compare Two Responses");
          await page.keyboard.press("Enter");
          await page.getByTestId("compare-responses-dialog").waitFor();
          for (let i = 0; i < 5; i += 1) await page.keyboard.press("Tab");
          await page.keyboard.press("Enter");
          const tab = page.getByTestId("diff-tab-fields");
          await tab.waitFor({ timeout: 20000 });
          const box = await tab.boundingBox();
          fieldsTab = { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
        } finally {
          await browser.close();
          await server.stop();
          for (const peer of peers) peer.stop();
        }
      },
    ],
    [
      "window diff: the Body and Field changes tabs, light and dark",
      async () => {
        if (!ready() || !fieldsTab) return "skip";
        xvfb = await startXvfb();
        configDir = tempDir("corvanite-window-diff-config-");
        env = { ...process.env, DISPLAY: xvfb.display, XDG_CONFIG_HOME: configDir };
        app = spawn(corvaniteBin, ["--data-dir", dataDir], { env, stdio: ["ignore", "ignore", "ignore"] });
        const [id] = await waitFor(async () => {
          const found = await visibleWindows(env);
          return found.length ? found : null;
        }, 15000, "the main window");
        mkdirSync(outputDir, { recursive: true });
        // A click on the status bar's empty middle gives the page the keyboard.
        await run("xdotool", ["mousemove", "--window", id, "720", "884", "click", "1"], { env });
        await new Promise((r) => setTimeout(r, 1500));
        await compareFromPalette(key, type);
        await new Promise((r) => setTimeout(r, 2500));
        const files = { bodyLight: await shot("window-diff-body-light.png") };
        await key("ctrl+shift+t");
        files.bodyDark = await shot("window-diff-body-dark.png");
        await run("xdotool", ["mousemove", "--window", id, String(fieldsTab.x), String(fieldsTab.y), "click", "1"], { env });
        files.fieldsDark = await shot("window-diff-fields-dark.png");
        await key("ctrl+shift+t");
        files.fieldsLight = await shot("window-diff-fields-light.png");
        for (const [name, file] of Object.entries(files)) {
          const coloured = await saturatedPixels(file, env);
          assert(coloured > 2000, `${name}: coloured pixels ${coloured}`);
        }
        assert((await meanBrightness(files.bodyLight)) > (await meanBrightness(files.bodyDark)) + 0.2, "the dark body diff is darker");
        assert((await meanBrightness(files.fieldsLight)) > (await meanBrightness(files.fieldsDark)) + 0.2, "the dark field list is darker");
      },
    ],
    [
      "window diff: stop",
      async () => {
        if (app && app.exitCode === null) {
          const exited = new Promise((r) => app.once("exit", r));
          app.kill("SIGTERM");
          await Promise.race([exited, new Promise((r) => setTimeout(r, 5000))]);
        }
        xvfb?.process.kill("SIGTERM");
        for (const dir of [dataDir, configDir]) if (dir) rmSync(dir, { recursive: true, force: true });
        if (!ready()) return "skip";
      },
    ],
  ];
}
