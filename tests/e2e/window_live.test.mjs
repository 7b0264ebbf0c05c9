// The MQTT and Socket.IO tabs in the real desktop window under Xvfb, light and dark: each
// connected to a loopback peer (Debian's mosquitto, the npm socket.io server), with its
// log and a selected entry.

import { execFile } from "node:child_process";
import { rmSync } from "node:fs";
import { promisify } from "node:util";
import { assert, tempDir, WAIT_MS } from "./harness.mjs";
import { startMosquitto } from "./mqtt.test.mjs";
import { startSocketIoPeer } from "./socketio.test.mjs";
import { focusUrlField, have, meanBrightness, openDesktopWindow, openNewTab, waitFor } from "./window.test.mjs";

const run = promisify(execFile);

export function windowLiveTests() {
  let dataDir;
  let desktop;
  let broker;
  let peer;
  const ready = () => have("Xvfb") && have("xdotool") && have("import") && have("convert") && have("mosquitto");

  /** Light and dark captures of the window once `action` has changed it; the dark one is darker. */
  const lightAndDark = async (name, action) => {
    const light = await desktop.shotAfter(`window-live-${name}-light.png`, action);
    const dark = await desktop.darkShot(`window-live-${name}-dark.png`, light);
    await desktop.settledAfter(() => desktop.keys("ctrl+shift+t"), { what: `the light ${name} again` });
    assert((await meanBrightness(light)) > (await meanBrightness(dark)) + 0.2, `the dark ${name} is darker`);
  };
  /** Waits until the log shows its `n`th row (its Direction pill, the first one's top at
   *  `firstPillTop`), then until the screen has settled: the sign that the keys which sent
   *  the messages have been taken, where a changed and settled screen could show only a
   *  part of what they did. */
  const rowDrawn = async (firstPillTop, n, what) => {
    const pill = { x: 900, y: firstPillTop + 2 + (n - 1) * LOG_ROW_HEIGHT, width: 50, height: 12 };
    await waitFor(async () => (await desktop.colouredPixels(pill)) > 200, WAIT_MS, what);
    await desktop.settled({ what });
  };
  /** A new tab from the palette, connected to `url` with Enter in its URL field. */
  const openAndConnect = async (paletteText, url) => {
    await openNewTab(desktop, paletteText);
    await focusUrlField(desktop);
    await desktop.xdo("type", "--delay", "10", url);
    // Ctrl+Enter does nothing while the tab connects: wait for the status dot's green.
    await desktop.keys("Return");
    await waitFor(async () => (await desktop.colouredPixels(LIVE_STATUS_DOT, "green")) > 20, WAIT_MS, `the connection to ${url}`);
    await desktop.settled({ what: `the connection to ${url}` });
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
        await openAndConnect("New MQTT Request", `mqtt://127.0.0.1:${broker.port}`);
        // Ctrl+Enter publishes the new tab's payload to corvanite/test/room1, which its
        // ticked filter corvanite/test/# receives back.
        await desktop.keys("ctrl+Return");
        for (const temp of [21.5, 22, 22.5]) {
          await run("mosquitto_pub", ["-h", "127.0.0.1", "-p", String(broker.port), "-q", "1", "-t", "corvanite/test/room2", "-m", JSON.stringify({ temp, unit: "C" })]);
        }
        // Five rows: the one sent, its copy received back and the three others.
        await rowDrawn(MQTT_FIRST_PILL_TOP, 5, "the published messages");
        await lightAndDark("mqtt", () => desktop.click(LOG_ROW_X, LOG_FIRST_ROW_Y + LOG_ROW_HEIGHT));
      },
    ],
    [
      "window live: a Socket.IO tab connected to a socket.io server, its log with a selected event",
      async () => {
        if (!desktop) return "skip";
        await openAndConnect("New Socket.IO Request", `http://127.0.0.1:${peer.port}`);
        // Ctrl+Enter emits the new tab's "echo" event; the server sends it back: two rows
        // for each.
        await desktop.keys("ctrl+Return");
        await rowDrawn(SOCKETIO_FIRST_PILL_TOP, 2, "the first echo");
        await desktop.keys("ctrl+Return");
        await rowDrawn(SOCKETIO_FIRST_PILL_TOP, 4, "the second echo");
        await lightAndDark("socketio", () => desktop.click(LOG_ROW_X, LOG_FIRST_ROW_Y + LOG_ROW_HEIGHT));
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
const LOG_ROW_HEIGHT = 28;
// The top of the first row's Direction pill in each log (the MQTT log's head is shorter).
const MQTT_FIRST_PILL_TOP = 292;
const SOCKETIO_FIRST_PILL_TOP = 302;
// The dot before the log's status line ("MQTT · Connected"): green once connected.
const LIVE_STATUS_DOT = { x: 842, y: 116, width: 14, height: 14 };
