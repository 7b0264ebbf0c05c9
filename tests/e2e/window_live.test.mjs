// The MQTT and Socket.IO tabs in the real desktop window under Xvfb, light and dark: each
// connected to a loopback peer (Debian's mosquitto, the npm socket.io server), with its
// log and a selected entry.

import { execFile } from "node:child_process";
import { rmSync } from "node:fs";
import { promisify } from "node:util";
import { assert, tempDir } from "./harness.mjs";
import { startMosquitto } from "./mqtt.test.mjs";
import { startSocketIoPeer } from "./socketio.test.mjs";
import { have, meanBrightness, openDesktopWindow } from "./window.test.mjs";

const run = promisify(execFile);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function windowLiveTests() {
  let dataDir;
  let desktop;
  let broker;
  let peer;
  const ready = () => have("Xvfb") && have("xdotool") && have("import") && have("convert") && have("mosquitto");

  /** Light and dark captures of the window as it is now; the dark one is darker. */
  const lightAndDark = async (name) => {
    const light = await desktop.shot(`window-live-${name}-light.png`);
    await desktop.keys("ctrl+shift+t");
    await sleep(300);
    const dark = await desktop.shot(`window-live-${name}-dark.png`);
    await desktop.keys("ctrl+shift+t");
    await sleep(300);
    assert((await meanBrightness(light)) > (await meanBrightness(dark)) + 0.2, `the dark ${name} is darker`);
  };
  /** A new tab from the palette, connected to `url` with Enter in its URL field. */
  const openAndConnect = async (paletteText, url) => {
    await desktop.keys("ctrl+k");
    await sleep(400);
    await desktop.xdo("type", "--delay", "20", paletteText);
    await sleep(300);
    await desktop.keys("Return");
    await sleep(800);
    await desktop.click(700, 73);
    await desktop.xdo("type", "--delay", "10", url);
    await desktop.keys("Return");
    await sleep(1500);
  };

  return [
    [
      "window live: an MQTT tab connected to mosquitto, its log with a selected message",
      async () => {
        if (!ready()) return "skip";
        broker = await startMosquitto();
        peer = await startSocketIoPeer();
        dataDir = tempDir("corvanite-window-live-data-");
        desktop = await openDesktopWindow(dataDir, "window-live");
        await sleep(1500);
        await openAndConnect("New MQTT Request", `mqtt://127.0.0.1:${broker.port}`);
        // Ctrl+Enter publishes the new tab's payload to corvanite/test/room1, which its
        // ticked filter corvanite/test/# receives back.
        await desktop.keys("ctrl+Return");
        for (const temp of [21.5, 22, 22.5]) {
          await run("mosquitto_pub", ["-h", "127.0.0.1", "-p", String(broker.port), "-q", "1", "-t", "corvanite/test/room2", "-m", JSON.stringify({ temp, unit: "C" })]);
        }
        await sleep(800);
        await desktop.click(LOG_ROW_X, LOG_FIRST_ROW_Y + 28);
        await lightAndDark("mqtt");
      },
    ],
    [
      "window live: a Socket.IO tab connected to a socket.io server, its log with a selected event",
      async () => {
        if (!desktop) return "skip";
        await openAndConnect("New Socket.IO Request", `http://127.0.0.1:${peer.port}`);
        // Ctrl+Enter emits the new tab's "echo" event; the server sends it back.
        await desktop.keys("ctrl+Return");
        await sleep(300);
        await desktop.keys("ctrl+Return");
        await sleep(800);
        await desktop.click(LOG_ROW_X, LOG_FIRST_ROW_Y + 28);
        await lightAndDark("socketio");
      },
    ],
    [
      "window live: stop",
      async () => {
        await desktop?.close();
        broker?.stop();
        peer?.stop();
        if (dataDir) rmSync(dataDir, { recursive: true, force: true });
        if (!ready()) return "skip";
      },
    ],
  ];
}

// Where the log's first row is drawn in the 1600 x 1000 window.
const LOG_ROW_X = 1150;
const LOG_FIRST_ROW_Y = 330;
