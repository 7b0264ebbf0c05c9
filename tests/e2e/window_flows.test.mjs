// The Flows side panel in the real desktop window under Xvfb, light and dark: a flow
// whose last run passed, one that failed, one on a schedule and one never run, made
// first through `corvanite --serve` on the same data directory.

import { rmSync } from "node:fs";
import { assert, pollUntil, tempDir, withEnginePage } from "./harness.mjs";
import { withDelay } from "./flows.test.mjs";
import { have, meanBrightness, openDesktopWindow, saturatedPixels } from "./window.test.mjs";

export function windowFlowTests() {
  let dataDir;
  let desktop;
  const ready = () => have("Xvfb") && have("xdotool") && have("import") && have("convert");

  /** Runs `flow` and waits for its run to be stored as finished. */
  const runToEnd = async (call, flow) => {
    await call("flow_run", { flow });
    const ended = await pollUntil(async () => (await call("flow_runs", { flowId: flow.id, limit: 1 }))[0]?.status !== "running", { timeout: 15000 });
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
            config: { kind: "http", method: "GET", url: "http://127.0.0.1:9/unreachable" },
          };
          const failed = { ...failing, nodes: [start, http], edges: [{ id: "edge-1", source: start.id, source_port: "out", target: http.id }] };
          await call("flow_save", { flow: failed });
          await runToEnd(call, failed);
          const hourly = await call("flow_create", { name: "Hourly health check" });
          hourly.nodes[0].config = { kind: "start", trigger: "schedule", every_secs: 3600 };
          await call("flow_save", { flow: hourly });
          await call("flow_create", { name: "Draft" });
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
        const dark = await shotAfter("window-flows-dark.png", () => key("ctrl+shift+t"));
        await desktop.keys("ctrl+shift+t");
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
        const dark = await desktop.shotAfter("window-flow-canvas-failed-dark.png", () => desktop.keys("ctrl+shift+t"));
        await desktop.keys("ctrl+shift+t");
        assert((await meanBrightness(light)) > (await meanBrightness(dark)) + 0.2, "the dark canvas is darker");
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
