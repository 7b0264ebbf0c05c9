// The response diff in the real desktop window under Xvfb: two history entries of the
// two diff peers, made first through `corvanite --serve` on the same data directory,
// compared through the palette; the Body and Field changes tabs in light and dark.

import { rmSync } from "node:fs";
import { assert, tempDir, WAIT_MS, withEnginePage, waitForEngine } from "./harness.mjs";
import { startDiffPeer } from "./peers.mjs";
import { have, historyEntries, meanBrightness, openDesktopWindow, saturatedPixels, waitFor } from "./window.test.mjs";

/** The palette's "Compare Two Responses", then the picker's Compare: from its first
 *  focused control (Close), five Tabs reach Compare. */
const PALETTE_KEYS = ["ctrl+k", "Return", "Tab", "Tab", "Tab", "Tab", "Tab", "Return"];
const PALETTE_QUERY = "Compare Two Responses";

export function windowDiffTests() {
  let dataDir;
  let win;
  /** Where the Field changes tab sits in a 1440 × 900 page. */
  let fieldsTab;
  const ready = () => have("Xvfb") && have("xdotool") && have("import") && have("convert");

  return [
    [
      "window diff: two history entries from the diff peers, and where the dialog's tabs sit",
      async () => {
        if (!ready()) return "skip";
        dataDir = tempDir("corvanite-window-diff-data-");
        const peers = [await startDiffPeer("alpha"), await startDiffPeer("beta")];
        try {
          await withEnginePage(dataDir, async ({ page }) => {
            await page.setViewportSize({ width: 1440, height: 900 });
            for (const peer of peers) {
              await page.getByTestId("request-url").click();
              await page.keyboard.press("Control+A");
              await page.keyboard.insertText(`http://127.0.0.1:${peer.port}/data`);
              // The send is done once the engine has recorded its history entry.
              const before = await historyEntries(dataDir);
              await page.keyboard.press("Control+Enter");
              await waitFor(async () => (await historyEntries(dataDir)) > before, WAIT_MS, `the history entry of ${peer.port}`);
            }
            // A fresh page holds no tab responses, as the window will not: the picker then
            // offers the same history pair. The window's keys follow.
            await page.reload();
            await waitForEngine(page);
            await page.mouse.click(720, 884);
            await page.keyboard.press("Control+K");
            await page.keyboard.type(PALETTE_QUERY);
            await page.keyboard.press("Enter");
            await page.getByTestId("compare-responses-dialog").waitFor();
            // The keys start from the focused Close, and the picker's pair is ready when
            // Compare can be pressed.
            await page.waitForFunction(() => {
              const dialog = document.querySelector('[data-testid="compare-responses-dialog"]');
              const buttons = [...(dialog?.querySelectorAll("button") ?? [])];
              return (
                document.activeElement?.getAttribute("aria-label") === "Close" &&
                buttons.some((b) => b.textContent.trim() === "Compare" && !b.disabled)
              );
            });
            for (const key of PALETTE_KEYS.slice(2)) await page.keyboard.press(key === "Return" ? "Enter" : key);
            const tab = page.getByTestId("diff-tab-fields");
            await tab.waitFor();
            const box = await tab.boundingBox();
            fieldsTab = { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
          });
        } finally {
          for (const peer of peers) peer.stop();
        }
      },
    ],
    [
      "window diff: the Body and Field changes tabs, light and dark",
      async () => {
        if (!ready() || !fieldsTab) return "skip";
        win = await openDesktopWindow(dataDir, "window-diff");
        // A click on the status bar's empty middle gives the page the keyboard.
        await win.click(720, 884);
        await win.keys(PALETTE_KEYS[0]);
        await win.xdo("type", "--delay", "20", PALETTE_QUERY);
        // The picker opens and fills in its pair from the history.
        await win.settledAfter(() => win.keys(PALETTE_KEYS[1]), { what: "the compare picker" });
        const files = { bodyLight: await win.shotAfter("window-diff-body-light.png", () => win.keys(PALETTE_KEYS.slice(2).join(" "))) };
        files.bodyDark = await win.darkShot("window-diff-body-dark.png", files.bodyLight);
        files.fieldsDark = await win.shotAfter("window-diff-fields-dark.png", () => win.click(fieldsTab.x, fieldsTab.y));
        files.fieldsLight = await win.lightShot("window-diff-fields-light.png", files.fieldsDark);
        for (const [name, file] of Object.entries(files)) {
          const coloured = await saturatedPixels(file);
          assert(coloured > 2000, `${name}: coloured pixels ${coloured}`);
        }
        assert((await meanBrightness(files.bodyLight)) > (await meanBrightness(files.bodyDark)) + 0.2, "the dark body diff is darker");
        assert((await meanBrightness(files.fieldsLight)) > (await meanBrightness(files.fieldsDark)) + 0.2, "the dark field list is darker");
      },
    ],
    [
      "window diff: stop",
      async () => {
        await win?.close();
        if (dataDir) rmSync(dataDir, { recursive: true, force: true });
        if (!ready()) return "skip";
      },
    ],
  ];
}
