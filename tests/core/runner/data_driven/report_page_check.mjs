// Opens a saved run report in Debian's Chromium with every network request refused, in
// the light and then the dark colour scheme, and prints what it saw as JSON: the
// requests the page tried beyond itself, the body's background per scheme, and where
// the screenshots went.
// Usage: node report_page_check.mjs <report.html> <screenshot folder>

import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), "../../../..");
const { chromium } = createRequire(join(repoRoot, "ui/package.json"))("playwright-core");

const [page_file, shots] = process.argv.slice(2);
const url = pathToFileURL(resolve(page_file)).href;
const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync"],
});
const out = { other_requests: [], schemes: {} };
try {
  for (const scheme of ["light", "dark"]) {
    const context = await browser.newContext({ colorScheme: scheme, offline: true, viewport: { width: 1100, height: 900 } });
    const page = await context.newPage();
    await page.route("**/*", (route) => {
      if (route.request().url() === url) return route.continue();
      out.other_requests.push(route.request().url());
      return route.abort();
    });
    await page.goto(url, { waitUntil: "load" });
    const shot = join(shots, `report-${scheme}.png`);
    await page.screenshot({ path: shot, fullPage: false });
    out.schemes[scheme] = await page.evaluate(() => ({
      background: getComputedStyle(document.body).backgroundColor,
      text: getComputedStyle(document.body).color,
      cards: document.querySelectorAll(".card").length,
      blocks: document.querySelectorAll("details").length,
      open_blocks: document.querySelectorAll("details[open]").length,
      title: document.title,
    }));
    out.schemes[scheme].screenshot = shot;
    await context.close();
  }
} finally {
  await browser.close();
}
console.log(JSON.stringify(out));
