// The Schedules section in the real desktop window under Xvfb: two schedules made first
// through `corvanite --serve` on the same data directory, one of them checking a closed
// loopback port; in the window, that check run from its row menu raises an alert over
// the overview, then the other schedule's editor scrolled to its run history and bars,
// light and dark.

import { join } from "node:path";
import { rmSync } from "node:fs";
import { assert, freePort, tempDir, WAIT_MS, waitForEngine, withEnginePage } from "./harness.mjs";
import { afterStoredRow, have, meanBrightness, openDesktopWindow, saturatedPixels, waitFor } from "./window.test.mjs";

/** A cron whose next run is more than a day away, so that no relative time ticks. */
const FAR_CRON = "0 9 1 1 *";

export function windowScheduleTests() {
  let dataDir;
  let work;
  let win;
  /** Where the controls sit in a 1440 × 900 page, the statistics that tick, and the run
   *  bars at the end of the scrolled editor. */
  let spots;
  const ready = () => have("Xvfb") && have("xdotool") && have("import") && have("convert");
  const centre = async (locator) => {
    const box = await locator.boundingBox();
    return { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
  };

  return [
    [
      "window schedules: a passing and a failing schedule, and where their controls sit",
      async () => {
        if (!ready()) return "skip";
        dataDir = tempDir("corvanite-window-schedules-data-");
        work = tempDir("corvanite-window-schedules-work-");
        await withEnginePage(dataDir, async ({ call, page }) => {
          await page.setViewportSize({ width: 1440, height: 900 });
          const list = await call("list_collections", {});
          const template = list[0].requests[0];
          for (const c of list) await call("remove_collection", { collectionId: c.id });
          const port = await freePort();
          const add = async (collection, name, url) => {
            const tab = { ...template, id: "", name, method: "GET", url, params: [], headers: [], collection_id: collection.id, test_script: "", pre_request_script: "" };
            await call("save_collection_request", { collectionId: collection.id, requestId: null, tab, folderPath: null });
          };
          const shop = await call("create_collection", { name: "Payments API", directoryPath: join(work, "payments"), format: "yaml" });
          for (const name of ["Health", "List payments", "Refund"]) await add(shop, name, "corvanite://debug/fast-ok");
          const down = await call("create_collection", { name: "Legacy API", directoryPath: join(work, "legacy"), format: "yaml" });
          await add(down, "Status", `http://127.0.0.1:${port}/status`);
          const schedule = (name, collection) => ({
            id: "", name, cron: FAR_CRON, target: { kind: "collection", collection_id: collection.id, folder_path: null },
            environment_id: null, enabled: true, latency_threshold_ms: 500, notify_on_failure: true,
          });
          const payments = await call("schedule_save", { schedule: schedule("Payments API check", shop) });
          await call("schedule_save", { schedule: schedule("Legacy API check", down) });
          for (let i = 0; i < 6; i++) await call("schedule_run_now", { scheduleId: payments.id });
          await page.reload();
          await waitForEngine(page);
          await page.locator("body").press("Alt+9");
          const row = page.getByTestId("schedule-row").filter({ has: page.getByText("Legacy API check", { exact: true }) });
          await row.waitFor();
          const menu = await centre(row.getByRole("button", { name: "Legacy API check actions" }));
          await row.getByRole("button", { name: "Legacy API check actions" }).click();
          const runNow = await centre(page.getByRole("menuitem", { name: "Run now", exact: true }));
          await page.getByRole("menuitem", { name: "Run now", exact: true }).click();
          await page.getByTestId("schedule-alert").waitFor();
          const card = page.getByTestId("schedule-card").filter({ has: page.getByText("Payments API check", { exact: true }) });
          const paymentsCard = await centre(card);
          await card.click();
          await page.getByTestId("schedule-run-row").first().waitFor();
          await page.getByTestId("schedule-next-run").nth(4).waitFor();
          // The window scrolls the dashboard to its end, where the bars and the history are.
          await page.getByTestId("schedules-dashboard").evaluate((el) => {
            el.scrollTop = el.scrollHeight;
          });
          await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
          const rect = (box) => ({ x: Math.floor(box.x), y: Math.floor(box.y), width: Math.ceil(box.width), height: Math.ceil(box.height) });
          const stats = await page.getByRole("region", { name: "Schedule statistics" }).boundingBox();
          const bars = await page.getByTestId("schedule-bars").boundingBox();
          const wheel = await centre(page.getByTestId("schedule-history"));
          spots = { menu, runNow, paymentsCard, wheel, stats: rect(stats), bars: rect(bars) };
        });
      },
    ],
    [
      "window schedules: the overview with cards and an alert, then the editor with run history and bars, light and dark",
      async () => {
        if (!ready() || !spots) return "skip";
        win = await openDesktopWindow(dataDir, "window-schedules");
        await win.settledAfter(() => win.keys("alt+9"), { what: "the schedules view" });
        await win.settledAfter(() => win.click(spots.menu.x, spots.menu.y), { what: "the row menu" });
        // The overview once the engine has stored the run that Run now started.
        const runNow = () => afterStoredRow(dataDir, "schedule_runs", () => win.click(spots.runNow.x, spots.runNow.y), 15000);
        const files = { overviewLight: await win.shotAfter("window-schedules-overview-light.png", runNow) };
        files.overviewDark = await win.darkShot("window-schedules-overview-dark.png", files.overviewLight);
        const ticking = { ignore: spots.stats };
        // The editor shows the engine's stored runs: scrolled to its end once the bars of
        // those runs are drawn where they sit there.
        const openAndScroll = async () => {
          await win.settledAfter(() => win.click(spots.paymentsCard.x, spots.paymentsCard.y), { ignore: spots.stats, what: "the editor" });
          await win.xdo("mousemove", "--window", win.id, String(spots.wheel.x), String(spots.wheel.y), "click", "--repeat", "12", "--delay", "40", "5");
          await waitFor(async () => (await win.colouredPixels(spots.bars, "green")) > 1000, WAIT_MS, "the run bars at the editor's end");
        };
        files.editorDark = await win.shotAfter("window-schedules-editor-dark.png", openAndScroll, ticking);
        files.editorLight = await win.lightShot("window-schedules-editor-light.png", files.editorDark, ticking);
        for (const [name, file] of Object.entries(files)) {
          const coloured = await saturatedPixels(file);
          assert(coloured > 2000, `${name}: coloured pixels ${coloured}`);
        }
        assert((await meanBrightness(files.overviewLight)) > (await meanBrightness(files.overviewDark)) + 0.2, "the dark overview is darker");
        assert((await meanBrightness(files.editorLight)) > (await meanBrightness(files.editorDark)) + 0.2, "the dark editor is darker");
      },
    ],
    [
      "window schedules: stop",
      async () => {
        await win?.close();
        for (const dir of [dataDir, work]) if (dir) rmSync(dir, { recursive: true, force: true });
        if (!ready()) return "skip";
      },
    ],
  ];
}
