// The Mock Servers section in the real desktop window under Xvfb, light and dark: the
// create page of an empty section, then a running server's page. The server is made
// through `corvanite --serve` on the same data directory between the two windows; curl
// gives it a few calls; then the route editor's three tabs on one of its routes.

import { execFileSync } from "node:child_process";
import { rmSync } from "node:fs";
import { assert, tempDir, withEnginePage } from "./harness.mjs";
import { have, meanBrightness, openDesktopWindow } from "./window.test.mjs";

/** A route with two responses, a rule and a script. */
function editedRoute() {
  const json = [{ id: "", key: "Content-Type", value: "application/json", description: "", enabled: true }];
  return {
    id: "",
    name: "Order by id",
    enabled: true,
    method: "GET",
    path: "/orders/:id",
    responses: [
      { id: "rs-ok", name: "Success", status: 200, headers: json, body: '{\n  "id": "{{request.path.id}}",\n  "total": 42\n}', delay_ms: 0 },
      { id: "rs-missing", name: "Not Found", status: 404, headers: json, body: '{\n  "error": "Not Found"\n}', delay_ms: 0 },
    ],
    rules: [{ id: "", name: "Unknown orders", enabled: true, mode: "all", conditions: [{ target: "path", key: "id", op: "greater_than", value: "100" }], response_id: "rs-missing" }],
    default_response_id: "rs-ok",
    script: 'if (req.query.fail) {\n  return 503;\n}\nconsole.log("order", req.params.id);\n',
    origin: "manual",
    origin_label: "",
    origin_id: null,
    hits: 0,
  };
}

export function mockWindowTests() {
  let dataDir;
  let desktop;
  let baseUrl;
  const ready = () => have("Xvfb") && have("xdotool") && have("import") && have("convert");
  const lightAndDark = async (name, action) => {
    const light = await desktop.shotAfter(`window-mock-${name}-light.png`, action);
    const dark = await desktop.darkShot(`window-mock-${name}-dark.png`, light);
    await desktop.settledAfter(() => desktop.keys("ctrl+shift+t"), { what: `the light ${name} again` });
    assert((await meanBrightness(light)) > (await meanBrightness(dark)) + 0.2, `the dark ${name} is darker`);
  };

  return [
    [
      "mock window: the create page of an empty section",
      async () => {
        if (!ready()) return "skip";
        dataDir = tempDir("corvanite-mock-window-data-");
        desktop = await openDesktopWindow(dataDir, "mock-window");
        await desktop.click(720, 884);
        await lightAndDark("create", () => desktop.keys("alt+7"));
        await desktop.close();
        desktop = undefined;
      },
    ],
    [
      "mock window: a running server's page",
      async () => {
        if (!dataDir) return "skip";
        await withEnginePage(dataDir, async ({ call }) => {
          const made = await call("mock_create_server", { draft: { name: "Orders API", port: null, delay_ms: 0, source: { kind: "blank", routes: [] }, start: true } });
          baseUrl = made.server.base_url;
          await call("mock_save_route", { serverId: made.server.config.id, route: editedRoute() });
        });
        desktop = await openDesktopWindow(dataDir, "mock-window-server");
        await desktop.click(720, 884);
        await desktop.settledAfter(() => desktop.keys("alt+7"), { what: "the mock section" });
        const port = new URL(baseUrl).port;
        await lightAndDark("server", () => {
          for (const path of ["/health", "/nowhere", "/health"]) {
            execFileSync("curl", ["-s", "-o", "/dev/null", "--noproxy", "*", `http://127.0.0.1:${port}${path}`], { timeout: 10000 });
          }
        });
      },
    ],
    [
      "mock window: the route editor's responses, rules and script tabs",
      async () => {
        if (!desktop) return "skip";
        // Window coordinates of the page laid out at this window size: the route's row, the
        // Rules and Script tabs, the rule's value field and an empty spot below the rules.
        const away = () => desktop.xdo("mousemove", "--window", desktop.id, "1040", "750");
        await lightAndDark("route-responses", async () => {
          await desktop.click(495, 266);
          await away();
        });
        await lightAndDark("route-rules", async () => {
          await desktop.click(849, 264);
          await desktop.click(1300, 456);
          await desktop.keys("End");
          await desktop.xdo("type", "--delay", "60", "abc");
          await away();
        });
        await lightAndDark("route-script", async () => {
          await desktop.click(917, 264);
          await away();
        });
      },
    ],
    [
      "mock window: stop",
      async () => {
        await desktop?.close();
        if (dataDir) rmSync(dataDir, { recursive: true, force: true });
      },
    ],
  ];
}
