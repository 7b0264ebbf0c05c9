// The Mock Servers section in the real desktop window under Xvfb, light and dark: the
// create page of an empty section, then a running server's page. The server is made
// through `corvanite --serve` on the same data directory between the two windows; curl
// gives it a few calls.

import { execFileSync } from "node:child_process";
import { rmSync } from "node:fs";
import { assert, tempDir, withEnginePage } from "./harness.mjs";
import { have, meanBrightness, openDesktopWindow } from "./window.test.mjs";

export function mockWindowTests() {
  let dataDir;
  let desktop;
  let baseUrl;
  const ready = () => have("Xvfb") && have("xdotool") && have("import") && have("convert");
  const lightAndDark = async (name, action) => {
    const light = await desktop.shotAfter(`window-mock-${name}-light.png`, action);
    const dark = await desktop.shotAfter(`window-mock-${name}-dark.png`, () => desktop.keys("ctrl+shift+t"));
    await desktop.settledAfter(() => desktop.keys("ctrl+shift+t"), { what: `the light ${name} again` });
    assert((await meanBrightness(light)) > (await meanBrightness(dark)) + 0.2, `the dark ${name} is darker`);
  };

  return [
    [
      "mock window: the create page of an empty section",
      async () => {
        if (!ready()) return "skip";
        dataDir = tempDir("corvanite-mock-window-data-");
        desktop = await openDesktopWindow(dataDir, "mock-window");
        await desktop.click(720, 884);
        await lightAndDark("create", () => desktop.keys("alt+7"));
        await desktop.close();
        desktop = undefined;
      },
    ],
    [
      "mock window: a running server's page",
      async () => {
        if (!dataDir) return "skip";
        await withEnginePage(dataDir, async ({ call }) => {
          const made = await call("mock_create_server", { draft: { name: "Orders API", port: null, delay_ms: 0, source: { kind: "blank", routes: [] }, start: true } });
          baseUrl = made.server.base_url;
        });
        desktop = await openDesktopWindow(dataDir, "mock-window-server");
        await desktop.click(720, 884);
        await desktop.settledAfter(() => desktop.keys("alt+7"), { what: "the mock section" });
        const port = new URL(baseUrl).port;
        await lightAndDark("server", () => {
          for (const path of ["/health", "/nowhere", "/health"]) {
            execFileSync("curl", ["-s", "-o", "/dev/null", "--noproxy", "*", `http://127.0.0.1:${port}${path}`], { timeout: 10000 });
          }
        });
      },
    ],
    [
      "mock window: stop",
      async () => {
        await desktop?.close();
        if (dataDir) rmSync(dataDir, { recursive: true, force: true });
      },
    ],
  ];
}
