// The WebSocket tab in the real desktop window under Xvfb, light and dark: connected to a
// python3-websockets peer on loopback, the log with a selected frame, and the handshake.

import { rmSync } from "node:fs";
import { assert, tempDir } from "./harness.mjs";
import { startWsPeer } from "./peers.mjs";
import { focusUrlField, have, meanBrightness, openDesktopWindow, openNewTab } from "./window.test.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function windowWebSocketTests() {
  let dataDir;
  let desktop;
  let peer;
  const ready = () => have("Xvfb") && have("xdotool") && have("import") && have("convert");

  /** Light and dark captures of the window once `action` (if any) has changed it; the dark
   *  one is darker. */
  const lightAndDark = async (name, action) => {
    const lightName = `window-ws-${name}-light.png`;
    const light = action ? await desktop.shotAfter(lightName, action) : await desktop.shot(lightName);
    const dark = await desktop.darkShot(`window-ws-${name}-dark.png`, light);
    await desktop.settledAfter(() => desktop.keys("ctrl+shift+t"), { what: `the light ${name} again` });
    assert((await meanBrightness(light)) > (await meanBrightness(dark)) + 0.2, `the dark ${name} is darker`);
  };

  return [
    [
      "window websocket: connect a new WebSocket tab to a loopback peer",
      async () => {
        if (!ready()) return "skip";
        peer = await startWsPeer();
        dataDir = tempDir("corvanite-window-ws-data-");
        desktop = await openDesktopWindow(dataDir, "window-ws");
        await openNewTab(desktop, "New WebSocket Request");
        await focusUrlField(desktop);
        await desktop.xdo("type", "--delay", "10", `ws://127.0.0.1:${peer.port}/`);
        await desktop.keys("Return");
        for (let i = 0; i < 50 && (await peer.state()).connections === 0; i++) await sleep(100);
        assert((await peer.state()).connections === 1, "the window connected to the peer");
        // Ctrl+Enter sends the composer's draft while connected; the peer echoes it.
        await desktop.keys("ctrl+Return");
        for (let i = 0; i < 50 && (await peer.state()).received.length === 0; i++) await sleep(100);
        assert((await peer.state()).received.length === 1, "the draft reached the peer");
        await lightAndDark("connected");
      },
    ],
    [
      "window websocket: the log with a selected frame, and the handshake",
      async () => {
        if (!desktop) return "skip";
        // The third row of the log: the echoed draft.
        await lightAndDark("frame", () => desktop.click(1000, 270));
        // The first row: the note that carries the handshake.
        await lightAndDark("handshake", () => desktop.click(1000, 203));
      },
    ],
    [
      "window websocket: stop",
      async () => {
        await desktop?.close();
        peer?.stop();
        if (dataDir) rmSync(dataDir, { recursive: true, force: true });
        if (!ready()) return "skip";
      },
    ],
  ];
}
