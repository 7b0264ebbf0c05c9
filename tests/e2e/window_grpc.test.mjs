// The gRPC tab in the real desktop window under Xvfb, light and dark: the demo server's
// server-streaming method with its Stream sub-tab and a selected message, then the
// Connection sub-tab.

import { rmSync } from "node:fs";
import { assert, freePort, tempDir } from "./harness.mjs";
import { have, listening, meanBrightness, openDesktopWindow, saturatedPixels, waitFor } from "./window.test.mjs";

export function windowGrpcTests() {
  let dataDir;
  let desktop;
  const ready = () => have("Xvfb") && have("xdotool") && have("import") && have("convert");

  /** Light and dark captures of the window once `action` has changed it; the dark one is darker. */
  const lightAndDark = async (name, action) => {
    const light = await desktop.shotAfter(`window-grpc-${name}-light.png`, action);
    const dark = await desktop.darkShot(`window-grpc-${name}-dark.png`, light);
    await desktop.settledAfter(() => desktop.keys("ctrl+shift+t"), { what: `the light ${name} again` });
    assert((await meanBrightness(light)) > (await meanBrightness(dark)) + 0.2, `the dark ${name} is darker`);
    return light;
  };

  return [
    [
      "window grpc: the demo tab streams LotsOfReplies into the Stream sub-tab",
      async () => {
        if (!ready()) return "skip";
        dataDir = tempDir("corvanite-window-grpc-data-");
        // The demo server on a port of this run's own, so that runs side by side never
        // share its usual one; the tab's usual address is pointed there.
        const demoPort = await freePort();
        desktop = await openDesktopWindow(dataDir, "window-grpc", ["--demo-grpc-port", String(demoPort)]);
        await desktop.settledAfter(() => desktop.keys("ctrl+k"), { what: "the palette" });
        await desktop.xdo("type", "--delay", "20", "Open Built-in Demo gRPC");
        // Return follows at once: the keys arrive in order, and the palette filters and highlights on each.
        // The demo server starts and its services load by reflection.
        const from = await desktop.capture();
        await desktop.keys("Return");
        await listening(demoPort, "the demo gRPC server");
        // The services are in once the message editor names the picked method's request as
        // valid (its green mark): on a loaded machine reflection can end long after the
        // palette closed and the screen went still.
        await waitFor(async () => (await desktop.colouredPixels(VALID_MARK, "green")) > 300, 60000, "the demo's services (the message's valid mark)");
        await desktop.settled({ what: "the demo's services", from });
        // The method picker of the method bar, then LotsOfReplies by type-ahead.
        await desktop.settledAfter(() => desktop.click(917, 115), { what: "the method picker" });
        await desktop.xdo("type", "--delay", "30", "LotsOfR");
        await desktop.settledAfter(() => desktop.keys("Return"), { what: "LotsOfReplies picked" });
        // Invoke, at the right end of the URL bar: ten replies 200 ms apart, then the end.
        // The call has ended once its green status shows at the response's top right.
        const before = await desktop.capture();
        await desktop.click(1367, 74);
        await waitFor(async () => (await desktop.colouredPixels(CALL_STATUS, "green")) > 150, 60000, "the streamed call's status");
        await desktop.settled({ what: "the streamed replies", from: before });
        // The fourth row of the stream: a received reply, selected for its details.
        const light = await lightAndDark("stream", async () => {
          await desktop.click(1150, 324);
          await desktop.xdo("mousemove", "--window", desktop.id, "600", "700");
        });
        assert((await saturatedPixels(light)) > 500, "the streamed call is drawn in colour");
      },
    ],
    [
      "window grpc: the Connection sub-tab",
      async () => {
        if (!desktop) return "skip";
        // The sub-tab after Response, Stream and Metadata with their counts.
        await lightAndDark("connection", () => desktop.click(1192, 160));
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

// Places in the 1440 x 900 window, read off its screenshots: the message editor's validity
// mark ("valid for HelloRequest") and the call's status chip beside the response's sub-tabs.
const VALID_MARK = { x: 660, y: 188, width: 190, height: 30 };
const CALL_STATUS = { x: 1270, y: 148, width: 85, height: 25 };
