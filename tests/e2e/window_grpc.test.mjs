// The gRPC tab in the real desktop window under Xvfb, light and dark: the demo server's
// server-streaming method with its Stream sub-tab and a selected message, then the
// Connection sub-tab.

import { rmSync } from "node:fs";
import { assert, tempDir } from "./harness.mjs";
import { have, meanBrightness, openDesktopWindow, saturatedPixels } from "./window.test.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function windowGrpcTests() {
  let dataDir;
  let desktop;
  const ready = () => have("Xvfb") && have("xdotool") && have("import") && have("convert");

  /** Light and dark captures of the window as it is now; the dark one is darker. */
  const lightAndDark = async (name) => {
    const light = await desktop.shot(`window-grpc-${name}-light.png`);
    await desktop.keys("ctrl+shift+t");
    await sleep(300);
    const dark = await desktop.shot(`window-grpc-${name}-dark.png`);
    await desktop.keys("ctrl+shift+t");
    await sleep(300);
    assert((await meanBrightness(light)) > (await meanBrightness(dark)) + 0.2, `the dark ${name} is darker`);
    return light;
  };

  return [
    [
      "window grpc: the demo tab streams LotsOfReplies into the Stream sub-tab",
      async () => {
        if (!ready()) return "skip";
        dataDir = tempDir("corvanite-window-grpc-data-");
        desktop = await openDesktopWindow(dataDir, "window-grpc");
        await sleep(1500);
        await desktop.keys("ctrl+k");
        await sleep(400);
        await desktop.xdo("type", "--delay", "20", "Open Built-in Demo gRPC");
        await sleep(300);
        await desktop.keys("Return");
        // The demo server starts and its services load by reflection.
        await sleep(3000);
        // The method picker of the method bar, then LotsOfReplies by type-ahead.
        await desktop.click(917, 115);
        await sleep(400);
        await desktop.xdo("type", "--delay", "30", "LotsOfR");
        await desktop.keys("Return");
        await sleep(800);
        // Invoke, at the right end of the URL bar.
        await desktop.click(1367, 74);
        await sleep(2500);
        // The fourth row of the stream: a received reply, selected for its details.
        await desktop.click(1150, 324);
        await desktop.xdo("mousemove", "--window", desktop.id, "600", "700");
        const light = await lightAndDark("stream");
        assert((await saturatedPixels(light)) > 500, "the streamed call is drawn in colour");
      },
    ],
    [
      "window grpc: the Connection sub-tab",
      async () => {
        if (!desktop) return "skip";
        // The sub-tab after Response, Stream and Metadata with their counts.
        await desktop.click(1192, 160);
        await lightAndDark("connection");
      },
    ],
    [
      "window grpc: stop",
      async () => {
        await desktop?.close();
        if (dataDir) rmSync(dataDir, { recursive: true, force: true });
        if (!ready()) return "skip";
      },
    ],
  ];
}
