// The interface served by `corvanite --serve`, driven in Chromium.

import http from "node:http";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual, launchBrowser, outputDir, startHeadless, waitForEngine } from "./harness.mjs";

/** Raw upgrade request to /ipc; resolves with the HTTP status the server answered. */
function upgradeStatus(port, { host, origin, protocol }) {
  return new Promise((resolve, reject) => {
    const headers = {
      Host: host,
      Connection: "Upgrade",
      Upgrade: "websocket",
      "Sec-WebSocket-Version": "13",
      "Sec-WebSocket-Key": Buffer.from("0123456789abcdef").toString("base64"),
    };
    if (origin) headers.Origin = origin;
    if (protocol) headers["Sec-WebSocket-Protocol"] = protocol;
    const req = http.request({ host: "127.0.0.1", port, path: "/ipc", headers });
    req.on("upgrade", (res, socket) => {
      socket.destroy();
      resolve(res.statusCode);
    });
    req.on("response", (res) => {
      res.resume();
      resolve(res.statusCode);
    });
    req.on("error", reject);
    req.setTimeout(10000, () => req.destroy(new Error("upgrade request timed out")));
    req.end();
  });
}

/** Calls a command through the page's bridge and turns the outcome into a reply form. */
async function callInPage(page, cmd, args) {
  return page.evaluate(
    async ([cmd, args]) => {
      const bridge = window.__CORVANITE_BRIDGE__;
      if (!bridge) return { noBridge: true };
      try {
        return { status: "ok", data: await bridge.invoke(cmd, args) };
      } catch (reason) {
        if (reason instanceof Error) return { thrown: reason.message };
        return { status: "error", error: reason };
      }
    },
    [cmd, args],
  );
}

