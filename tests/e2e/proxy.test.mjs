// The Capture Proxy section and view driven in Chromium against `corvanite --serve`, with
// curl as the client and loopback Node origins: settings, start and its refusals, the
// Root CA, host filters, the live traffic table, the exchange detail and the setup guide.
// A page init script answers the save dialog from a queue and can fail chosen commands.

import { execFile, execFileSync } from "node:child_process";
import { readFileSync, rmSync } from "node:fs";
import http from "node:http";
import net from "node:net";
import { join } from "node:path";
import { promisify } from "node:util";
import { answerPluginCalls, assert, assertEqual, callInPage, freePort, launchBrowser, pollUntil, startHeadless, tempDir, waitForEngine } from "./harness.mjs";

/** A loopback origin: JSON for any path, a 300 KB text body at /big-text, 12 MiB at
 *  /huge, binary bytes at /binary, a 404 at /missing. */
function startOrigin() {
  const server = http.createServer((req, res) => {
    const path = req.url.split("?")[0];
    if (path === "/missing") {
      res.writeHead(404, { "Content-Type": "application/json" });
      res.end('{"error":"missing"}');
    } else if (path === "/big-text") {
      res.writeHead(200, { "Content-Type": "text/plain" });
      res.end("line of text\n".repeat(24000));
    } else if (path === "/huge") {
      res.writeHead(200, { "Content-Type": "text/plain" });
      res.end(Buffer.alloc(12 * 1024 * 1024, 0x61));
    } else if (path === "/binary") {
      res.writeHead(200, { "Content-Type": "application/octet-stream" });
      res.end(Buffer.from(Array.from({ length: 8192 }, (_, i) => i % 256)));
    } else {
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ ok: true, path: req.url, items: [1, 2] }));
    }
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

const run = promisify(execFile);

/** curl through the proxy; answers the status code. Asynchronous: the origin answers
 *  from this same process. */
async function curlThrough(proxyPort, url, extra = []) {
  const { stdout } = await run("curl", ["-s", "-o", "/dev/null", "-w", "%{http_code}", "--noproxy", "", "-x", `http://127.0.0.1:${proxyPort}`, ...extra, url], {
    timeout: 20000,
  });
  return stdout;
}

