// The Flows side panel in the real desktop window under Xvfb, light and dark: a flow
// whose last run passed, one that failed, one on a schedule and one never run, made
// first through `corvanite --serve` on the same data directory; then the studio while a
// flow runs, its HTTP Request inspector and its Runs tab.

import { execFile } from "node:child_process";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { assert, freePort, outputDir, pollUntil, tempDir, WAIT_MS, withEnginePage } from "./harness.mjs";
import { withDelay } from "./flows.test.mjs";
import { have, meanBrightness, openDesktopWindow, saturatedPixels } from "./window.test.mjs";

/** Start → Sign in (a POST to the test server) → a Condition on its status → a long
 *  Delay when true, Get profile when false: a run waits in the Delay for 20 s. */
function signInSteps(made) {
  const start = { ...made.nodes[0], x: 30, y: 30 };
  const at = (id, key, label, x, y, config) => ({ id, key, label, x, y, config });
  return {
    ...made,
    nodes: [
      start,
      at("signin", "node1", "Sign in", 300, 30, {
        kind: "http",
        method: "POST",
        url: "corvanite://debug/fast-ok?status=200",
        headers: [{ id: "h-1", key: "Content-Type", value: "application/json", description: "", enabled: true }],
        body: '{\n  "user": "ann",\n  "password": "{{vars.password}}"\n}',
        body_language: "json",
        fail_on_error_status: true,
      }),
      at("check", "node2", "", 30, 190, { kind: "condition", expression: "$.status == 200" }),
      at("wait", "node3", "", 300, 230, { kind: "delay", ms: 20000 }),
      at("profile", "node4", "Get profile", 300, 390, { kind: "http", method: "GET", url: "corvanite://debug/fast-ok" }),
    ],
    edges: [
      { id: "w1", source: start.id, source_port: "out", target: "signin" },
      { id: "w2", source: "signin", source_port: "out", target: "check" },
      { id: "w3", source: "check", source_port: "true", target: "wait" },
      { id: "w4", source: "check", source_port: "false", target: "profile" },
    ],
  };
}

const exec = promisify(execFile);

/** Screenshots the screen until `holds(file)`: for a running flow, whose spinners and
 *  countdowns never let the screen settle. */
async function shotWhen(env, name, holds) {
  const file = join(outputDir, name);
  const ok = await pollUntil(async () => {
    await exec("import", ["-window", "root", file], { env });
    return holds(file);
  }, { timeout: WAIT_MS, step: 200 });
  assert(ok, `${name}: the screen never showed what was waited for`);
  return file;
}

/** How much redder than blue the screen is in a rectangle: the Stop button is red, Run Flow blue. */
async function redness(file, { x, y, width, height }) {
  const { stdout } = await exec("convert", [file, "-crop", `${width}x${height}+${x}+${y}`, "+repage", "-format", "%[fx:mean.r-mean.b]", "info:"]);
  return Number(stdout);
}

