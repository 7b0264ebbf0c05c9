// The load-test studio in the real desktop window under Xvfb: the form with its Advanced
// section open in the light and the dark theme, a live test against an nginx of the
// test's own and its finished report, each in light, dark and high contrast.

import { execFile } from "node:child_process";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { assert, outputDir, tempDir } from "./harness.mjs";
import { startLoadNginx } from "./loadtest_live.test.mjs";
import { darkerThan, have, meanBrightness, openDesktopWindow, storedRows, waitFor } from "./window.test.mjs";

const run = promisify(execFile);
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

export function loadTestWindowTests() {
  let dataDir;
  let desktop;
  let nginx;
  let nginxDir;
  const ready = () => have("Xvfb") && have("xdotool") && have("import") && have("convert") && have("nginx");
  const typeInto = async (x, y, text) => {
    await desktop.click(x, y);
    await desktop.keys("ctrl+a BackSpace");
    await desktop.xdo("type", "--delay", "20", text);
  };
  const highContrast = async () => {
    await desktop.keys("ctrl+k");
    await desktop.xdo("type", "--delay", "20", "High-Contrast");
    await desktop.keys("Return");
  };
  /** A screenshot taken now, for a screen that keeps moving (a live test). */
  const shotNow = async (name) => {
    const file = join(outputDir, name);
    await run("import", ["-window", "root", file], { env: desktop.env });
    return file;
  };

  return [
    [
      "load test window: the form with Advanced open, light and dark",
      async () => {
        if (!ready()) return "skip";
        dataDir = tempDir("corvanite-loadtest-window-data-");
        nginxDir = tempDir("corvanite-loadtest-window-nginx-");
        nginx = await startLoadNginx(nginxDir);
        desktop = await openDesktopWindow(dataDir, "loadtest-window");
        await desktop.click(720, 884);
        await desktop.settledAfter(() => desktop.keys("alt+8"), { what: "the load test section" });
        await desktop.settledAfter(() => typeInto(URL_INPUT.x, URL_INPUT.y, nginx.url), { what: "the address" });
        await desktop.settledAfter(() => typeInto(DURATION_INPUT.x, DURATION_INPUT.y, "25"), { what: "the duration" });
        await desktop.settledAfter(() => typeInto(VUS_INPUT.x, VUS_INPUT.y, "8"), { what: "the users" });
        await desktop.keys("Tab");
        const light = await desktop.shotAfter("window-loadtest-form-light.png", () => desktop.click(ADVANCED.x, ADVANCED.y));
        const dark = await desktop.darkShot("window-loadtest-form-dark.png", light);
        await desktop.settledAfter(() => desktop.keys("ctrl+shift+t"), { what: "the light form again" });
        assert((await meanBrightness(light)) > (await meanBrightness(dark)) + 0.2, "the dark form is darker");
        await desktop.settledAfter(() => desktop.click(ADVANCED.x, ADVANCED.y), { what: "Advanced closed" });
      },
    ],
    [
      "load test window: a live test in light, dark and high contrast",
      async () => {
        if (!desktop) return "skip";
        await desktop.click(START.x, START.y);
        await pause(3000);
        await desktop.xdo("mousemove", "--window", desktop.id, "900", "600", "click", "--repeat", "4", "5");
        await pause(1500);
        const light = await shotNow("window-loadtest-live-light.png");
        await desktop.keys("ctrl+shift+t");
        // The live view keeps moving and never settles: the dark screenshot is the first
        // one drawn darker (the check below still asks for it).
        let dark = await shotNow("window-loadtest-live-dark.png");
        for (const deadline = Date.now() + 30000; !(await darkerThan(light, dark)) && Date.now() < deadline; ) {
          dark = await shotNow("window-loadtest-live-dark.png");
        }
        await highContrast();
        await pause(1200);
        await shotNow("window-loadtest-live-high-contrast.png");
        await desktop.keys("ctrl+shift+t");
        assert((await meanBrightness(light)) > (await meanBrightness(dark)) + 0.2, "the dark live view is darker");
      },
    ],
    [
      "load test window: the finished report in light, dark and high contrast",
      async () => {
        if (!desktop) return "skip";
        // The report once the engine has stored the finished test: a 25-second test, whose
        // start, stop and stored report each come late on a loaded machine (the bound only
        // ends a run that never finishes).
        await waitFor(async () => (await storedRows(dataDir, "load_test_runs")) > 0, 120000, "the finished test's stored report");
        await desktop.settled({ what: "the finished report" });
        // Back to the top of the report, then the pointer off the charts.
        await desktop.settledAfter(() => desktop.xdo("mousemove", "--window", desktop.id, "900", "500", "click", "--repeat", "8", "4"), { what: "the report's top" });
        await desktop.xdo("mousemove", "--window", desktop.id, "1200", "860");
        const light = await desktop.shot("window-loadtest-report-light.png");
        const dark = await desktop.darkShot("window-loadtest-report-dark.png", light);
        await desktop.shotAfter("window-loadtest-report-high-contrast.png", highContrast);
        await desktop.settledAfter(() => desktop.keys("ctrl+shift+t"), { what: "the light report again" });
        assert((await meanBrightness(light)) > (await meanBrightness(dark)) + 0.2, "the dark report is darker");
      },
    ],
    [
      "load test window: stop",
      async () => {
        await desktop?.close();
        await nginx?.stop();
        for (const dir of [dataDir, nginxDir]) if (dir) rmSync(dir, { recursive: true, force: true });
      },
    ],
  ];
}

// Places in the 1440 x 900 window, read off its screenshots.
const URL_INPUT = { x: 956, y: 190 };
const VUS_INPUT = { x: 430, y: 346 };
const DURATION_INPUT = { x: 570, y: 346 };
const ADVANCED = { x: 599, y: 397 };
const START = { x: 1360, y: 76 };
