// The chain dialog in the real desktop window under Xvfb, light and dark: a saved
// "Profile" whose bearer token chains `$.token` from a saved "Login" that has a recorded
// response. Both are made, and Login sent once, through `corvanite --serve` on the same
// data directory; the window then opens the dialog from the token's pill and tests the path.

import http from "node:http";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { assert, tempDir, withEnginePage } from "./harness.mjs";
import { have, meanBrightness, openDesktopWindow } from "./window.test.mjs";

export function windowChainingTests() {
  let dataDir;
  let work;
  let desktop;
  const ready = () => have("Xvfb") && have("xdotool") && have("import") && have("convert");

  return [
    [
      "window chaining: Login with a recorded response and Profile chaining its token, made through the engine",
      async () => {
        if (!ready()) return "skip";
        dataDir = tempDir("corvanite-window-chain-data-");
        work = tempDir("corvanite-window-chain-work-");
        const fixture = http.createServer((req, res) => {
          res.setHeader("Content-Type", "application/json");
          res.end(JSON.stringify({ token: "abc", "user-name": "x", items: [1], profile: { id: 7, roles: ["admin", "dev"] } }));
        });
        await new Promise((r) => fixture.listen(0, "127.0.0.1", r));
        await withEnginePage(dataDir, async ({ call, server }) => {
          const made = await call("create_collection", { name: "Chain Demo", directoryPath: join(work, "chain-demo"), format: "yaml" });
          const template = (await call("list_collections", {})).find((c) => c.id !== made.id).requests[0];
          const tabOf = (name, url, auth) => ({ ...template, id: "", name, method: "GET", url, params: [], headers: [], collection_id: made.id, auth });
          const loginUrl = `http://127.0.0.1:${fixture.address().port}/login`;
          await call("save_collection_request", { collectionId: made.id, requestId: null, tab: tabOf("Login", loginUrl, template.auth), folderPath: null });
          const login = (await call("list_collections", {})).find((c) => c.id === made.id).requests.find((r) => r.name === "Login");
          const token = `{{$chain("${login.id}", "body", "$.token", "if_missing_or_expired", 300)}}`;
          const auth = { ...template.auth, type: "bearer", bearer: { token, prefix: "Bearer" } };
          const profileUrl = `http://127.0.0.1:${server.testServerPort}/__debug/fast-ok`;
          await call("save_collection_request", { collectionId: made.id, requestId: null, tab: tabOf("Profile", profileUrl, auth), folderPath: null });
          await call("execute_http_request", { tab: { ...login, dirty: false }, onEvent: "__CHANNEL__:9998", onStream: "__CHANNEL__:9999" });
          const stored = await call("get_chain_source", { requestId: login.id });
          assert(stored && stored.status_code === 200, `Login's recorded response: ${JSON.stringify(stored)}`);
        }).finally(() => fixture.close());
      },
    ],
    [
      "window chaining: the dialog with the tree and a Test result, light and dark",
      async () => {
        if (!ready() || !dataDir) return "skip";
        desktop = await openDesktopWindow(dataDir, "window-chain");
        const { keys, click, shotAfter, settledAfter } = desktop;
        // Coordinates of the 1600x1000 window: the "Profile" row of "Chain Demo", the Auth
        // section, the token's pill, then the dialog's Test button.
        await settledAfter(() => click(200, 209), { what: "Profile's tab" });
        await settledAfter(() => click(450, 154), { what: "the Auth section" });
        await settledAfter(() => click(...POSITIONS.pill), { what: "the chain dialog" });
        const light = await shotAfter("window-chain-dialog-light.png", () => click(...POSITIONS.test));
        const dark = await shotAfter("window-chain-dialog-dark.png", () => keys("ctrl+shift+t"));
        assert((await meanBrightness(light)) > (await meanBrightness(dark)) + 0.2, "the dark dialog is darker");
      },
    ],
    [
      "window chaining: stop",
      async () => {
        await desktop?.close();
        for (const dir of [dataDir, work]) if (dir) rmSync(dir, { recursive: true, force: true });
        if (!ready()) return "skip";
      },
    ],
  ];
}

/** Where the pill and the Test button sit in the 1600x1000 window. */
const POSITIONS = { pill: [600, 250], test: [1191, 720] };

/** Only these checks: `node tests/e2e/window_chaining.test.mjs`. */
if (import.meta.url === `file://${process.argv[1]}`) {
  const { runTests } = await import("./harness.mjs");
  process.exit((await runTests(windowChainingTests())) ? 1 : 0);
}
