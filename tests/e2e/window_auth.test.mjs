// The auth editor in the real desktop window under Xvfb, light and dark: a saved request
// whose bearer token sits in the OS keychain (the keychain pill), and one whose OAuth 2.0
// settings have a ready token (the token panel). The collection, the requests and the token
// are made first through `corvanite --serve` on the same data directory and keyring.

import { rmSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { assert, haveTestKeyring, repoRoot, tempDir, withEnginePage } from "./harness.mjs";
import { have, meanBrightness, openDesktopWindow } from "./window.test.mjs";

const requireFromUi = createRequire(join(repoRoot, "ui/package.json"));

export function windowAuthTests() {
  let dataDir;
  let work;
  let desktop;
  const ready = () => have("Xvfb") && have("xdotool") && have("import") && have("convert") && haveTestKeyring();

  return [
    [
      "window auth: a bearer request with a keychain token and an OAuth 2.0 request with a ready token, made through the engine",
      async () => {
        if (!ready()) return "skip";
        dataDir = tempDir("corvanite-window-auth-data-");
        work = tempDir("corvanite-window-auth-work-");
        const { OAuth2Server } = await import(requireFromUi.resolve("oauth2-mock-server"));
        const tokens = new OAuth2Server();
        await tokens.issuer.keys.generate("RS256");
        await tokens.start(0, "127.0.0.1");
        tokens.service.on("beforeResponse", (response) => {
          if (response.body.access_token) response.body.access_token = `ord-${"7".repeat(40)}`;
        });
        await withEnginePage(dataDir, async ({ call, server }) => {
          const made = await call("create_collection", { name: "Auth Demo", directoryPath: join(work, "auth-demo"), format: "yaml" });
          const list = await call("list_collections", {});
          const template = list.find((c) => c.id !== made.id).requests[0];
          const base = `http://127.0.0.1:${server.testServerPort}`;
          const oauth2 = {
            grant_type: "client_credentials",
            token_url: `${tokens.issuer.url}/token`,
            client_id: "orders-app",
            client_secret: "orders-secret",
            scope: "read:orders",
          };
          const requests = [
            ["Bearer from keychain", { ...template.auth, type: "bearer", bearer: { token: "tok_window_bearer_value", prefix: "Bearer" } }],
            ["Orders with OAuth", { ...template.auth, type: "oauth2", oauth2 }],
          ];
          for (const [name, auth] of requests) {
            const tab = { ...template, id: "", name, method: "GET", url: `${base}/__debug/fast-ok`, params: [], collection_id: made.id, auth };
            await call("save_collection_request", { collectionId: made.id, requestId: null, tab, folderPath: null });
          }
          const saved = (await call("list_collections", {})).find((c) => c.id === made.id).requests;
          const bearer = saved.find((r) => r.name === "Bearer from keychain");
          assert(String(bearer.auth?.bearer?.token).startsWith("$keychain:auth:"), `the saved token is a reference: ${JSON.stringify(bearer.auth?.bearer)}`);
          // As the request's editor asks: the token is its collection's.
          const orders = saved.find((r) => r.name === "Orders with OAuth");
          await call("oauth2_get_new_token", {
            auth: { type: "oauth2", oauth2 },
            label: 'Request "Orders with OAuth"',
            onProgress: "__CHANNEL__:9999",
            collectionId: made.id,
            requestId: orders.id,
          });
        }).finally(() => tokens.stop());
      },
    ],
    [
      "window auth: the keychain pill and the ready token panel, light and dark",
      async () => {
        if (!ready() || !dataDir) return "skip";
        desktop = await openDesktopWindow(dataDir, "window-auth");
        const { keys: key, click, shotAfter, settledAfter } = desktop;
        // Coordinates of the 1600x1000 window: the tree rows of "Auth Demo", the Auth section.
        // The answer is a screenshot of the open section.
        const openAuthOf = async (rowY, name) => {
          await settledAfter(() => click(200, rowY), { what: "the request's tab" });
          return shotAfter(name, () => click(450, 154));
        };
        const files = { bearerLight: await openAuthOf(181, "window-auth-bearer-light.png") };
        files.bearerDark = await shotAfter("window-auth-bearer-dark.png", () => key("ctrl+shift+t"));
        files.oauthDark = await openAuthOf(209, "window-auth-oauth-dark.png");
        files.oauthLight = await shotAfter("window-auth-oauth-light.png", () => key("ctrl+shift+t"));
        assert((await meanBrightness(files.bearerLight)) > (await meanBrightness(files.bearerDark)) + 0.2, "the dark bearer editor is darker");
        assert((await meanBrightness(files.oauthLight)) > (await meanBrightness(files.oauthDark)) + 0.2, "the dark token panel is darker");
      },
    ],
    [
      "window auth: stop",
      async () => {
        await desktop?.close();
        for (const dir of [dataDir, work]) if (dir) rmSync(dir, { recursive: true, force: true });
        if (!ready()) return "skip";
      },
    ],
  ];
}

/** Only these checks: `scripts/with-keyring node tests/e2e/window_auth.test.mjs`. */
if (import.meta.url === `file://${process.argv[1]}`) {
  const { runTests } = await import("./harness.mjs");
  process.exit((await runTests(windowAuthTests())) ? 1 : 0);
}
