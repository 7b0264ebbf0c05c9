// The load-test studio's live figures and report in Chromium against `corvanite --serve`,
// loading an nginx of the test's own on a free loopback port: both live canvases drawn,
// the rate moving, time labels every 2 s for a 10 s test, the report's totals against
// nginx's access log, an empty body's sample, failed thresholds, and a stored report's
// timeline drawn again. Then a run of an hour's points fed to the page's own channel: each
// point under the pointer reads as it came, and a lone peak stays drawn.

import { spawn } from "node:child_process";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";
import { assert, assertEqual, callInPage, freePort, launchBrowser, nextFrames, pollUntil, startHeadless, tempDir, waitForEngine } from "./harness.mjs";
import { feedOfItsOwn } from "./loadtest_feed.mjs";

/** nginx on a free loopback port answering /empty with an empty 200, logging one line per request. */
export async function startLoadNginx(dir) {
  const port = await freePort();
  mkdirSync(join(dir, "temp"), { recursive: true });
  const log = join(dir, "access.log");
  writeFileSync(log, "");
  const conf = join(dir, "nginx.conf");
  writeFileSync(
    conf,
    [
      "master_process off;",
      "daemon off;",
      "worker_rlimit_nofile 4096;",
      `pid ${dir}/nginx.pid;`,
      `error_log ${dir}/error.log;`,
      "events { worker_connections 1024; }",
      "http {",
      `  client_body_temp_path ${dir}/temp; proxy_temp_path ${dir}/temp; fastcgi_temp_path ${dir}/temp; uwsgi_temp_path ${dir}/temp; scgi_temp_path ${dir}/temp;`,
      `  access_log ${log};`,
      "  server {",
      `    listen 127.0.0.1:${port};`,
      "    location = /empty { return 200 ''; }",
      "  }",
      "}",
      "",
    ].join("\n"),
  );
  const child = spawn("nginx", ["-c", conf, "-p", dir, "-g", process.getuid?.() === 0 ? "user root;" : ""].filter(Boolean), { stdio: "ignore" });
  const up = await pollUntil(
    () =>
      new Promise((resolve) => {
        const socket = createServer().listen(port, "127.0.0.1");
        socket.once("listening", () => socket.close(() => resolve(false)));
        socket.once("error", () => resolve(true));
      }),
  );
  assert(up, "nginx listens");
  return {
    url: `http://127.0.0.1:${port}/empty`,
    requests: () => readFileSync(log, "utf8").split("\n").filter(Boolean).length,
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((r) => child.once("exit", r));
        child.kill("SIGTERM");
        await Promise.race([exited, new Promise((r) => setTimeout(r, 5000))]);
      }
    },
  };
}


/** Point k of the fed run: latencies that tell every point apart, and one peak of requests. */
function fedPoint(k, peakAt) {
  return {
    t_ms: (k + 1) * 250,
    active_vus: 20,
    target_vus: 20,
    rps: k === peakAt ? 50_000 : 1000 + (k % 10),
    error_rps: 0,
    p50_ms: 1 + (k % 100) / 100,
    p90_ms: 2,
    p95_ms: 3 + (k % 7) / 100,
    p99_ms: 5 + k / 10_000,
    max_ms: 9,
    mean_ms: 1.5,
    bytes_in_per_s: 1000,
    bytes_out_per_s: 1000,
  };
}

async function drawnPixels(locator) {
  return locator.locator("canvas").first().evaluate((canvas) => {
    const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let drawn = 0;
    for (let i = 3; i < data.length; i += 4) if (data[i] > 0) drawn += 1;
    return drawn;
  });
}

