// The collection runner's setup in the real desktop window under Xvfb: a collection of
// three fast-ok requests and one finished run, made first through `corvanite --serve` on
// the same data directory; then pasted data in the window and a run whose cart test
// fails, light and dark, with its matrix and the details of the failing request.

import { join } from "node:path";
import { rmSync } from "node:fs";
import { assert, assertEqual, callInPage, tempDir, WAIT_MS, waitForEngine, withEnginePage } from "./harness.mjs";
import { afterStoredRow, have, meanBrightness, openDesktopWindow, saturatedPixels, waitFor } from "./window.test.mjs";

const PALETTE_QUERY = "Open Collection Runner";
const PASTED = "user,expected\nalice,200\nbob,200\ncarol,200\ndave,200";

export function windowRunnerTests() {
  let dataDir;
  let work;
  let win;
  /** Where the setup's controls sit in a 1440 × 900 page. */
  let spots;
  /** Where the Matrix tab and the first iteration's cart cell sit on the results screen, and
   *  the rectangle of the outcome badge its details show once the engine has sent them. */
  let resultSpots;
  const ready = () => have("Xvfb") && have("xdotool") && have("import") && have("convert");
  const centre = async (locator) => {
    const box = await locator.boundingBox();
    return { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
  };

  return [
    [
      "window runner: a collection of three requests, one finished run, and where the setup's controls sit",
      async () => {
        if (!ready()) return "skip";
        dataDir = tempDir("corvanite-window-runner-data-");
        work = tempDir("corvanite-window-runner-work-");
        await withEnginePage(dataDir, async ({ call, page }) => {
          await page.setViewportSize({ width: 1440, height: 900 });
          const list = await call("list_collections", {});
          const template = list[0].requests[0];
          for (const c of list) await call("remove_collection", { collectionId: c.id });
          const shop = await call("create_collection", { name: "Shop API", directoryPath: join(work, "shop"), format: "yaml" });
          const url = "corvanite://debug/fast-ok";
          for (const name of ["List products", "Get product", "Add to cart"]) {
            const expected = name === "Add to cart" ? 201 : 200;
            const tab = { ...template, id: "", name, method: name === "Add to cart" ? "POST" : "GET", url, params: [], headers: [], collection_id: shop.id,
              test_script: `pm.test("status is ${expected}", () => pm.response.to.have.status(${expected}));`, pre_request_script: "" };
            await call("save_collection_request", { collectionId: shop.id, requestId: null, tab, folderPath: null });
          }
          await page.reload();
          await waitForEngine(page);
          await page.mouse.click(720, 884);
          // The palette's field and the command's row are waited for: keys typed before the
          // palette opens would go nowhere.
          await page.keyboard.press("Control+K");
          await page.getByLabel("Search commands").fill(PALETTE_QUERY);
          await page.getByRole("option", { name: new RegExp(PALETTE_QUERY) }).first().click();
          await page.getByTestId("runner-setup").waitFor();
          await page.getByTestId("run-start").click();
          await page.getByTestId("run-status-pill").getByText("Completed with failures", { exact: true }).waitFor();
          const matrixTab = await centre(page.getByRole("tab", { name: "Matrix" }));
          await page.getByRole("tab", { name: "Matrix" }).click();
          const cart = page.getByTestId("run-matrix-row").first().getByTestId("run-matrix-cell").filter({ hasText: /^FAIL/ }).first();
          const cartCell = await centre(cart);
          await cart.click();
          const outcomeBadge = page.getByTestId("run-cell-details").getByTestId("run-cell-outcome");
          await outcomeBadge.waitFor();
          const badge = await outcomeBadge.boundingBox();
          const outcome = { x: Math.floor(badge.x), y: Math.floor(badge.y), width: Math.ceil(badge.width), height: Math.ceil(badge.height) };
          await page.getByRole("button", { name: "Close details" }).click();
          await page.getByRole("tab", { name: "Results" }).click();
          resultSpots = { matrixTab, cartCell, outcome };
          await page.getByRole("button", { name: "Back to run setup" }).click();
          await page.getByTestId("run-history-entry").first().waitFor();
          const pasteButton = await centre(page.getByRole("button", { name: "Paste", exact: true }));
          await page.getByRole("button", { name: "Paste", exact: true }).click();
          const text = await centre(page.getByTestId("run-paste-text"));
          await page.getByTestId("run-paste-text").fill(PASTED);
          const use = await centre(page.getByRole("button", { name: "Use this data" }));
          await page.getByRole("button", { name: "Use this data" }).click();
          await page.getByTestId("run-data-card").waitFor();
          spots = { pasteButton, text, use, run: await centre(page.getByTestId("run-start")) };
          assertEqual((await callInPage(page, "data_run_history", { collectionId: null, limit: 50 })).data.length, 1, "one stored run");
        });
      },
    ],
    [
      "window runner: the setup with pasted data and the run history, then the results with a failing test, light and dark",
      async () => {
        if (!ready() || !spots) return "skip";
        win = await openDesktopWindow(dataDir, "window-runner");
        await win.click(720, 884);
        await win.keys("ctrl+k");
        await win.xdo("type", "--delay", "20", PALETTE_QUERY);
        await win.settledAfter(() => win.keys("Return"), { what: "the runner setup" });
        await win.settledAfter(() => win.click(spots.pasteButton.x, spots.pasteButton.y), { what: "the paste dialog" });
        await win.click(spots.text.x, spots.text.y);
        // Typed line by line: the keyboard's Return ends each line.
        for (const [i, line] of PASTED.split("\n").entries()) {
          if (i > 0) await win.keys("Return");
          await win.xdo("type", "--delay", "10", line);
        }
        const files = { light: await win.shotAfter("window-runner-setup-light.png", () => win.click(spots.use.x, spots.use.y)) };
        files.dark = await win.darkShot("window-runner-setup-dark.png", files.light);
        // The results once the engine has stored the finished run.
        const run = () => afterStoredRow(dataDir, "collection_runs", () => win.click(spots.run.x, spots.run.y));
        files.resultsDark = await win.shotAfter("window-runner-results-dark.png", run);
        files.resultsLight = await win.lightShot("window-runner-results-light.png", files.resultsDark);
        files.matrixLight = await win.shotAfter("window-runner-matrix-light.png", () => win.click(resultSpots.matrixTab.x, resultSpots.matrixTab.y));
        files.matrixDark = await win.darkShot("window-runner-matrix-dark.png", files.matrixLight);
        // The pointer leaves the cell so that its title does not cover the details. They are
        // the engine's answer: drawn once the outcome badge shows in red (a failing cell).
        const openDetails = async () => {
          await win.click(resultSpots.cartCell.x, resultSpots.cartCell.y);
          await win.xdo("mousemove", "--window", win.id, "700", "880");
          await waitFor(async () => (await win.colouredPixels(resultSpots.outcome, "red")) > 20, WAIT_MS, "the cell's details");
        };
        files.detailsDark = await win.shotAfter("window-runner-details-dark.png", openDetails);
        files.detailsLight = await win.lightShot("window-runner-details-light.png", files.detailsDark);
        for (const [name, file] of Object.entries(files)) {
          const coloured = await saturatedPixels(file);
          assert(coloured > 2000, `${name}: coloured pixels ${coloured}`);
        }
        assert((await meanBrightness(files.light)) > (await meanBrightness(files.dark)) + 0.2, "the dark setup is darker");
        assert((await meanBrightness(files.resultsLight)) > (await meanBrightness(files.resultsDark)) + 0.2, "the dark results are darker");
        assert((await meanBrightness(files.matrixLight)) > (await meanBrightness(files.matrixDark)) + 0.2, "the dark matrix is darker");
        assert((await meanBrightness(files.detailsLight)) > (await meanBrightness(files.detailsDark)) + 0.2, "the dark details are darker");
      },
    ],
    [
      "window runner: stop",
      async () => {
        await win?.close();
        for (const dir of [dataDir, work]) if (dir) rmSync(dir, { recursive: true, force: true });
        if (!ready()) return "skip";
      },
    ],
  ];
}
