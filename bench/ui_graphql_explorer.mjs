// The GraphQL tab's schema explorer with a large schema, in Chromium against `corvanite
// --serve`: the GitHub schema (an SDL file made from the corpus's introspection answer by
// the graphql-js oracle) against the built-in demo API's schema. For each: loading the
// schema, searching "user" and scrolling the list to its end. Reports the longest
// main-thread task of each step, the heap the loaded schema adds, and the ratios GitHub / demo.
// Usage: node bench/ui_graphql_explorer.mjs   (needs build/default/corvanite and tests/oracles' npm packages)

import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchBrowser, repoRoot, startHeadless } from "../tests/e2e/harness.mjs";
import { instrument, timeStep } from "./ui_frame_timing.mjs";

const CORPUS = process.env.CORVANITE_CORPUS ?? "/work/shared/corpus";
const introspection = join(CORPUS, "graphql/introspection/graphql-voyager__github_introspection.json");
const work = mkdtempSync(join(tmpdir(), "corvanite-bench-graphql-"));
const sdlFile = join(work, "github.graphql");
writeFileSync(
  sdlFile,
  JSON.parse(execFileSync("node", [join(repoRoot, "tests/oracles/graphql_oracle.mjs"), "client-sdl", introspection], { maxBuffer: 64 << 20 }).toString()),
);

const server = await startHeadless();
const browser = await launchBrowser();
const page = await browser.context.newPage();
const cdp = await page.context().newCDPSession(page);

async function heapBytes() {
  await cdp.send("HeapProfiler.collectGarbage");
  return (await cdp.send("Runtime.getHeapUsage")).usedSize;
}

/** One schema through the explorer: load, search "user", scroll to the end. */
async function run(label, prepare) {
  await page.getByTestId("new-request-menu").click();
  await page.getByRole("menuitem", { name: "New GraphQL Request" }).click();
  await page.getByTestId("gql-panel").waitFor();
  await prepare();
  const before = await heapBytes();
  const load = await timeStep(page, async () => {
    await page.getByTestId("gql-fetch-schema").click();
    await page.getByTestId("gql-fetch-schema").filter({ hasText: "Refresh Schema" }).waitFor({ timeout: 60000 });
    await page.getByTestId("gql-explorer-list").locator('[data-testid="gql-row-type"]').first().waitFor();
  });
  const heap = (await heapBytes()) - before;
  const types = await page.getByTestId("gql-type-count").innerText();
  const search = await timeStep(page, async () => {
    await page.getByTestId("gql-explorer-search").fill("user");
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  });
  const rows = await page.getByTestId("gql-explorer-list").evaluate((el) => el.scrollHeight);
  const scroll = await timeStep(page, async () => {
    for (let i = 0; i < 5000; i++) {
      const done = await page.getByTestId("gql-explorer-list").evaluate((el) => {
        el.scrollTop += el.clientHeight;
        return el.scrollTop + el.clientHeight >= el.scrollHeight - 1;
      });
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(r)));
      if (done) break;
    }
  });
  return { label, types, heap, load, search, scroll, listPx: rows };
}

const ms = (n) => n.toFixed(0).padStart(6);
try {
  await page.goto(server.url);
  await page.getByTestId("engine-status").filter({ hasText: "Engine: Healthy" }).waitFor({ timeout: 15000 });
  await instrument(page);
  const demo = await run("demo", async () => {
    await page.getByTestId("gql-url").click();
    await page.keyboard.insertText(`http://127.0.0.1:${server.testServerPort}/__debug/graphql`);
  });
  const github = await run("GitHub", async () => {
    await page.getByTestId("gql-tab-settings").click();
    await page.getByTestId("gql-source-sdl_file").check();
    await page.getByTestId("gql-schema-file").fill(sdlFile);
    await page.getByTestId("gql-tab-query").click();
  });
  console.log("schema | types | heap MB | longest task ms: load | search | scroll | wall ms: load | search | scroll | search list px");
  for (const r of [demo, github]) {
    console.log(
      `${r.label.padEnd(6)} | ${r.types.padStart(5)} | ${(r.heap / 1048576).toFixed(1).padStart(7)} | ${ms(r.load.longestTaskMs)} | ${ms(r.search.longestTaskMs)} | ${ms(r.scroll.longestTaskMs)}` +
        ` | ${ms(r.load.wallMs)} | ${ms(r.search.wallMs)} | ${ms(r.scroll.wallMs)} | ${r.listPx}`,
    );
  }
  // A browser reports only tasks of 50 ms or more: none at all reads as 0.
  const ratio = (a, b) => (b > 0 ? (a / b).toFixed(2) : a > 0 ? `${a.toFixed(0)} ms vs none` : "none either");
  console.log(
    `GitHub / demo: heap x ${ratio(github.heap, demo.heap)}; longest task load x ${ratio(github.load.longestTaskMs, demo.load.longestTaskMs)}, ` +
      `search x ${ratio(github.search.longestTaskMs, demo.search.longestTaskMs)}, scroll x ${ratio(github.scroll.longestTaskMs, demo.scroll.longestTaskMs)}`,
  );
} finally {
  await browser.close();
  await server.stop();
  rmSync(work, { recursive: true, force: true });
}
