// The chain dialog in the real desktop window under Xvfb, light and dark: a saved
// "Profile" whose bearer token chains `$.token` from a saved "Login" that has a recorded
// response. Both are made, and Login sent once, through `corvanite --serve` on the same
// data directory; the window then opens the dialog from the token's pill and tests the path.

import { execFile, spawn } from "node:child_process";
import http from "node:http";
import { mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { assert, assertEqual, callInPage, corvaniteBin, launchBrowser, outputDir, startHeadless, tempDir } from "./harness.mjs";
import { have, meanBrightness, screenshotRoot, startXvfb, visibleWindows, waitFor } from "./window.test.mjs";

const run = promisify(execFile);

export function windowChainingTests() {
  let dataDir;
  let configDir;
  let work;
  let xvfb;
  let app;
  let env;
  let windowId;
  const ready = () => have("Xvfb") && have("xdotool") && have("import") && have("convert");
  const key = (keys) => run("xdotool", ["key", "--clearmodifiers", "--delay", "150", ...keys.split(" ")], { env });
  const click = (x, y) => run("xdotool", ["mousemove", "--window", windowId, String(x), String(y), "click", "1"], { env });
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));

  return [
    [
      "window chaining: Login with a recorded response and Profile chaining its token, made through the engine",
      async () => {
        if (!ready()) return "skip";
        dataDir = tempDir("corvanite-window-chain-data-");
        work = tempDir("corvanite-window-chain-work-");
        const fixture = http.createServer((req, res) => {
          res.setHeader("Content-Type", "application/json");
          res.end(JSON.stringify({ token: "abc", "user-name": "x", items: [1], profile: { id: 7, roles: ["admin", "dev"] } }));
        });
        await new Promise((r) => fixture.listen(0, "127.0.0.1", r));
        const server = await startHeadless({ dataDir });
        const browser = await launchBrowser();
        try {
          const page = await browser.context.newPage();
          await page.goto(server.url);
          await page.getByTestId("engine-status").filter({ hasText: "Engine: Healthy" }).waitFor({ timeout: 15000 });
          const call = async (cmd, args) => {
            const reply = await callInPage(page, cmd, args);
            assertEqual(reply.status, "ok", `${cmd}: ${JSON.stringify(reply.error ?? reply.thrown)}`);
            return reply.data;
          };
          const made = await call("create_collection", { name: "Chain Demo", directoryPath: join(work, "chain-demo"), format: "yaml" });
          const template = (await call("list_collections", {})).find((c) => c.id !== made.id).requests[0];
          const tabOf = (name, url, auth) => ({ ...template, id: "", name, method: "GET", url, params: [], headers: [], collection_id: made.id, auth });
          await call("save_collection_request", {
            collectionId: made.id,
            requestId: null,
            tab: tabOf("Login", `http://127.0.0.1:${fixture.address().port}/login`, template.auth),
            folderPath: null,
          });
          const login = (await call("list_collections", {})).find((c) => c.id === made.id).requests.find((r) => r.name === "Login");
          const token = `{{$chain("${login.id}", "body", "$.token", "if_missing_or_expired", 300)}}`;
          await call("save_collection_request", {
            collectionId: made.id,
            requestId: null,
            tab: tabOf("Profile", `http://127.0.0.1:${server.testServerPort}/__debug/fast-ok`, { ...template.auth, type: "bearer", bearer: { token, prefix: "Bearer" } }),
            folderPath: null,
          });
          await call("execute_http_request", { tab: { ...login, dirty: false }, onEvent: "__CHANNEL__:9998", onStream: "__CHANNEL__:9999" });
          const stored = await call("get_chain_source", { requestId: login.id });
          assert(stored && stored.status_code === 200, `Login's recorded response: ${JSON.stringify(stored)}`);
        } finally {
          await browser.close();
          await server.stop();
          fixture.close();
        }
      },
    ],
    [
      "window chaining: the dialog with the tree and a Test result, light and dark",
      async () => {
        if (!ready() || !dataDir) return "skip";
        xvfb = await startXvfb();
        configDir = tempDir("corvanite-window-chain-config-");
        env = { ...process.env, DISPLAY: xvfb.display, XDG_CONFIG_HOME: configDir };
        app = spawn(corvaniteBin, ["--data-dir", dataDir], { env, stdio: ["ignore", "ignore", "ignore"] });
        [windowId] = await waitFor(async () => {
          const found = await visibleWindows(env);
          return found.length ? found : null;
        }, 15000, "the main window");
        mkdirSync(outputDir, { recursive: true });
        await pause(1500);
        // Coordinates of the 1600x1000 window: the "Profile" row of "Chain Demo", the Auth
        // section, the token's pill, then the dialog's Test button.
        await click(200, 209);
        await pause(800);
        await click(450, 154);
        await pause(500);
        await click(POSITIONS.pill[0], POSITIONS.pill[1]);
        await pause(800);
        await click(POSITIONS.test[0], POSITIONS.test[1]);
        const light = await screenshotRoot(env, "window-chain-dialog-light.png");
        await key("ctrl+shift+t");
        const dark = await screenshotRoot(env, "window-chain-dialog-dark.png");
        assert((await meanBrightness(light)) > (await meanBrightness(dark)) + 0.2, "the dark dialog is darker");
      },
    ],
    [
      "window chaining: stop",
      async () => {
        if (app && app.exitCode === null) {
          const exited = new Promise((r) => app.once("exit", r));
          app.kill("SIGTERM");
          await Promise.race([exited, new Promise((r) => setTimeout(r, 5000))]);
        }
        xvfb?.process.kill("SIGTERM");
        for (const dir of [dataDir, configDir, work]) if (dir) rmSync(dir, { recursive: true, force: true });
        if (!ready()) return "skip";
      },
    ],
  ];
}

/** Where the pill and the Test button sit in the 1600x1000 window. */
const POSITIONS = { pill: [560, 232], test: [1270, 780] };

/** Only these checks: `node tests/e2e/window_chaining.test.mjs`. */
if (import.meta.url === `file://${process.argv[1]}`) {
  const { runTests } = await import("./harness.mjs");
  process.exit((await runTests(windowChainingTests())) ? 1 : 0);
}
