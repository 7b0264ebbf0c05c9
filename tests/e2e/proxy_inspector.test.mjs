// The Capture Proxy's inspector in Chromium against `corvanite
// --serve` with curl as the client: the detail inside a 1400 × 900 window and stacked under
// the table at 1024 × 640, XML bodies re-indented, two exchanges compared from the list,
// the sidebar's count after Clear, an origin with a self-signed certificate naming the
// proxy's own switch, and the setup guide's steps for this Linux machine first.

import { execFile, execFileSync } from "node:child_process";
import { readFileSync, rmSync } from "node:fs";
import http from "node:http";
import https from "node:https";
import { join } from "node:path";
import { promisify } from "node:util";
import { assert, assertEqual, callInPage, freePort, haveTestKeyring, launchBrowser, nextFrames, outputDir, pollUntil, startHeadless, tempDir, waitForEngine } from "./harness.mjs";

const run = promisify(execFile);

const CATALOG = '<?xml version="1.0"?><catalog><book id="1"><title>Dune</title></book></catalog>';
const CATALOG_NEXT = '<?xml version="1.0"?><catalog><book id="1"><title>Dune</title></book><book id="2"><title>Emma</title></book></catalog>';

/** A loopback origin: XML at /catalog and /catalog-next, markup that does not close at
 *  /broken, JSON for any other path. */
