// The network settings form in the real desktop window under Xvfb, in the light and the
// dark theme. The global settings it shows (a DNS override, a name server, a PKCS#12
// client certificate, an HTTP proxy) are saved first through `corvanite --serve` on the
// same data directory.

import { rmSync } from "node:fs";
import { assert, tempDir, withEnginePage } from "./harness.mjs";
import { have, meanBrightness, openDesktopWindow } from "./window.test.mjs";

export function windowSettingsTests() {
  let dataDir;
  let desktop;
  const ready = () => have("Xvfb") && have("xdotool") && have("import") && have("convert");

  return [
    [
      "window settings: global network settings saved through the engine",
      async () => {
        if (!ready()) return "skip";
        dataDir = tempDir("corvanite-window-settings-data-");
        await withEnginePage(dataDir, async ({ call }) => {
          const current = await call("get_global_network_settings", {});
          const network = {
            ...current,
            resolve_overrides: [{ id: "dns-1", host: "api.staging.test", port: 443, ip: "10.20.0.5", enabled: true }],
            dns_servers: ["1.1.1.1", "10.0.0.53"],
            client_cert_path: "/home/dev/certs/client.pfx",
            proxy_mode: "http",
            proxy_url: "http://127.0.0.1:8888",
            timeout_ms: 15000,
          };
          await call("set_global_network_settings", { network });
        });
      },
    ],
    [
      "window settings: the network form in the window, light and dark",
      async () => {
        if (!ready() || !dataDir) return "skip";
        desktop = await openDesktopWindow(dataDir, "window-settings");
        // A click on the status bar's empty middle gives the page the keyboard.
        await desktop.click(720, 884);
        await desktop.settledAfter(() => desktop.keys("ctrl+k"), { what: "the palette" });
        await desktop.xdo("type", "--delay", "40", "Global Network Settings");
        const light = await desktop.shotAfter("window-network-settings-light.png", () => desktop.keys("Return"));
        const dark = await desktop.darkShot("window-network-settings-dark.png", light);
        assert((await meanBrightness(light)) > (await meanBrightness(dark)) + 0.2, "the dark form is darker");
      },
    ],
    [
      "window settings: stop",
      async () => {
        await desktop?.close();
        if (dataDir) rmSync(dataDir, { recursive: true, force: true });
        if (!ready()) return "skip";
      },
    ],
  ];
}
