// The collections tree in the real desktop window under Xvfb, light and dark: nested
// folders expanded from the keyboard and a row's menu open with its "Move to" submenu.
// The collection is made first through `corvanite --serve` on the same data directory.

import { execFile, spawn } from "node:child_process";
import { mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { assert, assertEqual, callInPage, corvaniteBin, launchBrowser, outputDir, startHeadless, tempDir } from "./harness.mjs";
import { have, meanBrightness, screenshotRoot, startXvfb, visibleWindows, waitFor } from "./window.test.mjs";

const run = promisify(execFile);

export function windowCollectionTests() {
  let dataDir;
  let configDir;
  let work;
  let xvfb;
  let app;
  let env;
  const ready = () => have("Xvfb") && have("xdotool") && have("import") && have("convert");
  const key = (keys) => run("xdotool", ["key", "--clearmodifiers", "--delay", "150", ...keys.split(" ")], { env });
  const shot = (name) => screenshotRoot(env, name);

  return [
    [
      "window collections: a collection with nested folders made through the engine",
      async () => {
        if (!ready()) return "skip";
        dataDir = tempDir("corvanite-window-collections-data-");
        work = tempDir("corvanite-window-collections-work-");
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
          const made = await call("create_collection", { name: "Payment API", directoryPath: join(work, "payment-api"), format: "yaml" });
          // Folders are named by their directories, which the engine picks.
          let list = [];
          const pathOf = (name) => list.find((c) => c.id === made.id).folders.find((f) => f.name === name)?.relative_path ?? null;
          for (const [parent, name] of [[null, "Auth Tests"], ["Auth Tests", "Tokens"], [null, "Users"]]) {
            list = await call("create_folder", { collectionId: made.id, parentPath: parent && pathOf(parent), name });
          }
          const template = list.find((c) => c.id !== made.id).requests[0];
          const base = `http://127.0.0.1:${server.testServerPort}`;
          for (const [name, method, path, folderPath] of [
            ["Login", "POST", "/auth/login", "Auth Tests"],
            ["Refresh token with a rather long name", "PUT", "/auth/refresh", "Tokens"],
            ["Revoke", "DELETE", "/auth/revoke", "Tokens"],
            ["List users", "GET", "/users", "Users"],
            ["Update user", "PATCH", "/users/1", "Users"],
            ["Health", "OPTIONS", "/health", null],
          ]) {
            const tab = { ...template, id: "", name, method, url: `${base}${path}`, params: [], collection_id: made.id, network_inherit: name !== "Login" };
            await call("save_collection_request", { collectionId: made.id, requestId: null, tab, folderPath: folderPath && pathOf(folderPath) });
          }
        } finally {
          await browser.close();
          await server.stop();
        }
      },
    ],
    [
      "window collections: nested folders and an open menu, light and dark",
      async () => {
        if (!ready() || !dataDir) return "skip";
        xvfb = await startXvfb();
        configDir = tempDir("corvanite-window-collections-config-");
        env = { ...process.env, DISPLAY: xvfb.display, XDG_CONFIG_HOME: configDir };
        app = spawn(corvaniteBin, ["--data-dir", dataDir], { env, stdio: ["ignore", "ignore", "ignore"] });
        const [id] = await waitFor(async () => {
          const found = await visibleWindows(env);
          return found.length ? found : null;
        }, 15000, "the main window");
        mkdirSync(outputDir, { recursive: true });
        await new Promise((r) => setTimeout(r, 1500));
        // A click on the first row of the tree (the seeded collection) gives it the
        // keyboard and folds it; Space opens it again.
        await run("xdotool", ["mousemove", "--window", id, "150", "97", "click", "1"], { env });
        await key("space");
        // Down past "Get Echo Payload" and "Payment API" to its "Auth Tests" folder: open
        // it and its "Tokens".
        await key("Down Down Down Right Down Right");
        const tree = await shot("window-collections-tree-light.png");
        // Back up to "Auth Tests" and open its menu, then the "Move to" submenu.
        await key("Up Tab Tab Return");
        await new Promise((r) => setTimeout(r, 400));
        await key("End Up Right");
        const files = { light: await shot("window-collections-light.png") };
        await key("Escape Escape");
        await key("ctrl+shift+t");
        // Focus went back to the menu button.
        await key("Return");
        await new Promise((r) => setTimeout(r, 400));
        await key("End Up Right");
        files.dark = await shot("window-collections-dark.png");
        await key("Escape Escape ctrl+shift+t");
        assert((await meanBrightness(tree)) > 0.5, "the light tree is light");
        assert((await meanBrightness(files.light)) > (await meanBrightness(files.dark)) + 0.2, "the dark tree is darker");
      },
    ],
    [
      "window collections: stop",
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