export function proxyTests() {
  let server;
  let browser;
  let page;
  let origin;
  let port;
  let held;
  let folder;
  const toast = (title) => page.getByTestId("toast").filter({ has: page.getByTestId("toast-title").getByText(title, { exact: true }) });
  const dismissToasts = () => page.evaluate(() => document.querySelectorAll('[data-testid="toast"] button[aria-label="Dismiss notification"]').forEach((b) => b.click()));
  const sidebar = () => page.getByTestId("proxy-sidebar");
  const rows = () => page.getByTestId("proxy-row");
  const originUrl = (path) => `http://127.0.0.1:${origin.address().port}${path}`;
  const setPort = async (value) => {
    const form = page.getByTestId("proxy-settings-form");
    if (!(await form.isVisible())) await sidebar().getByRole("button", { name: "Proxy settings", exact: true }).click();
    await form.getByRole("spinbutton", { name: "Port" }).fill(String(value));
    await form.getByRole("button", { name: "Apply" }).click();
  };
  /** Runs the palette's command whose title holds `text`, once the palette lists it. */
  const runPalette = async (text) => {
    await page.keyboard.press("Control+k");
    const palette = page.getByRole("dialog", { name: "Global Command Palette" });
    await palette.getByRole("combobox", { name: "Search commands" }).fill(text);
    await palette.getByRole("option").first().filter({ hasText: text }).waitFor();
    await page.keyboard.press("Enter");
    await page.getByRole("dialog", { name: "Global Command Palette" }).waitFor({ state: "detached" });
  };
  const waitForRows = (n) => page.waitForFunction((n) => document.querySelectorAll('[data-testid="proxy-row"]').length === n, n);

  return [
    [
      "proxy: start the server, the browser and a loopback origin; Alt+5 opens the section",
      async () => {
        folder = tempDir("corvanite-e2e-proxy-");
        server = await startHeadless();
        browser = await launchBrowser();
        await browser.context.addInitScript(answerPluginCalls);
        page = await browser.context.newPage();
        await page.goto(server.url);
        await waitForEngine(page);
        origin = await startOrigin();
        await page.locator("body").press("Alt+5");
        await sidebar().waitFor();
        await page.getByTestId("proxy-inspector").waitFor();
        assertEqual(await page.getByTestId("proxy-title").innerText(), "Proxy stopped", "the stopped state");
      },
    ],
    [
      "proxy: port 0 is refused with the form left open; a held port makes the start fail with the engine's words",
      async () => {
        await setPort(0);
        const refused = toast("Proxy settings");
        await refused.waitFor();
        assertEqual(await refused.getByTestId("toast-message").innerText(), "The port must be a number from 1 to 65535.", "the port message");
        assert(await page.getByTestId("proxy-settings-form").isVisible(), "the form stays open");
        await dismissToasts();
        held = net.createServer();
        await new Promise((r) => held.listen(0, "127.0.0.1", r));
        await setPort(held.address().port);
        await page.getByTestId("proxy-settings-form").waitFor({ state: "detached" });
        await page.getByTestId("proxy-toggle").click();
        await toast("Proxy did not start").waitFor();
        const error = page.getByTestId("proxy-error");
        await error.waitFor();
        assert((await error.innerText()).includes("already in use"), `the engine's error: ${await error.innerText()}`);
        assertEqual(await page.getByTestId("proxy-dot").getAttribute("data-state"), "error", "the red dot");
        await dismissToasts();
      },
    ],
    [
      "proxy: beside Listen on all interfaces the settings say what it opens to the network",
      async () => {
        await sidebar().getByRole("button", { name: "Proxy settings", exact: true }).click();
        const form = page.getByTestId("proxy-settings-form");
        await form.waitFor();
        const warning = form.getByTestId("proxy-listen-all-warning");
        assertEqual(
          await warning.innerText(),
          "Any device on the network can then use this computer as a proxy to reach whatever it can reach.",
          "the warning",
        );
        const label = form.locator("label").filter({ hasText: "Listen on all interfaces (0.0.0.0)" });
        assert((await label.innerText()).includes("Any device on the network"), "the warning stands beside the switch");
        await form.getByRole("button", { name: "Cancel" }).click();
        await form.waitFor({ state: "detached" });
      },
    ],
    [
      "proxy: a free port, Apply and the card's Start show Capturing on 127.0.0.1:<port>; the card's button then reads Stop",
      async () => {
        port = await freePort();
        await setPort(port);
        await page.getByTestId("proxy-settings-form").waitFor({ state: "detached" });
        const card = page.getByTestId("proxy-status");
        assertEqual(await card.getByRole("switch").count(), 0, "no switch on the card");
        assertEqual(await card.getByRole("button", { name: "Proxy settings", exact: true }).getAttribute("title"), "Proxy settings", "the gear's tooltip");
        const toggle = card.getByTestId("proxy-toggle");
        assertEqual(await toggle.innerText(), "Start", "the stopped card's button");
        await toggle.click();
        await page.getByTestId("proxy-title").filter({ hasText: "Capturing" }).waitFor();
        await toggle.filter({ hasText: /^Stop$/ }).waitFor();
        assertEqual(await page.getByTestId("proxy-address").innerText(), `127.0.0.1:${port} · 0 captured`, "the address line");
        await page.getByTestId("proxy-empty").getByText("Waiting for traffic…").waitFor();
        await page.getByTestId("server-proxy").filter({ hasText: `Proxy :${port}` }).waitFor();
      },
    ],
    [
      "proxy: a JSON exchange arrives as a flashing row and opens on its response, request query and timing",
      async () => {
        assertEqual(await curlThrough(port, originUrl("/items?q=a+b&x=%41")), "200", "the origin's answer through the proxy");
        await waitForRows(1);
        await page.getByTestId("proxy-address").filter({ hasText: " · 1 captured" }).waitFor();
        const row = rows().first();
        assert((await row.getAttribute("data-fresh")) !== null, "the new row flashes");
        await row.getByTestId("proxy-status-cell").filter({ hasText: "200" }).waitFor();
        assertEqual(await row.getByTestId("proxy-row-seq").innerText(), "1", "the sequence number");
        assert((await row.innerText()).includes("GET"), "the method pill");
        assertEqual(await row.getByTestId("proxy-row-host").innerText(), "127.0.0.1", "the host");
        assertEqual(await row.getByTestId("proxy-row-path").innerText(), "/items?q=a+b&x=%41", "the path");
        assertEqual(await row.getByTestId("proxy-row-type").innerText(), "JSON", "the type");
        assert(/B$/.test(await row.getByTestId("proxy-row-size").innerText()), "a size");
        assert(/ms$/.test(await row.getByTestId("proxy-row-time").innerText()), "a time");
        // Nothing was selected: the first row was selected on arrival.
        const detail = page.getByTestId("proxy-detail");
        await detail.waitFor();
        const responseTab = page.getByTestId("proxy-detail-tab-response");
        assert(/^Response \(\d+\)$/.test(await responseTab.innerText()), `the response tab: ${await responseTab.innerText()}`);
        assertEqual(await responseTab.getAttribute("aria-selected"), "true", "the response tab is first");
        const viewer = detail.getByTestId("proxy-body-viewer");
        await viewer.waitFor();
        assert((await viewer.innerText()).includes('"ok": true'), `the pretty body: ${await viewer.innerText()}`);
        await page.getByTestId("proxy-detail-tab-request").click();
        const query = detail.getByTestId("proxy-query");
        assertEqual(await query.locator("h3").innerText(), "Query (2)", "the query block");
        assertEqual(await query.getByTestId("kv-value").allInnerTexts(), ["a b", "A"], "the decoded query values");
        await page.getByTestId("proxy-detail-tab-timing").click();
        assertEqual(await detail.getByTestId("proxy-timing-row").count(), 4, "four phases");
        assert((await detail.getByTestId("proxy-timing-note").innerText()).includes("HTTP/1.1"), "the note names the client's version");
        await page.getByTestId("proxy-detail-tab-response").click();
      },
    ],
    [
      "proxy: cURL copies the exchange; Open in Request Builder opens a tab with its URL; Save to Collection opens the save dialog",
      async () => {
        await browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: server.origin });
        await page.getByRole("button", { name: "cURL", exact: true }).click();
        await toast("Copied cURL").waitFor();
        const copied = await page.evaluate(() => navigator.clipboard.readText());
        assert(copied.startsWith(`curl -X GET '${originUrl("/items?q=a+b&x=%41")}'`), `the copied command: ${copied}`);
        await dismissToasts();
        await page.getByRole("button", { name: "Open in Request Builder" }).click();
        await page.getByTestId("request-url").filter({ hasText: originUrl("/items?q=a+b&x=%41") }).waitFor();
        await page.locator("body").press("Alt+5");
        await page.getByTestId("proxy-detail").waitFor();
        await page.getByRole("button", { name: "Save to Collection" }).click();
        const dialog = page.getByTestId("save-request-dialog");
        await dialog.waitFor();
        await page.keyboard.press("Escape");
        await dialog.waitFor({ state: "detached" });
        await page.locator("body").press("Alt+5");
        await page.getByTestId("proxy-inspector").waitFor();
      },
    ],
    [
      "proxy: filters narrow the rows and the count; follow, arrow keys, delete and clear move the selection",
      async () => {
        assertEqual(await curlThrough(port, originUrl("/missing")), "404", "the 404");
        assertEqual(await curlThrough(port, originUrl("/other")), "200", "another 200");
        await waitForRows(3);
        await page.getByTestId("proxy-count").filter({ hasText: "3 captured" }).waitFor();
        await page.getByRole("combobox", { name: "Status code" }).selectOption("4xx");
        await waitForRows(1);
        assertEqual(await page.getByTestId("proxy-count").innerText(), "1 of 3", "the filtered count");
        await page.getByRole("combobox", { name: "Status code" }).selectOption("all");
        await page.getByRole("textbox", { name: "Filter by domain or URL" }).fill("OTHER");
        await waitForRows(1);
        assertEqual(await rows().first().getByTestId("proxy-row-path").innerText(), "/other", "the URL filter");
        await page.getByRole("textbox", { name: "Filter by domain or URL" }).fill("");
        await waitForRows(3);

        await page.getByText("Follow new", { exact: true }).click();
        assertEqual(await curlThrough(port, originUrl("/followed")), "200", "a followed request");
        await waitForRows(4);
        await page.getByTestId("proxy-detail-url").filter({ hasText: "/followed" }).waitFor();
        await page.getByText("Follow new", { exact: true }).click();

        await page.getByTestId("proxy-traffic").focus();
        await page.keyboard.press("ArrowDown");
        await page.getByTestId("proxy-detail-url").filter({ hasText: "/other" }).waitFor();
        await page.getByRole("button", { name: "Remove from the log" }).click();
        await waitForRows(3);
        await page.getByTestId("proxy-detail-url").filter({ hasText: "/missing" }).waitFor();
      },
    ],
    [
      "proxy: a refused delete says so and the row comes back",
      async () => {
        await page.evaluate(() => (window.__failCommands.proxy_delete_exchange = "refused by the test"));
        await page.getByRole("button", { name: "Remove from the log" }).click();
        const refused = toast("Could not delete the exchange");
        await refused.waitFor();
        assertEqual(await refused.getByTestId("toast-message").innerText(), "refused by the test", "the message");
        await waitForRows(3);
        await page.evaluate(() => delete window.__failCommands.proxy_delete_exchange);
        await dismissToasts();
      },
    ],
    [
      "proxy: large, cut and binary bodies say what is shown; Clear empties the table",
      async () => {
        await page.getByText("Follow new", { exact: true }).click();
        const cases = [
          ["/big-text", "proxy-body-truncated", "Showing the first 256 KB."],
          ["/huge", "proxy-body-kept", "Only the first 8.00 MB of 12.00 MB were kept."],
          ["/binary", "proxy-body-truncated", "Showing the first 4 KB as hex."],
        ];
        for (const [path, testId, text] of cases) {
          assertEqual(await curlThrough(port, originUrl(path)), "200", path);
          await page.getByTestId("proxy-detail-url").filter({ hasText: path }).waitFor();
          await page.getByTestId(testId).filter({ hasText: text }).waitFor();
        }
        await page.getByText("Follow new", { exact: true }).click();
        await page.getByRole("button", { name: "Clear", exact: true }).click();
        await page.getByTestId("proxy-empty").getByText("Waiting for traffic…").waitFor();
      },
    ],
    [
      "proxy: credentials of a captured request are masked until revealed; Open in Request Builder moves them into the auth",
      async () => {
        await page.getByText("Follow new", { exact: true }).click();
        const sent = await curlThrough(port, originUrl("/private"), ["-H", "Authorization: Bearer secret-token-1", "-H", "Cookie: sid=abc"]);
        assertEqual(sent, "200", "the private request");
        await page.getByTestId("proxy-detail-url").filter({ hasText: "/private" }).waitFor();
        await page.getByText("Follow new", { exact: true }).click();
        await page.getByTestId("proxy-detail-tab-request").click();
        const headers = page.getByTestId("proxy-request-headers");
        // The capture keeps header names in lower case.
        const row = (name) => headers.getByTestId("kv-row").filter({ has: page.getByTestId("kv-key").getByText(name, { exact: true }) });
        for (const name of ["authorization", "cookie"]) {
          assertEqual(await row(name).getByTestId("kv-value").innerText(), "••••••••", `${name} is masked`);
        }
        assert(!(await headers.innerText()).includes("secret-token-1"), "the token is not shown");
        assertEqual(await row("accept").getByTestId("kv-value").innerText(), "*/*", "other headers show as they are");
        await row("authorization").getByRole("button", { name: "Reveal authorization" }).click();
        assertEqual(await row("authorization").getByTestId("kv-value").innerText(), "Bearer secret-token-1", "revealed");
        assertEqual(await row("cookie").getByTestId("kv-value").innerText(), "••••••••", "the cookie stays masked");
        await row("authorization").getByRole("button", { name: "Hide authorization" }).click();
        assertEqual(await row("authorization").getByTestId("kv-value").innerText(), "••••••••", "masked again");
        await page.getByRole("button", { name: "Open in Request Builder" }).click();
        await toast("Captured request").filter({ hasText: "became the request's Bearer Token auth" }).waitFor();
        await toast("Captured request").filter({ hasText: "The captured Cookie header was left out" }).waitFor();
        await page.getByTestId("request-url").filter({ hasText: originUrl("/private") }).waitFor();
        await dismissToasts();
        await page.locator("body").press("Alt+5");
        await page.getByTestId("proxy-inspector").waitFor();
        await page.getByRole("button", { name: "Clear", exact: true }).click();
        await page.getByTestId("proxy-empty").getByText("Waiting for traffic…").waitFor();
      },
    ],
    [
      "proxy: a CONNECT without decryption is a tunnel row with no tabs",
      async () => {
        // The origin speaks plain HTTP: the tunnel opens, curl's TLS fails inside it.
        try {
          await curlThrough(port, `https://127.0.0.1:${origin.address().port}/`, ["--max-time", "5"]);
        } catch {
          // curl exits non-zero: the TLS handshake with a plain HTTP origin fails.
        }
        await waitForRows(1);
        await rows().first().click();
        const tunnel = page.getByTestId("proxy-tunnel");
        await tunnel.waitFor();
        assert((await tunnel.innerText()).includes("Encrypted HTTPS tunnel"), "the tunnel block");
        assertEqual(await page.getByTestId("proxy-detail-tab-request").count(), 0, "no tabs");
        await pollUntil(async () => ["Tunnel", "Failed", "Open"].includes(await rows().first().getByTestId("proxy-status-cell").innerText()));
      },
    ],
    [
      "proxy: Decrypt HTTPS shows the CA; the export writes the certificate whose fingerprint is shown; a new CA replaces it",
      async () => {
        await sidebar().getByText("Decrypt HTTPS", { exact: true }).click();
        const fingerprint = page.getByTestId("proxy-ca-fingerprint");
        await fingerprint.waitFor();
        assert((await page.getByTestId("proxy-ca-name").innerText()).length > 0, "the CA's name");
        assert((await page.getByTestId("proxy-ca-valid").innerText()).startsWith("Valid until "), "the validity");
        const shown = (await fingerprint.innerText()).trim();
        const file = join(folder, "root-ca.pem");
        await page.evaluate((path) => window.__dialogAnswers.push(path), file);
        await sidebar().getByRole("button", { name: "Export CA…" }).click();
        const exported = toast("Root CA exported");
        await exported.waitFor();
        assert((await exported.getByTestId("toast-message").innerText()).includes(file), "the toast names the path");
        const openssl = execFileSync("openssl", ["x509", "-noout", "-fingerprint", "-sha256", "-in", file], { encoding: "utf8" });
        assertEqual(openssl.trim().split("=")[1].toUpperCase(), shown.toUpperCase(), "the file's fingerprint");
        assert(readFileSync(file, "utf8").startsWith("-----BEGIN CERTIFICATE-----"), "a PEM file");
        await dismissToasts();
        await page.getByRole("button", { name: "Create a new Root CA" }).click();
        const ask = page.getByRole("alertdialog", { name: "New Root CA" });
        await ask.waitFor();
        await ask.getByRole("button", { name: "Create new CA" }).click();
        await toast("New Root CA created").waitFor();
        await pollUntil(async () => (await fingerprint.innerText()).trim() !== shown);
        await dismissToasts();
      },
    ],
    [
      "proxy: typed hosts become a list, Reset follows it, and another caller's settings replace what was typed",
      async () => {
        const include = sidebar().getByRole("textbox", { name: "Only capture (include)" });
        await include.fill("a, b\nc");
        const reset = sidebar().getByRole("button", { name: "Reset" });
        assert(await reset.isEnabled(), "Reset is offered for a change");
        await sidebar().getByRole("button", { name: "Apply filters" }).click();
        await pollUntil(async () => (await include.inputValue()) === "a\nb\nc");
        assert(!(await reset.isEnabled()), "Reset is disabled once applied");
        await include.fill("typed, not applied");
        const status = await callInPage(page, "proxy_status");
        const settings = { ...status.data.settings, include_hosts: ["elsewhere.example"], exclude_hosts: [] };
        assertEqual((await callInPage(page, "proxy_update_settings", { settings })).status, "ok", "another caller's update");
        await pollUntil(async () => (await include.inputValue()) === "elsewhere.example");
        await include.fill("");
        await sidebar().getByRole("button", { name: "Apply filters" }).click();
        await pollUntil(async () => (await callInPage(page, "proxy_status")).data.settings.include_hosts?.length === 0);
      },
    ],
    [
      "proxy: the setup guide opens from the sidebar and the palette, switches tabs and copies the curl step",
      async () => {
        await sidebar().getByRole("button", { name: "Setup guide" }).click();
        const guide = page.getByTestId("proxy-guide");
        await guide.waitFor();
        await guide.getByRole("tab", { name: "CLI & SDKs" }).click();
        const curlStep = guide.getByTestId("proxy-guide-step").filter({ hasText: "curl" }).first();
        await curlStep.getByRole("button", { name: "Copy" }).click();
        await toast("Copied command").waitFor();
        const copied = await page.evaluate(() => navigator.clipboard.readText());
        const cert = (await callInPage(page, "proxy_status")).data.ca.cert_path;
        assert(copied.includes(`--cacert "${cert}"`), `the curl step names the CA file: ${copied}`);
        await page.keyboard.press("Escape");
        await guide.waitFor({ state: "detached" });
        await runPalette("HTTPS Setup Guide");
        await guide.waitFor();
        assertEqual(await guide.getByRole("tab", { name: "CLI & SDKs" }).getAttribute("aria-selected"), "true", "the chosen tab is kept");
        await page.keyboard.press("Escape");
        await dismissToasts();
        const { stdout: pageAnswer } = await run("curl", ["-s", "--noproxy", "", "-x", `http://127.0.0.1:${port}`, "http://corvanite.invalid/"], { timeout: 10000 });
        assert(/certificate/i.test(pageAnswer), "the proxy answers its own page");
      },
    ],
    [
      "proxy: the status-bar pill and srv-proxy toggle it; px-open opens the section",
      async () => {
        await page.getByTestId("server-proxy").click();
        await page.getByTestId("proxy-title").filter({ hasText: "Proxy stopped" }).waitFor();
        await runPalette("Start / Stop Capture Proxy");
        await page.getByTestId("proxy-title").filter({ hasText: "Capturing" }).waitFor();
        await page.getByRole("tab", { name: "History (Alt+2)" }).click();
        await runPalette("Open Proxy & Traffic Interceptor");
        await sidebar().waitFor();
      },
    ],
    [
      "proxy: stop everything",
      async () => {
        await browser?.close();
        await server?.stop();
        origin?.close();
        held?.close();
        if (folder) rmSync(folder, { recursive: true, force: true });
      },
    ],
  ];
}