export function headlessTests() {
  let server;
  let browser;
  let page;
  const setup = async () => {
    server = await startHeadless();
    browser = await launchBrowser();
    page = await browser.context.newPage();
  };
  const teardown = async () => {
    await browser?.close();
    await server?.stop();
  };
  return [
    ["headless: start the server and the browser", setup],
    [
      "headless: /, /flows and /Index.html answer the boot page as text/html; /logo.svg as image/svg+xml",
      async () => {
        let boot = null;
        for (const path of ["/", "/flows", "/Index.html", "/assets/missing.js"]) {
          const res = await page.request.get(server.origin + path);
          assertEqual(res.status(), 200, `${path} status`);
          assertEqual(res.headers()["content-type"], "text/html", `${path} content type`);
          const body = await res.text();
          assert(body.includes('id="boot-splash"'), `${path} is the boot page`);
          if (boot === null) boot = body;
          assertEqual(body, boot, `${path} body`);
        }
        const logo = await page.request.get(server.origin + "/logo.svg");
        assertEqual(logo.headers()["content-type"], "image/svg+xml", "/logo.svg content type");
      },
    ],
    [
      "headless: with corvanite.theme dark the splash is drawn on #121212",
      async () => {
        const dark = await browser.context.newPage();
        await dark.addInitScript(() => localStorage.setItem("corvanite.theme", "dark"));
        // Without the main script the splash stays up: what the first frames show.
        await dark.route("**/assets/*.js", (route) => route.abort());
        await dark.goto(server.origin + "/");
        const look = await dark.evaluate(() => ({
          theme: document.documentElement.dataset.theme,
          dark: document.documentElement.classList.contains("dark"),
          splashVisible: getComputedStyle(document.getElementById("boot-splash")).display !== "none",
          background: getComputedStyle(document.body).backgroundColor,
        }));
        assertEqual(look, { theme: "dark", dark: true, splashVisible: true, background: "rgb(18, 18, 18)" }, "dark splash");
        mkdirSync(outputDir, { recursive: true });
        await dark.screenshot({ path: join(outputDir, "splash-dark.png") });
        await dark.close();
        const light = await browser.context.newPage();
        await light.addInitScript(() => localStorage.setItem("corvanite.theme", "sepia"));
        await light.route("**/assets/*.js", (route) => route.abort());
        await light.goto(server.origin + "/");
        assertEqual(await light.evaluate(() => getComputedStyle(document.body).backgroundColor), "rgb(255, 255, 255)", "other values start light");
        await light.close();
      },
    ],
    [
      "headless: the app connects with the launch token and get_engine_health answers the Healthy report",
      async () => {
        await page.goto(server.url);
        await waitForEngine(page);
        assert(!(await page.evaluate(() => location.hash)).includes("token"), "the token is removed from the address");
        const reply = await callInPage(page, "get_engine_health");
        assertEqual(reply.status, "ok", "reply status");
        assertEqual(reply.data.status, "Healthy", "engine status");
        mkdirSync(outputDir, { recursive: true });
        await page.screenshot({ path: join(outputDir, "workbench.png") });
      },
    ],
    [
      "headless: without the launch token, or with a wrong one, the page says what is missing and shows no data",
      async () => {
        const wrongToken = server.token.replace(/^./, (c) => (c === "a" ? "b" : "a"));
        for (const [what, address] of [
          ["no token", `${server.origin}/`],
          ["wrong token", `${server.origin}/#token=${wrongToken}`],
        ]) {
          // A page of its own: its session storage holds no token from an earlier load.
          const bare = await browser.context.newPage();
          await bare.goto(address);
          const note = bare.getByTestId("engine-missing");
          await note.filter({ hasText: "Open the address printed by corvanite --serve, with its token" }).waitFor();
          assertEqual(await bare.getByTestId("engine-status").innerText(), "Engine: Not connected", `${what}: status`);
          assertEqual(await bare.locator('[aria-label="Active Environment Switcher"]').count(), 0, `${what}: no environments`);
          assertEqual(await bare.getByTestId("request-url").count(), 0, `${what}: no request editor`);
          if (what === "no token") {
            mkdirSync(outputDir, { recursive: true });
            await bare.screenshot({ path: join(outputDir, "engine-missing.png") });
          }
          await bare.close();
        }
      },
    ],
    [
      "headless: app_ready replies null without a window",
      async () => assertEqual(await callInPage(page, "app_ready"), { status: "ok", data: null }, "app_ready"),
    ],
    [
      "headless: an unknown command answers status error",
      async () => {
        for (const name of ["no_such_command", "GET_ENGINE_HEALTH", "get_engine_health "]) {
          const reply = await callInPage(page, name);
          assertEqual(reply, { status: "error", error: `Command ${name} not found` }, name);
        }
      },
    ],
    [
      "headless: refused plugin calls get the permission text",
      async () => {
        for (const key of ["plugin:clipboard-manager|write_text", "plugin:window|show", "plugin:shell|execute", "plugin:fs|read_text_file"]) {
          const reply = await callInPage(page, key, { text: "x" });
          assertEqual(reply, { status: "error", error: `Command ${key} not allowed by ACL` }, key);
        }
        const bad = await callInPage(page, "plugin:shell|open", { path: "file:///etc/passwd" });
        assertEqual(bad.status, "error", "shell open of a file address");
      },
    ],
    [
      "headless: a wrong token, origin or host gets 403 and no command runs",
      async () => {
        const host = `127.0.0.1:${server.port}`;
        const good = { host, origin: server.origin, protocol: `corvanite.${server.token}` };
        const wrongToken = server.token.replace(/^./, (c) => (c === "a" ? "b" : "a"));
        const cases = [
          ["wrong token", { ...good, protocol: `corvanite.${wrongToken}` }],
          ["no token", { ...good, protocol: undefined }],
          ["foreign origin", { ...good, origin: "http://evil.example" }],
          ["rebinding host", { ...good, host: `evil.example:${server.port}` }],
        ];
        for (const [what, request] of cases) assertEqual(await upgradeStatus(server.port, request), 403, what);
        assertEqual(await upgradeStatus(server.port, good), 101, "right token");
        // The page of another origin cannot reach /ipc even with the token.
        const opened = await page.evaluate(
          ([port, token]) =>
            new Promise((resolve) => {
              const ws = new WebSocket(`ws://127.0.0.1:${port}/ipc`, [`corvanite.${token}x`]);
              ws.onopen = () => resolve(true);
              ws.onerror = () => resolve(false);
            }),
          [server.port, server.token],
        );
        assertEqual(opened, false, "a page with a wrong token cannot open /ipc");
      },
    ],
    [
      "headless: every page answer carries the content security policy and X-Frame-Options DENY",
      async () => {
        const boot = await (await page.request.get(server.origin + "/")).text();
        const main = /src="(\/assets\/index-[^"]+\.js)"/.exec(boot)?.[1];
        assert(main, "the boot page names its main script");
        for (const path of ["/", "/flows", "/logo.svg", main, "/assets/missing.js"]) {
          const headers = (await page.request.get(server.origin + path)).headers();
          const policy = headers["content-security-policy"] ?? "";
          for (const part of ["default-src 'self'", "object-src 'none'", "frame-ancestors 'none'", "script-src 'self'"]) {
            assert(policy.includes(part), `${path}: policy ${JSON.stringify(policy)} lacks ${part}`);
          }
          assertEqual(headers["x-frame-options"], "DENY", `${path} X-Frame-Options`);
        }
      },
    ],
    [
      "headless: the app runs under its policy without a violation",
      async () => {
        const strict = await browser.context.newPage();
        const violations = [];
        strict.on("console", (message) => {
          if (/Content Security Policy/i.test(message.text())) violations.push(message.text());
        });
        await strict.goto(server.url);
        await waitForEngine(strict);
        // Everything the page loads is in (the bridge's WebSocket aside), and every console
        // message sent before a round trip into the page has reached the test.
        await strict.waitForLoadState("networkidle");
        await strict.evaluate(() => document.readyState);
        await strict.close();
        assertEqual(violations, [], "policy violations");
      },
    ],
    [
      "headless: the app framed by a page on another loopback port does not render",
      async () => {
        const framer = http.createServer((req, res) => {
          res.setHeader("Content-Type", "text/html");
          res.end(`<!doctype html><iframe id="app" src="${server.origin}/" width="800" height="600"></iframe>`);
        });
        await new Promise((resolve) => framer.listen(0, "127.0.0.1", resolve));
        const outer = await browser.context.newPage();
        try {
          // The outer page's load waits for its frame's, refused or not; a framed app would
          // hold its root from its first document on.
          await outer.goto(`http://127.0.0.1:${framer.address().port}/`, { waitUntil: "load" });
          const rendered = [];
          for (const frame of outer.frames()) {
            if (frame === outer.mainFrame()) continue;
            // A refused frame holds an error page that may never answer: bounded.
            const shown = await Promise.race([
              frame
                .evaluate(() => Boolean(document.getElementById("boot-splash") || document.getElementById("root")))
                .catch(() => false),
              new Promise((resolve) => setTimeout(() => resolve(false), 3000)),
            ]);
            if (shown) rendered.push(frame.url());
          }
          assertEqual(rendered, [], "frames that rendered the app");
          mkdirSync(outputDir, { recursive: true });
          await outer.screenshot({ path: join(outputDir, "framed-refused.png") });
        } finally {
          await outer.close();
          framer.closeAllConnections?.();  // the browser keeps its connection alive
          await new Promise((resolve) => framer.close(resolve));
        }
      },
    ],
    ["headless: stop", teardown],
  ];
}
