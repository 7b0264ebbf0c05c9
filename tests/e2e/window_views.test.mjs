// The environment editor and the history list in the real desktop window under Xvfb,
// in the light and the dark theme. The data (an environment with a secret, a plain
// variable and a colour; one more history entry) is made first through `corvanite
// --serve` on the same data directory and keyring.

import { execFile, spawn } from "node:child_process";
import { mkdirSync, rmSync } from "node:fs";
import { promisify } from "node:util";
import { assert, assertEqual, callInPage, corvaniteBin, haveTestKeyring, launchBrowser, outputDir, startHeadless, tempDir } from "./harness.mjs";
import { have, meanBrightness, screenshotRoot, startXvfb, visibleWindows, waitFor } from "./window.test.mjs";

const run = promisify(execFile);

/** Pixels of a screenshot in a clearly saturated colour. */
async function saturatedPixels(file) {
  const { stdout } = await run("convert", [file, "-format", "%c", "histogram:info:-"], { maxBuffer: 64 << 20 });
  let count = 0;
  for (const match of stdout.matchAll(/^\s*(\d+): \(\s*(\d+),\s*(\d+),\s*(\d+)/gm)) {
    const [, n, r, g, b] = match.map(Number);
    if (Math.max(r, g, b) - Math.min(r, g, b) > 60) count += n;
  }
  return count;
}

export function windowViewTests() {
  let dataDir;
  let configDir;
  let xvfb;
  let app;
  let env;
  const ready = () => have("Xvfb") && have("xdotool") && have("import") && have("convert") && haveTestKeyring();
  const key = (keys) => run("xdotool", ["key", "--clearmodifiers", keys], { env });
  const shot = (name) => screenshotRoot(env, name);

  return [
    [
      "window views: an environment and a history entry made through the engine",
      async () => {
        if (!ready()) return "skip";
        dataDir = tempDir("corvanite-window-views-data-");
        const server = await startHeadless({ dataDir });
        const browser = await launchBrowser();
        try {
          const page = await browser.context.newPage();
          await page.goto(server.url);
          await page.getByTestId("engine-status").filter({ hasText: "Engine: Healthy" }).waitFor({ timeout: 15000 });
          const variables = [
            { id: "var-1", key: "API_TOKEN", value: "tok_window_check", storage_value: "", is_secret: true, enabled: true, description: "Bearer token for the API" },
            { id: "var-2", key: "baseUrl", value: `http://127.0.0.1:${server.testServerPort}`, storage_value: "", is_secret: false, enabled: true, description: "The built-in test server" },
          ];
          const saved = await callInPage(page, "upsert_environment", { envId: null, name: "Staging EU", isActive: true, variables, color: "#7c3aed" });
          assertEqual(saved.status, "ok", `upsert_environment: ${JSON.stringify(saved.error)}`);
          await page.getByTestId("request-url").click();
          await page.keyboard.insertText("{{baseUrl}}/__debug/fast-ok");
          await page.keyboard.press("Control+Enter");
          await page.getByTestId("status-pill").filter({ hasText: "200" }).waitFor({ timeout: 20000 });
        } finally {
          await browser.close();
          await server.stop();
        }
      },
    ],
    [
      "window views: the environment editor and the history list, light and dark",
      async () => {
        if (!ready() || !dataDir) return "skip";
        xvfb = await startXvfb();
        configDir = tempDir("corvanite-window-views-config-");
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
        await key("alt+3");
        const files = { environmentLight: await shot("window-environment-light.png") };
        await key("ctrl+shift+t");
        files.environmentDark = await shot("window-environment-dark.png");
        await key("alt+2");
        files.historyDark = await shot("window-history-dark.png");
        await key("ctrl+shift+t");
        files.historyLight = await shot("window-history-light.png");
        for (const [name, file] of Object.entries(files)) {
          const coloured = await saturatedPixels(file);
          assert(coloured > 500, `${name}: coloured pixels ${coloured}`);
        }
        assert((await meanBrightness(files.environmentLight)) > (await meanBrightness(files.environmentDark)) + 0.2, "the dark editor is darker");
        assert((await meanBrightness(files.historyLight)) > (await meanBrightness(files.historyDark)) + 0.2, "the dark history is darker");
      },
    ],
    [
      "window views: stop",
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
