// The call log, the shared state panel and the Chaos Lab in the real desktop window under
// Xvfb, light and dark. The server, its routes, two state keys and an error scenario are
// stored first through `corvanite --serve` on the same data directory; curl gives the
// server its calls while the window shows the log.

import { execFileSync } from "node:child_process";
import { rmSync } from "node:fs";
import { assert, tempDir, withEnginePage } from "./harness.mjs";
import { have, meanBrightness, openDesktopWindow } from "./window.test.mjs";

const JSON_TYPE = [{ id: "", key: "Content-Type", value: "application/json", description: "", enabled: true }];

function route(method, path, status, name, body, script = "") {
  return {
    id: "",
    name,
    enabled: true,
    method,
    path,
    responses: [{ id: "", name: "", status, headers: JSON_TYPE, body, delay_ms: 0 }],
    rules: [],
    default_response_id: "",
    script,
    origin: "manual",
    origin_label: "",
    origin_id: null,
    hits: 0,
  };
}

export function chaosLabWindowTests() {
  let dataDir;
  let desktop;
  let baseUrl;
  const ready = () => have("Xvfb") && have("xdotool") && have("import") && have("convert");
  const send = (...args) => execFileSync("curl", ["-s", "-o", "/dev/null", "--noproxy", "*", "--max-time", "10", ...args], { timeout: 20000 });
  const lightAndDark = async (name, action) => {
    const light = await desktop.shotAfter(`window-chaoslab-${name}-light.png`, action);
    const dark = await desktop.darkShot(`window-chaoslab-${name}-dark.png`, light);
    await desktop.settledAfter(() => desktop.keys("ctrl+shift+t"), { what: `the light ${name} again` });
    assert((await meanBrightness(light)) > (await meanBrightness(dark)) + 0.2, `the dark ${name} is darker`);
  };

  return [
    [
      "chaos lab window: the call log with a selected row",
      async () => {
        if (!ready()) return "skip";
        dataDir = tempDir("corvanite-chaoslab-window-data-");
        await withEnginePage(dataDir, async ({ call }) => {
          const routes = [
            route("GET", "/orders/:id", 200, "Get order", '{"id":"{{params.id}}","total":4900}'),
            route("POST", "/orders", 201, "Create order", '{"created":true}', 'state.set("lastOrder", req.json);\nconsole.log("saved order", req.json.sku);'),
          ];
          const made = await call("mock_create_server", { draft: { name: "Orders API", port: null, delay_ms: 0, source: { kind: "blank", routes }, start: true } });
          baseUrl = made.server.base_url;
          await call("mock_state_set", { key: "cart", value: JSON.stringify({ items: [{ sku: "A-1", qty: 2 }, { sku: "B-7", qty: 1 }], total: 7350, currency: "EUR" }, null, 2) });
          await call("mock_state_set", { key: "greeting", value: "hello" });
          const policy = await call("chaos_get_policy");
          policy.enabled = false;
          await call("chaos_set_policy", { policy });
        });
        desktop = await openDesktopWindow(dataDir, "chaoslab-window");
        await desktop.click(720, 884);
        await desktop.settledAfter(() => desktop.keys("alt+7"), { what: "the mock section" });
        await desktop.settledAfter(() => desktop.click(CALL_LOG_TAB.x, CALL_LOG_TAB.y), { what: "the call log" });
        await desktop.settledAfter(
          () => {
            send(`${baseUrl}/orders/42`);
            send("-X", "POST", "-H", "Content-Type: application/json", "-H", "X-Request-Id: 7f3a", "--data", '{"sku":"A-1","qty":2}', `${baseUrl}/orders`);
            send(`${baseUrl}/nowhere`);
            send(`${baseUrl}/orders/7`);
          },
          { what: "the calls" },
        );
        // The POST row, then the pointer off the list so that no tooltip covers it.
        await lightAndDark("log", async () => {
          await desktop.click(LOG_ROW.x, LOG_ROW.y);
          await desktop.xdo("mousemove", "--window", desktop.id, String(AWAY.x), String(AWAY.y));
        });
      },
    ],
    [
      "chaos lab window: the shared state with its side panel",
      async () => {
        if (!desktop) return "skip";
        await desktop.settledAfter(() => desktop.click(STATE_TAB.x, STATE_TAB.y), { what: "the shared state" });
        await lightAndDark("state", () => desktop.click(EDIT_BUTTON.x, EDIT_BUTTON.y));
      },
    ],
    [
      "chaos lab window: the Chaos Lab after a test run",
      async () => {
        if (!desktop) return "skip";
        await desktop.settledAfter(() => desktop.keys("alt+0"), { what: "the Chaos Lab" });
        await desktop.settledAfter(() => desktop.click(OUTAGE_CARD.x, OUTAGE_CARD.y), { what: "the outage scenario" });
        await desktop.settledAfter(() => desktop.click(START_BUTTON.x, START_BUTTON.y), { what: "chaos started" });
        await desktop.settledAfter(() => desktop.xdo("mousemove", "--window", desktop.id, "700", "500", "click", "--repeat", "6", "5"), { what: "step 4 in view" });
        await lightAndDark("lab", () => desktop.click(SEND_BUTTON.x, SEND_BUTTON.y));
      },
    ],
    [
      "chaos lab window: stop",
      async () => {
        await desktop?.close();
        if (dataDir) rmSync(dataDir, { recursive: true, force: true });
      },
    ],
  ];
}

// Places in the 1440 x 900 window, read off its screenshots.
const CALL_LOG_TAB = { x: 495, y: 138 };
const LOG_ROW = { x: 600, y: 318 };
const STATE_TAB = { x: 602, y: 138 };
const EDIT_BUTTON = { x: 1311, y: 319 };
const OUTAGE_CARD = { x: 1187, y: 478 };
const START_BUTTON = { x: 1270, y: 112 };
const AWAY = { x: 1200, y: 850 };
const SEND_BUTTON = { x: 1245, y: 696 };
