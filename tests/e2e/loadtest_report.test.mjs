// The load-test report page in Chromium with every request but the page's own refused:
// tests/fixtures/loadtest/report.html, which the engine's tests keep byte for byte equal
// to the page rendered from report.json beside it. It loads without a further request,
// holds no script, draws both charts and follows the light and the dark scheme.

import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { assert, assertEqual, launchBrowser, outputDir, repoRoot } from "./harness.mjs";

const REPORT = join(repoRoot, "tests/fixtures/loadtest/report.html");

export function loadTestReportTests() {
  return [
    [
      "load-test report: the page loads offline with no request beyond itself, no script, its name, both charts and both schemes",
      async () => {
        const text = readFileSync(REPORT, "utf8");
        assert(!/<script/i.test(text), "the page holds a script element");
        const pageUrl = pathToFileURL(REPORT).href;
        const browser = await launchBrowser();
        try {
          const { context } = browser;
          await context.setOffline(true);
          const others = [];
          await context.route("**/*", (route) => {
            const url = route.request().url();
            if (url === pageUrl) return route.continue();
            others.push(url);
            return route.abort();
          });
          const page = await context.newPage();
          const seen = [];
          page.on("request", (request) => seen.push(request.url()));
          await page.emulateMedia({ colorScheme: "light" });
          await page.goto(pageUrl, { waitUntil: "load" });
          await page.waitForLoadState("networkidle");
          assertEqual(seen, [pageUrl], "requests of the page");
          assertEqual(others, [], "requests refused");
          assertEqual(await page.locator("script").count(), 0, "script elements");

          const name = 'Checkout & "peak" <EU>';
          assertEqual(await page.title(), `Load test: ${name}`, "title");
          assertEqual(await page.locator("h1").textContent(), name, "first heading");
          assertEqual(
            await page.locator("h2").allTextContents(),
            [
              "Notes",
              "Requests / s and active VUs",
              "Latency over time",
              "Latency distribution",
              "Status codes & errors",
              "Thresholds",
              "Requests",
              "Sampled responses",
            ],
            "section headings",
          );
          assertEqual(await page.locator("svg").count(), 2, "charts");
          for (const svg of await page.locator("svg").all()) {
            const box = await svg.boundingBox();
            assert(box && box.width > 600 && box.height > 150, `a chart is drawn at ${JSON.stringify(box)}`);
            assertEqual(await svg.locator("path").count(), 3, "lines of a chart");
          }
          // The sample body is shown as text, markup and quotes included.
          assert(
            (await page.locator("pre").allTextContents()).some((t) => t.startsWith("<html><body>Internal error: 'card' & \"token\"")),
            "the 500 sample's body as text",
          );

          mkdirSync(outputDir, { recursive: true });
          const background = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
          assertEqual(await background(), "rgb(247, 247, 247)", "light background");
          await page.screenshot({ path: join(outputDir, "loadtest-report-light.png"), fullPage: true });
          await page.emulateMedia({ colorScheme: "dark" });
          assertEqual(await background(), "rgb(18, 18, 18)", "dark background");
          const stroke = await page.locator("svg path").first().evaluate((p) => getComputedStyle(p).stroke);
          assertEqual(stroke, "rgb(96, 165, 250)", "the dark scheme's first line colour");
          await page.screenshot({ path: join(outputDir, "loadtest-report-dark.png"), fullPage: true });
          assertEqual(seen, [pageUrl], "requests after the scheme change");
        } finally {
          await browser.close();
        }
      },
    ],
  ];
}