function startOrigin() {
  const server = http.createServer((req, res) => {
    const path = req.url.split("?")[0];
    const xml = { "/catalog": CATALOG, "/catalog-next": CATALOG_NEXT, "/broken": "<a><b></a>" }[path];
    res.setHeader("Content-Type", xml ? "application/xml" : "application/json");
    res.end(xml ?? JSON.stringify({ ok: true, path: req.url, items: [1, 2, 3], note: "x".repeat(400) }));
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

/** A loopback HTTPS origin with a self-signed certificate made by openssl. */
function startSelfSignedOrigin(folder) {
  const key = join(folder, "origin-key.pem");
  const cert = join(folder, "origin-cert.pem");
  execFileSync("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"], {
    stdio: "ignore",
  });
  const server = https.createServer({ key: readFileSync(key), cert: readFileSync(cert) }, (_req, res) => {
    res.setHeader("Content-Type", "text/plain");
    res.end("self-signed hello");
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

export function proxyInspectorTests() {
  let server;
  let browser;
  let page;
  let origin;
  let tlsOrigin;
  let port;
  let folder;
  const rows = () => page.getByTestId("proxy-row");
  const row = (path) => rows().filter({ has: page.getByTestId("proxy-row-path").getByText(path, { exact: true }) });
  const detail = () => page.getByTestId("proxy-detail");
  const originUrl = (path) => `http://127.0.0.1:${origin.address().port}${path}`;
  const through = async (url, extra = []) => {
    const { stdout } = await run("curl", ["-s", "-o", "/dev/null", "-w", "%{http_code}", "--noproxy", "", "-x", `http://127.0.0.1:${port}`, ...extra, url], { timeout: 20000 });
    return stdout;
  };
  const open = async (path) => {
    await row(path).first().click();
    await page.getByTestId("proxy-detail-url").filter({ hasText: path }).waitFor();
  };
  /** Fails unless the element lies wholly inside the window. */
  const inWindow = async (locator, what) => {
    const box = await locator.boundingBox();
    const { width, height } = page.viewportSize();
    assert(box && box.x >= 0 && box.y >= 0 && box.x + box.width <= width + 0.5 && box.y + box.height <= height + 0.5, `${what} inside the ${width} × ${height} window: ${JSON.stringify(box)}`);
    return box;
  };
  const noSidewaysScroll = async (testId) => {
    const [scroll, client] = await page.getByTestId(testId).evaluate((el) => [el.scrollWidth, el.clientWidth]);
    assert(scroll <= client, `${testId} does not scroll sideways (${scroll} > ${client})`);
  };

  return [
    [
      "proxy inspector: start the server, the browser, the origins and the proxy at 1400 × 900",
      async () => {
        folder = tempDir("corvanite-e2e-proxy-inspector-");
        server = await startHeadless();
        browser = await launchBrowser({ viewport: { width: 1400, height: 900 } });
        page = await browser.context.newPage();
        await page.goto(server.url);
        await waitForEngine(page);
        origin = await startOrigin();
        tlsOrigin = await startSelfSignedOrigin(folder);
        port = await freePort();
        await page.locator("body").press("Alt+5");
        const form = page.getByTestId("proxy-settings-form");
        await page.getByTestId("proxy-sidebar").getByRole("button", { name: "Proxy settings", exact: true }).click();
        await form.getByRole("spinbutton", { name: "Port" }).fill(String(port));
        await form.getByRole("button", { name: "Apply" }).click();
        await form.waitFor({ state: "detached" });
        await page.getByTestId("proxy-toggle").click();
        await page.getByTestId("proxy-title").filter({ hasText: "Capturing" }).waitFor();
      },
    ],
    [
      "proxy inspector: at 1400 × 900 the detail's delete, Copy body and timing figures and the # column stay in the window",
      async () => {
        for (const path of ["/users/42?expand=roles&page=2&sort=name", "/catalog", "/health"]) assertEqual(await through(originUrl(path)), "200", path);
        await page.waitForFunction(() => document.querySelectorAll('[data-testid="proxy-row"]').length === 3, null);
        await open("/users/42?expand=roles&page=2&sort=name");
        await inWindow(page.getByRole("button", { name: "Remove from the log" }), "the delete button");
        await inWindow(detail().getByRole("button", { name: "Copy body" }), "Copy body");
        await page.getByTestId("proxy-detail-tab-timing").click();
        const figures = detail().getByTestId("proxy-timing-row").locator(":scope > span:last-child");
        assertEqual(await figures.count(), 4, "four timing figures");
        for (let i = 0; i < 4; i++) await inWindow(figures.nth(i), `timing figure ${i + 1}`);
        await page.getByTestId("proxy-detail-tab-response").click();
        const seq = row("/users/42?expand=roles&page=2&sort=name").getByTestId("proxy-row-seq");
        const panel = await page.getByTestId("proxy-traffic-panel").boundingBox();
        const seqBox = await inWindow(seq, "the # cell of the selected row");
        assert(seqBox.x >= panel.x, `the # column is in its panel: ${seqBox.x} < ${panel.x}`);
        await noSidewaysScroll("proxy-body");
        await noSidewaysScroll("proxy-detail-pane");
      },
    ],
    [
      "proxy inspector: an XML body is re-indented by the engine; markup that does not close is shown raw with the printer's note",
      async () => {
        await open("/catalog");
        const viewer = detail().getByTestId("proxy-body-viewer");
        await viewer.waitFor();
        const lines = await viewer.locator(".cm-line").allInnerTexts();
        assertEqual(lines, ['<?xml version="1.0"?>', "<catalog>", '  <book id="1">', "    <title>Dune</title>", "  </book>", "</catalog>"], "the re-indented lines");
        assertEqual(await through(originUrl("/broken")), "200", "/broken");
        await open("/broken");
        const note = detail().getByTestId("proxy-body-xml-error");
        await note.waitFor();
        const text = await note.innerText();
        assert(text.startsWith("Could not pretty-print the XML (") && text.endsWith("); showing the raw text."), `the note: ${text}`);
        assertEqual(await detail().getByTestId("proxy-body-viewer").locator(".cm-line").allInnerTexts(), ["<a><b></a>"], "the raw text");
      },
    ],
    [
      "proxy inspector: Compare… on one exchange and Compare with #N on another open the comparison of their XML bodies",
      async () => {
        assertEqual(await through(originUrl("/catalog-next")), "200", "/catalog-next");
        await open("/catalog");
        const seq = await row("/catalog").getByTestId("proxy-row-seq").innerText();
        await detail().getByTestId("proxy-compare").click();
        const banner = page.getByTestId("proxy-compare-banner");
        await banner.waitFor();
        assert((await banner.innerText()).includes(`Compare #${seq} GET /catalog with…`), `the banner: ${await banner.innerText()}`);
        await open("/catalog-next");
        const compare = detail().getByTestId("proxy-compare");
        assertEqual(await compare.innerText(), `Compare with #${seq}`, "the button names the first pick");
        await compare.click();
        const dialog = page.getByTestId("response-diff-dialog");
        await dialog.getByTestId("diff-summary").waitFor();
        assertEqual(await dialog.getByTestId("diff-body-pill").innerText(), "+3 \u22120 ~0 lines", "three lines added after the printer");
        const labels = await dialog.getByTestId("diff-side-label").allInnerTexts();
        assert(labels[0].startsWith(`#${seq} GET 127.0.0.1`) && labels[0].endsWith("/catalog · 200"), `A's label: ${labels[0]}`);
        assert(labels[1].includes("/catalog-next · 200"), `B's label: ${labels[1]}`);
        assertEqual(await banner.count(), 0, "the banner is gone");
        await page.keyboard.press("Escape");
        await dialog.waitFor({ state: "detached" });
      },
    ],
    [
      "proxy inspector: the sidebar's counter is the engine's count, which a Clear leaves as it is",
      async () => {
        const address = page.getByTestId("proxy-address");
        await address.filter({ hasText: " · 5 captured" }).waitFor();
        await page.getByRole("button", { name: "Clear", exact: true }).click();
        await page.getByTestId("proxy-empty").waitFor();
        const captured = async () => (await callInPage(page, "proxy_status", {})).data.captured;
        assertEqual(await captured(), 5, "the engine's count after the clear");
        await address.filter({ hasText: " · 5 captured" }).waitFor();
        assertEqual(await through(originUrl("/after-clear")), "200", "/after-clear");
        await address.filter({ hasText: " · 6 captured" }).waitFor();
        assertEqual(await captured(), 6, "the engine's count after one more capture");
        await page.reload();
        await waitForEngine(page);
        await page.locator("body").press("Alt+5");
        await rows().first().waitFor();
        await address.filter({ hasText: " · 6 captured" }).waitFor();
      },
    ],
    [
      "proxy inspector: an intercepted origin with a self-signed certificate names Accept invalid server certificates; ticking it forwards",
      async () => {
        if (!haveTestKeyring()) return "skip";
        await page.getByTestId("proxy-sidebar").getByText("Decrypt HTTPS", { exact: true }).click();
        await page.getByTestId("proxy-ca-fingerprint").waitFor();
        const url = `https://127.0.0.1:${tlsOrigin.address().port}/secure`;
        assertEqual(await through(url, ["-k"]), "502", "refused by the proxy");
        await open("/secure");
        const error = await detail().locator("p.text-error").first().innerText();
        assert(error.includes('Turn on "Accept invalid server certificates"'), `the error names the proxy's switch: ${error}`);
        assert(!error.includes("Network settings"), `the error does not send the user to Network settings: ${error}`);
        await page.getByTestId("proxy-sidebar").getByText("Accept invalid server certificates", { exact: true }).click();
        await pollUntil(async () => (await through(url, ["-k"])) === "200");
      },
    ],
    [
      "proxy inspector: the guide lists Windows, macOS, then Linux with its NSS steps; Browsers follows Chrome / Edge with Chromium's loopback flag here",
      async () => {
        await page.getByTestId("proxy-sidebar").getByRole("button", { name: "Setup guide" }).click();
        const guide = page.getByTestId("proxy-guide");
        await guide.waitFor();
        const titles = await guide.getByTestId("proxy-guide-step").locator("h3").allInnerTexts();
        assertEqual(titles.slice(0, 8), [
          "Windows: trust the Root CA (current user, no admin needed)",
          "Windows: route the system through the proxy",
          "macOS: trust the Root CA",
          "macOS: route the system through the proxy",
          "Linux (Debian / Ubuntu): trust the Root CA",
          "Linux: what reads the system store",
          "Linux: trust the Root CA in Chromium and Chrome",
          "Linux: trust the Root CA in Firefox",
        ], "the first steps");
        assertEqual(titles[titles.length - 1], "Remove the trust when you are done", "the last step");
        const commands = await guide.getByTestId("proxy-guide-command").allInnerTexts();
        assert(commands.some((c) => c.includes("update-ca-certificates") && c.startsWith("sudo rm ")), "the system store's removal");
        assert(commands.some((c) => c.startsWith("certutil -d sql:$HOME/.pki/nssdb -D ")), "Chromium's removal");
        await guide.getByRole("tab", { name: "Browsers" }).click();
        const steps = guide.getByTestId("proxy-guide-step");
        assertEqual(await steps.first().locator("h3").innerText(), "Chrome / Edge with only this browser using the proxy", "the first browser step");
        assert((await steps.nth(1).getByTestId("proxy-guide-command").innerText()).includes('--proxy-bypass-list="<-loopback>"'), "Chromium's command");
        assert((await guide.innerText()).includes("127.0.0.1 straight to the local server"), "the note on loopback addresses");
        await page.keyboard.press("Escape");
        await guide.waitFor({ state: "detached" });
      },
    ],
    [
      "proxy inspector: at 1280 × 800 and 1024 × 640 the table keeps 480 px and the selected exchange's detail stacks under it, the view scrolling to it",
      async () => {
        assertEqual(await through(originUrl("/small-window")), "200", "/small-window");
        for (const size of [{ width: 1280, height: 800 }, { width: 1024, height: 640 }]) {
          const what = `${size.width} × ${size.height}`;
          await page.setViewportSize(size);
          await page.getByTestId("proxy-body").evaluate((el) => el.scrollTo(0, 0));
          await open("/small-window");
          await nextFrames(page);
          await inWindow(row("/small-window").getByTestId("proxy-row-seq"), `${what}: the # cell`);
          const table = await page.getByTestId("proxy-traffic-panel").boundingBox();
          const pane = await page.getByTestId("proxy-detail-pane").boundingBox();
          assert(pane.y >= table.y + table.height - 1, `${what}: the detail is under the table: ${JSON.stringify({ table, pane })}`);
          assert(table.height >= 480, `${what}: the table keeps ${table.height} px`);
          assert(pane.height >= 220 && pane.width >= 600, `${what}: the detail has ${pane.width} × ${pane.height} px`);
          await page.getByTestId("proxy-body").evaluate((el) => el.scrollTo(0, el.scrollHeight));
          await nextFrames(page);
          await inWindow(page.getByRole("button", { name: "Remove from the log" }), `${what}: the delete button`);
          await noSidewaysScroll("proxy-body");
          await noSidewaysScroll("proxy-detail-pane");
        }
        await page.screenshot({ path: join(outputDir, "proxy-inspector-1024x640-stacked.png") });
      },
    ],
    [
      "proxy inspector: stop everything",
      async () => {
        await browser?.close();
        await server?.stop();
        origin?.close();
        tlsOrigin?.close();
        if (folder) rmSync(folder, { recursive: true, force: true });
      },
    ],
  ];
}
