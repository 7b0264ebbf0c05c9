// The environment editor and the history list in the real desktop window under Xvfb,
// in the light and the dark theme. The data (an environment with a secret, a plain
// variable and a colour; one more history entry) is made first through `corvanite
// --serve` on the same data directory and keyring.

import { rmSync } from "node:fs";
import { assert, haveTestKeyring, tempDir, withEnginePage } from "./harness.mjs";
import { have, meanBrightness, openDesktopWindow, saturatedPixels } from "./window.test.mjs";

export function windowViewTests() {
  let dataDir;
  let desktop;
  const ready = () => have("Xvfb") && have("xdotool") && have("import") && have("convert") && haveTestKeyring();

  return [
    [
      "window views: an environment and a history entry made through the engine",
      async () => {
        if (!ready()) return "skip";
        dataDir = tempDir("corvanite-window-views-data-");
        await withEnginePage(dataDir, async ({ call, page, server }) => {
          const variables = [
            { id: "var-1", key: "API_TOKEN", value: "tok_window_check", storage_value: "", is_secret: true, enabled: true, description: "Bearer token for the API" },
            { id: "var-2", key: "baseUrl", value: `http://127.0.0.1:${server.testServerPort}`, storage_value: "", is_secret: false, enabled: true, description: "The built-in test server" },
          ];
          await call("upsert_environment", { envId: null, name: "Staging EU", isActive: true, variables, color: "#7c3aed" });
          await page.getByTestId("request-url").click();
          await page.keyboard.insertText("{{baseUrl}}/__debug/fast-ok");
          await page.keyboard.press("Control+Enter");
          await page.getByTestId("status-pill").filter({ hasText: "200" }).waitFor();
        });
      },
    ],
    [
      "window views: the environment editor and the history list, light and dark",
      async () => {
        if (!ready() || !dataDir) return "skip";
        desktop = await openDesktopWindow(dataDir, "window-views");
        const { keys: key, shotAfter } = desktop;
        // A click on the status bar's empty middle gives the page the keyboard.
        await desktop.click(720, 884);
        const files = { environmentLight: await shotAfter("window-environment-light.png", () => key("alt+3")) };
        files.environmentDark = await shotAfter("window-environment-dark.png", () => key("ctrl+shift+t"));
        files.historyDark = await shotAfter("window-history-dark.png", () => key("alt+2"));
        files.historyLight = await shotAfter("window-history-light.png", () => key("ctrl+shift+t"));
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
        await desktop?.close();
        if (dataDir) rmSync(dataDir, { recursive: true, force: true });
        if (!ready()) return "skip";
      },
    ],
  ];
}