export function loadTestLiveTests() {
  let server;
  let browser;
  let page;
  let nginx;
  let work;
  const studio = () => page.getByTestId("loadtest-studio");
  const panel = () => page.getByRole("complementary", { name: "Load Test" });
  const action = (name) => page.getByTestId("loadtest-actions").getByRole("button", { name, exact: true });
  const toast = (title) => page.getByTestId("toast").filter({ has: page.getByTestId("toast-title").getByText(title, { exact: true }) });
  const figure = (label) => page.locator(`[data-testid="loadtest-figure"][data-label="${label}"]`).getByTestId("loadtest-figure-value");
  const figureCard = (label) => page.locator(`[data-testid="loadtest-figure"][data-label="${label}"]`);
  const throughput = () => page.getByTestId("loadtest-chart-throughput");
  const latency = () => page.getByTestId("loadtest-chart-latency");
  const setField = async (label, value) => {
    const input = studio().getByLabel(label, { exact: true });
    await input.fill(String(value));
    await input.press("Tab");
  };
  const fixedTest = async (name, vus, seconds, cap) => {
    await studio().getByLabel("Test name", { exact: true }).fill(name);
    await studio().getByLabel("Target URL", { exact: true }).fill(nginx.url);
    await setField("Virtual users", vus);
    await setField("Duration (s)", seconds);
    await setField("Ramp-up (s)", 0);
    await setField("RPS cap (0 = off)", cap);
  };

  return [
    [
      "load-test live: nginx on loopback and a served page on the Load Test section",
      async () => {
        work = tempDir("corvanite-e2e-loadlive-");
        nginx = await startLoadNginx(work);
        server = await startHeadless();
        browser = await launchBrowser();
        page = await browser.context.newPage();
        await page.goto(server.url);
        await waitForEngine(page);
        await page.getByRole("tab", { name: "Load Test (Alt+8)" }).click();
        await studio().getByText("Ready when you are", { exact: true }).waitFor();
      },
    ],
    [
      "load-test live: a 10 s test draws both canvases, moves RPS (now), labels time every 2 s; its report counts what nginx logged and shows HTTP 200 and No body.",
      async () => {
        await fixedTest("nginx ten", 4, 10, 400);
        await action("Start Load Test").click();
        await page.getByTestId("loadtest-result").getByText("● Running").waitFor();
        const rates = new Set();
        assert(
          await pollUntil(
            async () => {
              rates.add(await figure("RPS (now)").innerText());
              return rates.size >= 2 && (await drawnPixels(throughput())) > 0 && (await drawnPixels(latency())) > 0;
            },
            { step: 250 },
          ),
          `both canvases drawn and the rate moving: ${[...rates].join(", ")}`,
        );
        assertEqual(await throughput().getAttribute("data-time-step"), "2", "throughput time step");
        assertEqual(await latency().getAttribute("data-time-step"), "2", "latency time step");

        await toast("Load test finished").waitFor();
        await page.getByTestId("loadtest-result").getByText("Completed", { exact: true }).waitFor();
        assertEqual(await page.getByTestId("loadtest-thresholds").count(), 0, "thresholds table");
        // A request a user had in flight when the run stopped is dropped, not counted, though
        // nginx may have answered and logged it: at most one per user.
        const counted = async () => Number((await figure("Total requests").innerText()).replace(/,/g, ""));
        assert(
          await pollUntil(async () => {
            const shown = await counted();
            return shown > 0 && shown <= nginx.requests() && nginx.requests() - shown <= 4;
          }),
          `Total requests ${await figure("Total requests").innerText()} against nginx's ${nginx.requests()} (4 users)`,
        );
        await page.getByTestId("loadtest-statuses").getByText("HTTP 200", { exact: true }).waitFor();
        // The rate cap of the form held this result: the figure says so.
        const achieved = (await figureCard("Achieved RPS").innerText()).split("\n");
        assert(/^\d{1,3}(,\d{3})*\.\d$/.test(achieved[1]), `the achieved rate grouped with one decimal: ${achieved[1]}`);
        assertEqual(achieved[2], "capped at 400 req/s", "the note beside the achieved rate");
        const sample = page.getByTestId("loadtest-sample").first();
        await sample.getByRole("button").first().click();
        await sample.getByText("No body.", { exact: true }).waitFor();
      },
    ],
    [
      "load-test live: Fail if p95 > (ms) 0.001 fails the thresholds with a FAIL pill",
      async () => {
        await action("New Load Test").click();
        await fixedTest("nginx strict", 2, 2, 100);
        await page.getByTestId("loadtest-advanced").getByRole("button", { name: /^Advanced/ }).click();
        await setField("Fail if p95 > (ms)", "0.001");
        await action("Start Load Test").click();
        // While this one runs, the finished one stays listed in the history.
        await panel().getByTestId("loadtest-running-entry").waitFor();
        await panel().getByTestId("loadtest-history-entry").filter({ hasText: "nginx ten" }).waitFor();
        await toast("Load test finished: thresholds failed").waitFor();
        await page.getByTestId("loadtest-result").getByText("Thresholds failed", { exact: true }).waitFor();
        const row = page.getByTestId("loadtest-threshold-row");
        assertEqual(await row.count(), 1, "threshold rows");
        assertEqual(await row.locator(".pill").innerText(), "FAIL", "the pill");
        assert((await row.innerText()).includes("limit 0.001"), `the row: ${await row.innerText()}`);
        await action("New Load Test").click();
        await page.getByTestId("loadtest-advanced").getByRole("button", { name: /^Advanced/ }).click();
        await setField("Fail if p95 > (ms)", "");
      },
    ],
    [
      "load-test live: a stored report opened from the history draws its timeline",
      async () => {
        const entry = panel().getByTestId("loadtest-history-entry").filter({ hasText: "nginx ten" });
        await entry.click();
        await page.getByTestId("loadtest-subtitle").filter({ hasText: "nginx ten" }).waitFor();
        const [stored] = (await callInPage(page, "loadtest_history", { limit: 10 })).data.filter((r) => r.name === "nginx ten");
        const report = (await callInPage(page, "loadtest_report", { runId: stored.run_id })).data;
        assert(report.timeline.length > 10, "the stored timeline");
        assert(await pollUntil(async () => (await drawnPixels(throughput())) > 0 && (await drawnPixels(latency())) > 0), "both canvases drawn");
        assertEqual(await figure("Total requests").innerText(), report.totals.requests.toLocaleString("en-US"), "the stored total");
      },
    ],
    [
      "load-test live: after an hour of points fed to the page, the point under the pointer reads as it came, across the kept blocks, and a lone peak of requests stays drawn",
      async () => {
        const fed = await launchBrowser();
        try {
          await fed.context.addInitScript(feedOfItsOwn, "fed-run");
          const page = await fed.context.newPage();
          await page.goto(server.url);
          await waitForEngine(page);
          await page.getByRole("tab", { name: "Load Test (Alt+8)" }).click();
          await page.getByRole("button", { name: "Start Load Test", exact: true }).click();
          await page.waitForFunction(() => typeof window.__feed === "function");
          const points = 14_400;
          const peakAt = 9_001;
          await page.evaluate(
            ([points, peakAt, pointOf]) => {
              const fedPoint = new Function(`return ${pointOf}`)();
              window.__feed({ type: "started", run_id: "fed-run", name: "fed", target_label: "GET fed", profile_label: "20 VUs · 1 h", protocol: "HTTP/1.1", planned_duration_ms: 3600_000, max_vus: 20, target_rps: 0, started_at: new Date().toISOString(), warnings: [] });
              const latency = { min_ms: 1, mean_ms: 1.5, stdev_ms: 0.1, p50_ms: 1, p75_ms: 1, p90_ms: 2, p95_ms: 3, p99_ms: 5, p999_ms: 8, max_ms: 9 };
              for (let k = 0; k < points; k++) {
                const totals = { elapsed_ms: (k + 1) * 250, requests: k * 250, ok: k * 250, failed: 0, errors: 0, error_rate_pct: 0, rps: 1000, bytes_in: 0, bytes_out: 0, connections_opened: 20, latency, statuses: [], errors_by_kind: [] };
                window.__feed({ type: "tick", run_id: "fed-run", point: fedPoint(k, peakAt), totals });
              }
            },
            [points, peakAt, fedPoint.toString()],
          );
          await page.getByTestId("loadtest-elapsed").filter({ hasText: `${(points / 4).toFixed(1)} s /` }).waitFor();
          await nextFrames(page);

          // Where the pointer rests, the tooltip gives the nearest point's own three latencies.
          const chart = page.getByTestId("loadtest-chart-latency");
          const canvas = chart.getByTestId("loadtest-chart-canvas");
          await canvas.scrollIntoViewIfNeeded();
          const box = await canvas.boundingBox();
          const tip = chart.getByTestId("loadtest-chart-tooltip");
          const ms = (v) => `${v.toFixed(2)} ms`;
          const seen = new Set();
          for (const share of [0.1, 0.33, 0.5, 0.62, 0.8, 0.97]) {
            await page.mouse.move(box.x + 56 + (box.width - 56 - 12) * share, box.y + box.height / 2);
            await tip.waitFor();
            const [time, ...rows] = (await tip.innerText()).split("\n").map((line) => line.trim()).filter(Boolean);
            const k = Math.round((Number.parseFloat(time) * 1000) / 250) - 1;
            assert(k >= 0 && k < points, `the tooltip's time ${time}`);
            seen.add(k >> 12);
            const point = fedPoint(k, peakAt);
            assertEqual(rows, ["p50", ms(point.p50_ms), "p95", ms(point.p95_ms), "p99", ms(point.p99_ms)], `the tooltip at ${time}`);
          }
          assert(seen.size >= 3, `points read from ${seen.size} of the four blocks`);
          await page.mouse.move(box.x + box.width / 2, box.y - 60);
          await tip.waitFor({ state: "detached" });

          // The one point of 50,000 requests / s reaches the top quarter of the throughput plot.
          const rpsColour = [0x25, 0x63, 0xeb];
          const top = await page.getByTestId("loadtest-chart-throughput").locator("canvas").evaluateAll((canvases, near) => {
            let matching = 0;
            for (const canvas of canvases) {
              const dpr = window.devicePixelRatio || 1;
              const data = canvas.getContext("2d").getImageData(Math.round(56 * dpr), Math.round(10 * dpr), canvas.width - Math.round(120 * dpr), Math.round(45 * dpr)).data;
              for (let i = 0; i < data.length; i += 4) {
                if (data[i + 3] > 200 && Math.abs(data[i] - near[0]) < 16 && Math.abs(data[i + 1] - near[1]) < 16 && Math.abs(data[i + 2] - near[2]) < 16) matching += 1;
              }
            }
            return matching;
          }, rpsColour);
          assert(top > 0, "the peak is drawn in the top quarter of the throughput plot");
        } finally {
          await fed.close();
        }
      },
    ],
    [
      "load-test live: the page, the engine and nginx stop",
      async () => {
        await browser?.close();
        await server?.stop();
        await nginx?.stop();
        if (work) rmSync(work, { recursive: true, force: true });
      },
    ],
  ];
}
