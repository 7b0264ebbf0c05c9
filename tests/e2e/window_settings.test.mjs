// The network settings form in the real desktop window under Xvfb, in the light and the
// dark theme. The global settings it shows (a DNS override, a name server, a PKCS#12
// client certificate, an HTTP proxy) are saved first through `corvanite --serve` on the
// same data directory.

import { execFile, spawn } from "node:child_process";
import { mkdirSync, rmSync } from "node:fs";
import { promisify } from "node:util";
import { assert, assertEqual, callInPage, corvaniteBin, launchBrowser, outputDir, startHeadless, tempDir } from "./harness.mjs";
import { have, meanBrightness, screenshotRoot, startXvfb, visibleWindows, waitFor } from "./window.test.mjs";

const run = promisify(execFile);

export function windowSettingsTests() {
  let dataDir;
  let configDir;
  let xvfb;
  let app;
  let env;
  const ready = () => have("Xvfb") && have("xdotool") && have("import") && have("convert");
  const xdo = (...args) => run("xdotool", args, { env });
  const shot = (name) => screenshotRoot(env, name);

  return [
    [
      "window settings: global network settings saved through the engine",
      async () => {
        if (!ready()) return "skip";
        dataDir = tempDir("corvanite-window-settings-data-");
        const server = await startHeadless({ dataDir });
        const browser = await launchBrowser();
        try {
          const page = await browser.context.newPage();
          await page.goto(server.url);
          await page.getByTestId("engine-status").filter({ hasText: "Engine: Healthy" }).waitFor({ timeout: 15000 });
          const current = (await callInPage(page, "get_global_network_settings", {})).data;
          const network = {
            ...current,
            resolve_overrides: [{ id: "dns-1", host: "api.staging.test", port: 443, ip: "10.20.0.5", enabled: true }],
            dns_servers: ["1.1.1.1", "10.0.0.53"],
            client_cert_path: "/home/dev/certs/client.pfx",
            proxy_mode: "http",
            proxy_url: "http://127.0.0.1:8888",
            timeout_ms: 15000,
          };
          const saved = await callInPage(page, "set_global_network_settings", { network });
          assertEqual(saved.status, "ok", `set_global_network_settings: ${JSON.stringify(saved.error)}`);
        } finally {
          await browser.close();
          await server.stop();
        }
      },
    ],
    [
      "window settings: the network form in the window, light and dark",
      async () => {
        if (!ready() || !dataDir) return "skip";
        xvfb = await startXvfb();
        configDir = tempDir("corvanite-window-settings-config-");
        env = { ...process.env, DISPLAY: xvfb.display, XDG_CONFIG_HOME: configDir };
        app = spawn(corvaniteBin, ["--data-dir", dataDir], { env, stdio: ["ignore", "ignore", "ignore"] });
        const [id] = await waitFor(async () => {
          const found = await visibleWindows(env);
          return found.length ? found : null;
        }, 15000, "the main window");
        mkdirSync(outputDir, { recursive: true });
        // A click on the status bar's empty middle gives the page the keyboard.
        await xdo("mousemove", "--window", id, "720", "884", "click", "1");
        await new Promise((r) => setTimeout(r, 1500));
        await xdo("key", "--clearmodifiers", "ctrl+k");
        await new Promise((r) => setTimeout(r, 500));
        await xdo("type", "--delay", "40", "Global Network Settings");
        await xdo("key", "Return");
        const light = await shot("window-network-settings-light.png");
        await xdo("key", "--clearmodifiers", "ctrl+shift+t");
        const dark = await shot("window-network-settings-dark.png");
        assert((await meanBrightness(light)) > (await meanBrightness(dark)) + 0.2, "the dark form is darker");
      },
    ],
    [
      "window settings: stop",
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