export function windowFlowTests() {
  let dataDir;
  let desktop;
  const ready = () => have("Xvfb") && have("xdotool") && have("import") && have("convert");

  /** Runs `flow` and waits for its run to be stored as finished. */
  const runToEnd = async (call, flow) => {
    await call("flow_run", { flow });
    const ended = await pollUntil(async () => (await call("flow_runs", { flowId: flow.id, limit: 1 }))[0]?.status !== "running");
    assert(ended, `the run of ${flow.name} ended`);
  };

  return [
    [
      "window flows: four flows made through the engine, two of them run",
      async () => {
        if (!ready()) return "skip";
        dataDir = tempDir("corvanite-window-flows-data-");
        await withEnginePage(dataDir, async ({ call }) => {
          const passed = withDelay(await call("flow_create", { name: "Login → Profile" }), 20);
          await call("flow_save", { flow: passed });
          await runToEnd(call, passed);
          const failing = await call("flow_create", { name: "Checkout smoke test" });
          const start = failing.nodes[0];
          const http = {
            id: "node-http",
            key: "node1",
            label: "",
            x: start.x + 300,
            y: start.y,
            // A port that nothing listens on: the step fails.
            config: { kind: "http", method: "GET", url: `http://127.0.0.1:${await freePort()}/unreachable` },
          };
          const failed = { ...failing, nodes: [start, http], edges: [{ id: "edge-1", source: start.id, source_port: "out", target: http.id }] };
          await call("flow_save", { flow: failed });
          await runToEnd(call, failed);
          const hourly = await call("flow_create", { name: "Hourly health check" });
          hourly.nodes[0].config = { kind: "start", trigger: "schedule", every_secs: 3600 };
          await call("flow_save", { flow: hourly });
          await call("flow_create", { name: "Draft" });
          await call("flow_save", { flow: signInSteps(await call("flow_create", { name: "Sign-in steps" })) });
        });
      },
    ],
    [
      "window flows: the side panel, light and dark",
      async () => {
        if (!ready() || !dataDir) return "skip";
        desktop = await openDesktopWindow(dataDir, "window-flows");
        const { keys: key, shotAfter } = desktop;
        // A click on the status bar's empty middle gives the page the keyboard.
        await desktop.click(720, 884);
        const light = await shotAfter("window-flows-light.png", () => key("alt+4"));
        // Each theme's capture is taken once the window is drawn in it: a switch repaints
        // the parts of the page in turn, and a loaded machine can pause between them.
        const dark = await desktop.darkShot("window-flows-dark.png", light);
        await desktop.lightShot("window-flows-light-again.png", dark);
        for (const [name, file] of Object.entries({ light, dark })) {
          const coloured = await saturatedPixels(file);
          assert(coloured > 200, `${name}: coloured pixels ${coloured}`);
        }
        assert((await meanBrightness(light)) > (await meanBrightness(dark)) + 0.2, "the dark panel is darker");
      },
    ],
    [
      "window flows: the canvas after a failed run, light and dark",
      async () => {
        if (!ready() || !desktop) return "skip";
        // The second card, "Checkout smoke test", whose request failed.
        const light = await desktop.shotAfter("window-flow-canvas-failed-light.png", () => desktop.click(150, 172));
        const dark = await desktop.darkShot("window-flow-canvas-failed-dark.png", light);
        await desktop.lightShot("window-flow-canvas-failed-light-again.png", dark);
        assert((await meanBrightness(light)) > (await meanBrightness(dark)) + 0.2, "the dark canvas is darker");
      },
    ],
    [
      "window flows: a flow while it runs, the HTTP Request inspector and the Runs tab, light and dark",
      async () => {
        if (!ready() || !desktop) return "skip";
        const { click, keys, shotAfter } = desktop;
        // The fifth card, "Sign-in steps"; then Run Flow at the header's right end, which
        // turns into the red Stop button while the flow runs.
        await desktop.settledAfter(() => click(150, 358));
        const stopShown = (file) => redness(file, { x: 1360, y: 58, width: 40, height: 18 }).then((r) => r > 0.2);
        await click(1372, 67);
        const running = await shotWhen(desktop.env, "window-flow-running-light.png", stopShown);
        const lightLevel = await meanBrightness(running);
        await keys("ctrl+shift+t");
        const runningDark = await shotWhen(desktop.env, "window-flow-running-dark.png", async (f) => (await stopShown(f)) && (await meanBrightness(f)) < lightLevel - 0.2);
        // Stop, then the Sign in node on the canvas (the canvas starts 525 px from the left, 104 from the top).
        await click(1372, 67);
        const inspector = await shotAfter("window-flow-http-inspector-dark.png", () => click(525 + 300 + 80, 104 + 30 + 16));
        const inspectorLight = await desktop.lightShot("window-flow-http-inspector-light.png", inspector);
        const runs = await shotAfter("window-flow-runs-light.png", () => click(1386, 124));
        const runsDark = await desktop.darkShot("window-flow-runs-dark.png", runs);
        await keys("ctrl+shift+t");
        for (const [light, dark] of [
          [running, runningDark],
          [inspectorLight, inspector],
          [runs, runsDark],
        ])
          assert((await meanBrightness(light)) > (await meanBrightness(dark)) + 0.2, `${dark} is darker than ${light}`);
        assert((await saturatedPixels(running)) > 200, "the running flow's colours");
      },
    ],
    [
      "window flows: stop",
      async () => {
        await desktop?.close();
        if (dataDir) rmSync(dataDir, { recursive: true, force: true });
        if (!ready()) return "skip";
      },
    ],
  ];
}
