// The response panel on big and live answers, in Chromium against `corvanite --serve`
// and its built-in test server: the paged large-body view of a 100 MB JSON body with
// folds, search and JSONPath; SSE, chunked and cancelled streams; the raw wire bytes of
// HTTP/1.1, of an h2c answer from nghttpd, and of an execution the engine let go.

import http from "node:http";
import net from "node:net";
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual, callInPage, freePort, openEnginePage, tempDir } from "./harness.mjs";
import { startHoldingRelay } from "./peers.mjs";

/** nghttpd without TLS (h2c by prior knowledge) on a free port, or null without it. */
async function startH2c() {
  if (spawnSync("nghttpd", ["--version"]).status !== 0) return null;
  const dir = tempDir("corvanite-e2e-h2c-");
  writeFileSync(join(dir, "hello.txt"), "hello over h2c\n");
  const port = await freePort();
  const child = spawn("nghttpd", ["-a", "127.0.0.1", "-d", dir, "--no-tls", String(port)], { stdio: "ignore" });
  for (let i = 0; i < 100; i++) {
    const open = await new Promise((r) => {
      const s = net.connect(port, "127.0.0.1", () => (s.end(), r(true)));
      s.on("error", () => r(false));
    });
    if (open) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  return {
    port,
    stop() {
      child.kill("SIGTERM");
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

export function responseViewTests() {
  let server;
  let browser;
  let page;
  let lineCount = 0;
  const setUrl = async (url) => {
    await page.getByTestId("request-url").click();
    await page.keyboard.press("Control+A");
    await page.keyboard.insertText(url);
  };
  const send = async (url) => {
    await setUrl(url);
    await page.getByTestId("send-button").click();
  };
  const waitIdle = () => page.getByTestId("send-button").waitFor();
  const selectedSubTab = () => page.locator('[role="tab"][aria-selected="true"][data-testid^="response-tab-"]').getAttribute("data-testid");
  const summary = () => page.getByTestId("body-view-summary").innerText();
  /** The `folded` argument of every read_response_lines call since the last reset. */
  const readCalls = () => page.evaluate(() => window.__readCalls.splice(0));

  return [
    [
      "response views: start the server and the browser",
      async () => {
        ({ server, browser, page } = await openEnginePage());
        await page.evaluate(() => {
          window.__readCalls = [];
          const bridge = window.__CORVANITE_BRIDGE__;
          const invoke = bridge.invoke.bind(bridge);
          bridge.invoke = (cmd, args) => {
            if (cmd === "read_response_lines") window.__readCalls.push(args.folded);
            return invoke(cmd, args);
          };
        });
      },
    ],
    [
      "response views: a 100 MB JSON body shows download progress, then the indexed Body",
      async () => {
        // The download view shows once a download has run for 300 ms, and goes when the
        // send ends: through a relay that holds the body back for longer, it shows however
        // fast the engine reads, and it is looked for at every frame while it is there.
        const relay = await startHoldingRelay(server.testServerPort, 1500);
        try {
          await send(`http://127.0.0.1:${relay.port}/__debug/huge-json?size_mb=100`);
          const figure = await page.waitForFunction(
            () => document.querySelector('[data-testid="stream-download"] [data-testid="download-percent"]')?.textContent,
            null,
            { timeout: 30000, polling: "raf" },
          );
          const percent = await figure.jsonValue();
          assert(/^(\d+\.\d%|Downloading…)$/.test(percent), `download figure: ${percent}`);
          await waitIdle();
        } finally {
          relay.stop();
        }
        await page.getByTestId("body-view-summary").waitFor();
        assertEqual(await selectedSubTab(), "response-tab-body", "the sub-tab after a download");
        const text = await summary();
        const m = /^([\d,]+) lines · ([\d.]+) MB formatted · indexed in (\d+) ms$/.exec(text);
        assert(m, `summary: ${text}`);
        lineCount = Number(m[1].replace(/,/g, ""));
        assert(lineCount > 1_000_000, `line count ${lineCount}`);
        const height = await page.getByTestId("body-lines").evaluate((el) => el.scrollHeight);
        assertEqual(height, 4_000_000, "capped scroll height");
        await page.locator('[data-testid="body-lines"] [data-line="0"]').waitFor();
      },
    ],
    [
      "response views: scrolling to the end shows the last line",
      async () => {
        await page.getByTestId("body-lines").evaluate((el) => (el.scrollTop = el.scrollHeight));
        const last = page.locator(`[data-testid="body-lines"] [data-line="${lineCount - 1}"]`);
        await last.waitFor();
        assertEqual((await last.innerText()).replace(/\s+/g, " ").trim(), `${lineCount} }`, "last line");
        const box = await last.boundingBox();
        const area = await page.getByTestId("body-lines").boundingBox();
        assert(box.y >= area.y && box.y + box.height <= area.y + area.height + 1, "the last line is inside the viewport");
        await page.getByTestId("body-lines").evaluate((el) => (el.scrollTop = 0));
        await page.locator('[data-testid="body-lines"] [data-line="0"]').waitFor();
      },
    ],
    [
      "response views: collapsing the records shows the rows visible and sends the fold start",
      async () => {
        const recordsLine = await page.locator('[data-testid="body-lines"] [data-line]', { hasText: '"records": [' }).first().getAttribute("data-line");
        await readCalls();
        await page.getByTestId(`fold-${recordsLine}`).click();
        await page.getByTestId("expand-all").waitFor();
        const m = / · ([\d,]+) rows visible$/.exec(await summary());
        assert(m, `summary with folds: ${await summary()}`);
        const visible = Number(m[1].replace(/,/g, ""));
        assert(visible < 10, `rows visible with the records collapsed: ${visible}`);
        await page.waitForFunction(() => window.__readCalls.length > 0);
        const folded = await readCalls();
        assert(folded.some((f) => JSON.stringify(f) === JSON.stringify([Number(recordsLine)])), `folded sent: ${JSON.stringify(folded)}`);
        assert(/^… [\d,]+ lines$/.test(await page.getByTestId(`fold-more-${recordsLine}`).innerText()), "the collapsed fold's button");
      },
    ],
    [
      "response views: searching user4242 counts, moves on Enter and opens the fold of a hit",
      async () => {
        const field = page.getByTestId("body-search");
        await page.getByTestId("body-lines").click();
        await page.keyboard.press("Control+f");
        assert(await field.evaluate((el) => document.activeElement === el), "Ctrl+F focuses the search field");
        await page.keyboard.insertText("user4242");
        await page.keyboard.press("Enter");
        await page.waitForFunction(() => /^1\/[\d,]+\+?$/.test(document.querySelector('[data-testid="search-counter"]')?.textContent ?? ""), null);
        const total = Number((await page.getByTestId("search-counter").innerText()).split("/")[1].replace(/[,+]/g, ""));
        assert(total > 1, `total ${total}`);
        // The hit was inside the collapsed records: its fold opened and the hit is drawn.
        await page.getByTestId("expand-all").waitFor({ state: "detached" });
        await page.locator("mark.search-hit[data-current]").waitFor();
        assertEqual(await page.locator("mark.search-hit[data-current]").innerText(), "user4242", "current hit");
        await field.press("Enter");
        await page.waitForFunction(() => /^2\//.test(document.querySelector('[data-testid="search-counter"]')?.textContent ?? ""));
        await field.press("Escape");
      },
    ],
    [
      "response views: a JSONPath filter, a filter with no match and a bad path",
      async () => {
        const field = page.getByTestId("jsonpath-field");
        await field.fill("$.records[0:3].email");
        await field.press("Enter");
        await page.getByTestId("jsonpath-status").waitFor();
        const status = await page.getByTestId("jsonpath-status").innerText();
        assert(/^3 matches · \d+ ms · streamed$/.test(status), `filter status: ${status}`);
        await page.locator('[data-testid="body-lines"]', { hasText: "user2@example.com" }).waitFor();
        await field.fill("$.nothing_here");
        await field.press("Enter");
        await page.getByTestId("body-view-empty").filter({ hasText: "No matches" }).waitFor();
        await field.fill("$[");
        await field.press("Enter");
        await page.getByTestId("jsonpath-error").waitFor();
        assertEqual(await field.getAttribute("aria-invalid"), "true", "the bad path marks the field");
        await field.press("Escape");
        await page.getByTestId("jsonpath-status").waitFor({ state: "detached" });
      },
    ],
    [
      "response views: SSE ends on the Stream tab with CLOSED",
      async () => {
        await send(`http://127.0.0.1:${server.testServerPort}/__debug/sse?interval_ms=50&count=6`);
        await page.getByTestId("stream-view").waitFor();
        await waitIdle();
        await page.getByTestId("stream-status").filter({ hasText: /^CLOSED$/ }).waitFor();
        assertEqual(await selectedSubTab(), "response-tab-stream", "SSE stays on Stream");
        assert((await page.getByTestId("stream-row").count()) >= 6, "the events are listed");
        assert(/^Stream \(\d+\)$/.test(await page.getByTestId("response-tab-stream").innerText()), "stream tab label");
      },
    ],
    [
      "response views: a chunked answer goes back to Body when it ends",
      async () => {
        await send(`http://127.0.0.1:${server.testServerPort}/__debug/chunked?interval_ms=150&count=8`);
        await page.getByTestId("stream-view").waitFor();
        await waitIdle();
        await page.waitForFunction(() => document.querySelector('[data-testid="response-tab-body"]')?.getAttribute("aria-selected") === "true", null);
        await page.getByTestId("body-view-summary").waitFor();
      },
    ],
    [
      "response views: a download of unknown size slides its bar while it arrives and holds it still once the stream closed",
      async () => {
        // Binary chunks without a Content-Length: a download whose size nobody knows.
        const peer = http.createServer((_req, res) => {
          res.writeHead(200, { "Content-Type": "application/octet-stream" });
          let sent = 0;
          const timer = setInterval(() => {
            res.write(Buffer.alloc(64 * 1024, sent));
            if (++sent === 12) (clearInterval(timer), res.end());
          }, 100);
        });
        await new Promise((r) => peer.listen(0, "127.0.0.1", r));
        const sliding = () => page.getByTestId("download-bar").evaluate((el) => el.getAnimations().length > 0);
        try {
          await send(`http://127.0.0.1:${peer.address().port}/unknown-size`);
          await page.getByTestId("download-percent").filter({ hasText: "Downloading…" }).waitFor();
          assertEqual(await sliding(), true, "the bar while the stream is live");
          await waitIdle();
        } finally {
          peer.close();
        }
        await page.getByTestId("response-tab-stream").click();
        await page.getByTestId("stream-status").filter({ hasText: /^CLOSED/ }).waitFor();
        assertEqual(await page.getByTestId("download-percent").innerText(), "Downloading…", "the figure without a size");
        assertEqual(await sliding(), false, "the bar once the stream closed");
      },
    ],
    [
      "response views: Cancel keeps the events under CLOSED · cancelled",
      async () => {
        await send(`http://127.0.0.1:${server.testServerPort}/__debug/sse?interval_ms=40&count=0`);
        await page.getByTestId("stream-status").filter({ hasText: "LIVE STREAMING" }).waitFor();
        await page.waitForFunction(() => document.querySelectorAll('[data-testid="stream-row"]').length >= 3, null);
        await page.getByTestId("stream-cancel").click();
        await page.getByTestId("stream-status").filter({ hasText: "CLOSED · cancelled" }).waitFor();
        assert((await page.getByTestId("stream-row").count()) >= 3, "events kept after cancel");
        assertEqual(await selectedSubTab(), "response-tab-stream", "still on Stream");
        await waitIdle();
      },
    ],
    [
      "response views: Raw Wire of HTTP/1.1 opens in text mode with the request line; hex works",
      async () => {
        await send(`http://127.0.0.1:${server.testServerPort}/__debug/fast-ok`);
        await waitIdle();
        await page.getByTestId("status-pill").waitFor();
        await page.getByTestId("response-tab-wire").click();
        await page.getByTestId("wire-text").waitFor();
        assertEqual(await page.getByTestId("wire-mode-text").getAttribute("aria-checked"), "true", "text mode first");
        assert((await page.getByTestId("wire-text").innerText()).startsWith("HTTP/1.1 200"), "received text starts with the status line");
        await page.getByTestId("wire-dir-sent").click();
        await page.getByTestId("wire-text").filter({ hasText: "GET /__debug/fast-ok HTTP/1.1" }).waitFor();
        await page.getByTestId("wire-mode-hex").click();
        await page.getByTestId("hex-row").first().waitFor();
        const row = await page.getByTestId("hex-row").first().innerText();
        assert(/^00000000\s+47 45 54 20 2f/.test(row), `first hex row: ${row}`);
      },
    ],
    [
      "response views: an h2c answer from nghttpd opens in frames mode",
      async () => {
        const h2c = await startH2c();
        if (!h2c) return "skip";
        const before = await callInPage(page, "get_global_network_settings", {});
        try {
          await callInPage(page, "set_global_network_settings", { network: { ...before.data, http_version: "http2" } });
          await send(`http://127.0.0.1:${h2c.port}/hello.txt`);
          await waitIdle();
          await page.getByTestId("http-version").filter({ hasText: "HTTP/2" }).waitFor();
          await page.getByTestId("response-tab-wire").click();
          await page.getByTestId("frame-row").first().waitFor();
          assertEqual(await page.getByTestId("wire-mode-frames").getAttribute("aria-checked"), "true", "frames mode first");
          const rows = await page.getByTestId("frame-row").allInnerTexts();
          assert(rows.some((r) => /HEADERS/.test(r)) && rows.some((r) => /DATA/.test(r)), `frames: ${rows.join(" / ")}`);
          assert(/^HTTP\/2 Frames \(\d+\)$/.test(await page.getByTestId("wire-mode-frames").innerText()), "frames label");
        } finally {
          await callInPage(page, "set_global_network_settings", { network: before.data });
          h2c.stop();
        }
      },
    ],
    [
      "response views: an evicted execution's hex view says the bytes are gone",
      async () => {
        await send(`http://127.0.0.1:${server.testServerPort}/__debug/fast-ok?tag=old`);
        await waitIdle();
        const first = await page.locator('[data-testid="request-tab"][aria-selected="true"]').getAttribute("data-tab-id");
        await page.getByRole("tablist", { name: "Request tabs" }).click({ position: { x: 2, y: 2 } });
        await page.keyboard.press("Control+t");
        for (let i = 0; i < 17; i++) {
          await send(`http://127.0.0.1:${server.testServerPort}/__debug/fast-ok?n=${i}`);
          await waitIdle();
          await page.getByTestId("status-pill").waitFor();
        }
        await page.locator(`[data-testid="request-tab"][data-tab-id="${first}"]`).click();
        await page.getByTestId("response-tab-wire").click();
        await page.getByTestId("wire-mode-hex").click();
        await page.getByTestId("wire-evicted").waitFor();
        assertEqual(
          await page.getByTestId("wire-evicted").innerText(),
          "Raw bytes are no longer cached for this response. Send the request again.",
          "evicted text",
        );
        // Text mode falls back to the heads the result carries.
        await page.getByTestId("wire-mode-text").click();
        await page.getByTestId("wire-text").filter({ hasText: "HTTP/1.1 200" }).waitFor();
      },
    ],
    [
      "response views: stop the browser and the server",
      async () => {
        await browser?.close();
        await server?.stop();
      },
    ],
  ];
}
