// The MQTT tab in Chromium against `corvanite --serve`: the built-in demo broker (on the
// free port the engine reports; it refuses filters under forbidden/), reached from the
// panel's Demo Broker button and from the palette's demo tab, and Debian's mosquitto on a
// free loopback port with an ACL file, checked with mosquitto_pub and mosquitto_sub.

import { execFile, spawn } from "node:child_process";
import { chmodSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { assert, assertEqual, freePort, launchBrowser, openedTab, outputDir, startHeadless, tempDir, waitForEngine } from "./harness.mjs";

const run = promisify(execFile);
/** The demo broker's usual address, which the interface shows until the engine names the
 *  port it runs on (a free one under test). */
export const USUAL_DEMO_BROKER_URL = "mqtt://localhost:45127";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** A port that was free a moment ago (mosquitto takes its port from its config file). */
/** Debian's mosquitto on a free loopback port: anonymous clients may use corvanite/# and
 *  nothing else. Resolves to { port, stop() } once it accepts connections. */
export async function startMosquitto() {
  const dir = tempDir("corvanite-e2e-mosquitto-");
  // Started as root, mosquitto reads its files as the user it drops to.
  chmodSync(dir, 0o755);
  const port = await freePort();
  writeFileSync(join(dir, "acl"), "topic readwrite corvanite/#\n");
  writeFileSync(
    join(dir, "mosquitto.conf"),
    `listener ${port} 127.0.0.1\nallow_anonymous true\nacl_file ${join(dir, "acl")}\npersistence false\nlog_dest none\n`,
  );
  const child = spawn("/usr/sbin/mosquitto", ["-c", join(dir, "mosquitto.conf")], { stdio: "ignore" });
  const stop = () => {
    child.kill("SIGTERM");
    rmSync(dir, { recursive: true, force: true });
  };
  for (let i = 0; i < 50; i++) {
    try {
      await run("mosquitto_pub", ["-h", "127.0.0.1", "-p", String(port), "-t", "corvanite/probe", "-m", "x"], { timeout: 2000 });
      return { port, stop };
    } catch {
      await sleep(100);
    }
  }
  stop();
  throw new Error("mosquitto did not start");
}

export function mqttTests() {
  let server;
  let browser;
  let page;
  let broker;
  const status = () => page.getByTestId("live-status");
  const rows = () => page.getByTestId("live-row");
  const filterRows = () => page.getByTestId("mqtt-filter-row");

  const newMqttTab = async () => {
    await page.getByTestId("new-request-menu").click();
    await openedTab(page, () => page.getByRole("menuitem", { name: "New MQTT Request" }).click());
    await page.getByTestId("mqtt-panel").waitFor();
  };
  const setField = async (testId, text) => {
    await page.getByTestId(testId).click();
    await page.keyboard.press("Control+A");
    await page.keyboard.insertText(text);
  };
  /** Waits until the URL field shows the address the engine reports for its demo broker:
   *  a localhost port other than the usual one, which the field shows before the answer. */
  const demoBrokerUrl = () =>
    page.waitForFunction(
      (usual) => {
        const url = document.querySelector('[data-testid="mqtt-url"]')?.textContent.trim() ?? "";
        return /^mqtt:\/\/localhost:\d+$/.test(url) && url !== usual;
      },
      USUAL_DEMO_BROKER_URL,
    );
  const connected = () => status().filter({ hasText: /^MQTT · Connected$/ }).waitFor();
  const controlPackets = (on) => page.getByLabel("Control packets").setChecked(on);
  const setFirstFilter = async (topic, qos) => {
    await page.getByTestId("mqtt-tab-subscriptions").click();
    const row = filterRows().first();
    await row.getByLabel("Topic filter").fill(topic);
    await row.getByLabel("Subscription QoS").selectOption(String(qos));
  };

  return [
    [
      "mqtt: start the server, mosquitto and the browser",
      async () => {
        server = await startHeadless();
        broker = await startMosquitto();
        browser = await launchBrowser();
        page = await browser.context.newPage();
        await page.goto(server.url);
        await waitForEngine(page);
      },
    ],
    [
      "mqtt: Demo Broker then Connect subscribes a ticked filter at QoS 1; control packets show only when asked",
      async () => {
        await newMqttTab();
        await page.getByTestId("mqtt-publish").waitFor();
        assertEqual(await page.getByTestId("mqtt-publish").getAttribute("title"), "Connect first", "Publish while disconnected");
        assert(await page.getByTestId("mqtt-publish").isDisabled(), "Publish is disabled while disconnected");
        await page.getByTestId("mqtt-demo").click();
        // The field shows the usual demo address at once; the engine's answer names the
        // port its demo broker runs on in this test, another one.
        await demoBrokerUrl();
        await setFirstFilter("corvanite/demo/sensors/#", 1);
        // The demo broker refuses every filter under forbidden/.
        await page.getByTestId("mqtt-add-filter").click();
        const denied = filterRows().nth(1);
        await denied.getByLabel("Topic filter").fill("forbidden/x");
        await page.getByTestId("mqtt-connect").click();
        await connected();
        await denied.getByTestId("mqtt-filter-status").filter({ hasText: "refused" }).waitFor();
        assert(await denied.getByRole("button", { name: "Subscribe" }).isEnabled(), "a refused filter offers Subscribe again");
        await page.locator('[data-testid="request-tab"] [title="Connected"]').waitFor();
        await page.getByTestId("mqtt-subscribed").getByText("corvanite/demo/sensors/#").waitFor();
        await filterRows().first().getByTestId("mqtt-filter-status").filter({ hasText: "active · QoS 1" }).waitFor();
        await rows().filter({ has: page.getByTestId("live-tag").filter({ hasText: "retained" }) }).first().waitFor();
        assertEqual(await rows().filter({ hasText: "connack" }).count(), 0, "CONNACK rows while control packets are hidden");
        await controlPackets(true);
        await page.locator('[data-testid="live-row"][data-kind="connack"]').waitFor();
        await page.locator('[data-testid="live-row"][data-kind="suback"]').first().waitFor();
        await controlPackets(false);
        // What stays is the broker's refusal, an info entry rather than a control packet.
        const subacks = await page.locator('[data-testid="live-row"][data-kind="suback"]').allInnerTexts();
        assert(subacks.every((t) => t.includes("! Info")), `SUBACK packets hidden again: ${subacks}`);
        await page.getByTestId("mqtt-disconnect").click();
        await status().filter({ hasText: "MQTT · Disconnected" }).waitFor();
      },
    ],
    [
      "mqtt: the palette's demo broker tab is subscribed to the demo's readings and shows one within 5 s of connecting",
      async () => {
        await page.keyboard.press("Control+K");
        await page.keyboard.insertText("Open Built-in Demo MQTT");
        await page.getByText(`Debug: Open Built-in Demo MQTT Broker (${USUAL_DEMO_BROKER_URL})`).waitFor();
        const tab = await openedTab(page, () => page.keyboard.press("Enter"));
        await page.getByTestId("mqtt-panel").waitFor();
        assertEqual(await tab.getByTestId("tab-name").innerText(), "MQTT demo broker", "the tab's name");
        // The address becomes the one the engine reports for its demo broker.
        await demoBrokerUrl();
        await page.getByTestId("mqtt-tab-subscriptions").click();
        assertEqual(await filterRows().count(), 1, "one topic filter");
        assertEqual(await filterRows().first().getByLabel("Topic filter").inputValue(), "corvanite/demo/sensors/#", "the filter");
        assert(await filterRows().first().getByTitle("Subscribe on connect").isChecked(), "ticked: subscribed on connect");
        await page.getByTestId("mqtt-connect").click();
        await connected();
        await rows().filter({ hasText: "corvanite/demo/sensors/room" }).first().waitFor();
        await page.getByTestId("mqtt-disconnect").click();
        await status().filter({ hasText: "MQTT · Disconnected" }).waitFor();
      },
    ],
    [
      "mqtt: against mosquitto the ticked filter is active at QoS 1 and offers Unsubscribe",
      async () => {
        await newMqttTab();
        await setField("mqtt-url", `mqtt://127.0.0.1:${broker.port}`);
        await setFirstFilter("corvanite/e2e/#", 1);
        await page.getByTestId("mqtt-connect").click();
        await connected();
        await filterRows().first().getByTestId("mqtt-filter-status").filter({ hasText: /^active · QoS 1$/ }).waitFor();
        assert(await filterRows().first().getByRole("button", { name: "Unsubscribe" }).isVisible(), "an active filter offers Unsubscribe");
      },
    ],
    [
      "mqtt: a retained hex publish reaches a later mosquitto_sub as those 4 bytes",
      async () => {
        await page.getByTestId("mqtt-tab-publish").click();
        await setField("mqtt-publish-topic", "corvanite/e2e/bin");
        await page.getByLabel("Payload format").selectOption("hex");
        await page.getByRole("textbox", { name: "MQTT payload" }).click();
        await page.keyboard.press("Control+A");
        await page.keyboard.press("Backspace");
        await page.keyboard.insertText("de ad be ef");
        await page.getByLabel("Retain").check();
        await page.getByTestId("mqtt-publish").click();
        await rows().filter({ hasText: "de ad be ef" }).first().waitFor();
        const { stdout } = await run(
          "mosquitto_sub",
          ["-h", "127.0.0.1", "-p", String(broker.port), "-t", "corvanite/e2e/bin", "-C", "1", "-W", "5", "-N"],
          { encoding: "buffer", timeout: 8000 },
        );
        assertEqual([...stdout], [0xde, 0xad, 0xbe, 0xef], "bytes mosquitto_sub got");
      },
    ],
    [
      "mqtt: a QoS 1 message from mosquitto_pub shows its automatic PUBACK only with Control packets",
      async () => {
        await run("mosquitto_pub", ["-h", "127.0.0.1", "-p", String(broker.port), "-q", "1", "-t", "corvanite/e2e/q1", "-m", "hello-q1"]);
        await rows().filter({ hasText: "hello-q1" }).waitFor();
        const pubacks = page.locator('[data-testid="live-row"][data-kind="puback"]');
        assertEqual(await pubacks.count(), 0, "PUBACK rows while control packets are hidden");
        await controlPackets(true);
        await pubacks.filter({ hasText: "Sent" }).first().waitFor();
        await controlPackets(false);
        await rows().filter({ hasText: "hello-q1" }).click();
        await page.getByTestId("live-details").getByText("corvanite/e2e/q1").waitFor();
        // At the default window the details pane is at its least width; its head keeps the
        // close button inside it, and inside the window.
        const details = await page.getByTestId("live-details").boundingBox();
        const close = await page.getByTestId("live-details-head").getByRole("button", { name: "Close", exact: true }).boundingBox();
        const viewport = page.viewportSize();
        assertEqual([viewport.width, viewport.height], [1280, 800], "the default window");
        assert(close.x >= details.x && close.x + close.width <= details.x + details.width, `Close ${JSON.stringify(close)} inside the pane ${JSON.stringify(details)}`);
        assert(close.x + close.width <= viewport.width, `Close ${JSON.stringify(close)} inside the window`);
        await page.screenshot({ path: join(outputDir, "mqtt-mosquitto-light.png") });
      },
    ],
    [
      "mqtt: Disconnect ends with the client's message; keep alive 70000 stores 65535",
      async () => {
        await page.getByTestId("mqtt-disconnect").click();
        await page.getByTestId("live-close-message").filter({ hasText: "Disconnected by you (DISCONNECT sent)" }).waitFor();
        await page.getByTestId("live-reconnect").filter({ hasText: "Reconnect" }).waitFor();
        await page.getByTestId("mqtt-tab-publish").click();
        assert(await page.getByTestId("mqtt-publish").isDisabled(), "Publish is disabled once disconnected");
        await page.getByTestId("mqtt-tab-settings").click();
        const keepAlive = page.getByTestId("mqtt-keep-alive");
        await keepAlive.fill("70000");
        await keepAlive.press("Tab");
        // The settings are drawn again from the stored tab.
        await page.getByTestId("mqtt-tab-publish").click();
        await page.getByTestId("mqtt-tab-settings").click();
        assertEqual(await page.getByTestId("mqtt-keep-alive").inputValue(), "65535", "keep alive stored");
      },
    ],
    [
      "mqtt: stop",
      async () => {
        await browser?.close();
        broker?.stop();
        await server?.stop();
      },
    ],
  ];
}
