// The Capture Proxy in the real desktop window under Xvfb, light and dark: the sidebar
// running with decryption and host filters beside traffic with a selected JSON exchange,
// the setup guide, and a tunnelled HTTPS exchange. The settings are stored first through
// `corvanite --serve` on the same data directory and keyring; curl is the client.

import { execFile } from "node:child_process";
import { rmSync } from "node:fs";
import http from "node:http";
import { promisify } from "node:util";
import { assert, freePort, haveTestKeyring, tempDir, withEnginePage } from "./harness.mjs";
import { have, meanBrightness, openDesktopWindow } from "./window.test.mjs";

export function proxyWindowTests() {
  let dataDir;
  let desktop;
  let origin;
  let port;
  const ready = () => have("Xvfb") && have("xdotool") && have("import") && have("convert") && haveTestKeyring();
  const settings = (decrypt) => ({
    port,
    listen_all: false,
    https_decrypt: decrypt,
    include_hosts: decrypt ? ["127.0.0.1", "*.example.com"] : [],
    exclude_hosts: decrypt ? ["*.apple.com"] : [],
    upstream_insecure: false,
    autostart: true,
  });
  // Starting the proxy once marks it to start with the app again: the window's page starts it.
  const store = (decrypt) =>
    withEnginePage(dataDir, async ({ call }) => {
      await call("proxy_update_settings", { settings: settings(decrypt) });
      await call("proxy_start");
    });
  // Asynchronous: the origin answers from this same process.
  const through = (url) =>
    promisify(execFile)("curl", ["-s", "-o", "/dev/null", "--noproxy", "", "--max-time", "5", "-x", `http://127.0.0.1:${port}`, url], { timeout: 10000 }).catch(() => {
      // A tunnel to a plain HTTP origin ends in a failed TLS handshake: only its record matters.
    });
  const lightAndDark = async (name, action) => {
    const light = await desktop.shotAfter(`window-proxy-${name}-light.png`, action);
    const dark = await desktop.darkShot(`window-proxy-${name}-dark.png`, light);
    await desktop.settledAfter(() => desktop.keys("ctrl+shift+t"), { what: `the light ${name} again` });
    assert((await meanBrightness(light)) > (await meanBrightness(dark)) + 0.2, `the dark ${name} is darker`);
  };
  const palette = async (text) => {
    await desktop.settledAfter(() => desktop.keys("ctrl+k"), { what: "the palette" });
    await desktop.settledAfter(() => desktop.xdo("type", "--delay", "20", text), { what: "the typed query" });
  };

  return [
    [
      "proxy window: the sidebar running with decryption and filters, and a selected JSON exchange",
      async () => {
        if (!ready()) return "skip";
        dataDir = tempDir("corvanite-proxy-window-data-");
        origin = http.createServer((req, res) => {
          res.setHeader("Content-Type", "application/json");
          res.end(JSON.stringify({ id: 42, name: "Ada", roles: ["admin", "dev"], path: req.url }));
        });
        await new Promise((r) => origin.listen(0, "127.0.0.1", r));
        port = await freePort();
        await store(true);
        desktop = await openDesktopWindow(dataDir, "proxy-window");
        await desktop.click(720, 884);
        await desktop.settledAfter(() => desktop.keys("alt+5"), { what: "the proxy section" });
        await desktop.settledAfter(() => through(`http://127.0.0.1:${origin.address().port}/users/42?expand=roles`), { what: "the first exchange" });
        await lightAndDark("traffic", () => through(`http://127.0.0.1:${origin.address().port}/health`));
      },
    ],
    [
      "proxy window: the setup guide",
      async () => {
        if (!desktop) return "skip";
        await palette("Open HTTPS Setup Guide");
        await lightAndDark("guide", () => desktop.keys("Return"));
        await desktop.settledAfter(() => desktop.keys("Escape"), { what: "the guide closed" });
      },
    ],
    [
      "proxy window: a tunnelled HTTPS exchange",
      async () => {
        if (!desktop) return "skip";
        await desktop.close();
        desktop = undefined;
        await store(false);
        desktop = await openDesktopWindow(dataDir, "proxy-window-tunnel");
        await desktop.click(720, 884);
        await desktop.settledAfter(() => desktop.keys("alt+5"), { what: "the proxy section" });
        await lightAndDark("tunnel", () => through(`https://127.0.0.1:${origin.address().port}/`));
      },
    ],
    [
      "proxy window: stop",
      async () => {
        await desktop?.close();
        origin?.close();
        if (dataDir) rmSync(dataDir, { recursive: true, force: true });
        if (!ready()) return "skip";
      },
    ],
  ];
}
