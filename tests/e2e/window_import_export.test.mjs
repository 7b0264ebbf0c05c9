// The import and export dialogs in the real desktop window under Xvfb, light and dark:
// the Paste tab with a detected curl command, and the export dialog with the engine's
// plan for a few collections made first through `corvanite --serve`.

import { rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { assert, callInPage, tempDir, WAIT_MS, withEnginePage } from "./harness.mjs";
import { environment, nativeExport } from "./import_export.test.mjs";
import { have, meanBrightness, openDesktopWindow, settledAfter, waitFor } from "./window.test.mjs";

/** The check beside "Detected …" in the Paste tab's status box, in the 1440 x 900 window. */
const DETECTED_CHECK = { x: 405, y: 418, width: 36, height: 32 };
/** The export dialog's Export button, in the same window. */
const EXPORT_BUTTON = { x: 975, y: 830, width: 75, height: 24 };

export function windowImportExportTests() {
  let dataDir;
  let work;
  let desktop;
  let exportReady = false;
  const ready = () => have("Xvfb") && have("xdotool") && have("xclip") && have("import") && have("convert");

  /** Opens a palette entry by typing part of its title. */
  const palette = async (query) => {
    await desktop.settledAfter(() => desktop.keys("ctrl+k"), { what: "the palette" });
    await desktop.xdo("type", "--delay", "20", query);
    // Return follows at once: the keys arrive in order, and the palette filters and highlights on each.
    await desktop.settledAfter(() => desktop.keys("Return"), { what: query });
  };

  return [
    [
      "window import/export: collections and an environment made through the engine",
      async () => {
        if (!ready()) return "skip";
        dataDir = tempDir("corvanite-window-transfer-data-");
        work = tempDir("corvanite-window-transfer-work-");
        await withEnginePage(dataDir, async ({ call, page, server }) => {
          const pasted = await call("import_pasted_request", { text: `curl http://127.0.0.1:${server.testServerPort}/get` });
          const source = join(work, "seed.json");
          writeFileSync(
            source,
            nativeExport(pasted.request, [{ name: "Payments", requests: 3 }, { name: "Accounts", requests: 2 }, { name: "Reports", requests: 4 }], [environment("Staging")]),
          );
          const preview = await call("import_collections_preview", { paths: [source] });
          await call("import_collections", {
            options: { paths: [source], collections: [0, 1, 2], environments: [0], format: "yaml", variables_as_environment: false },
          });
          assert(preview.collections.length === 3, "three collections to import");
          const plan = await callInPage(page, "export_collections_plan", {
            options: { format: "corvanite", collection_ids: [], environment_ids: [], secrets: "placeholder" },
          });
          exportReady = !(plan.status === "error" && typeof plan.error === "string" && /not found/i.test(plan.error));
        });
      },
    ],
    [
      "window import/export: the Paste tab with a detected command, light and dark",
      async () => {
        if (!ready() || !dataDir) return "skip";
        desktop = await openDesktopWindow(dataDir, "window-transfer");
        await palette("Paste a cURL");
        // Pasted in one piece, as the tab expects: the engine is asked about the whole command
        // once, so the first detection drawn (its green check) is the answer to be shown.
        await desktop.paste("curl -X POST https://api.example.test/v1/users -H 'Authorization: Bearer abc' -H 'Content-Type: application/json' -d '{\"name\":\"Ada\"}'");
        await waitFor(async () => (await desktop.colouredPixels(DETECTED_CHECK, "green")) > 8, WAIT_MS, "the detected command's check");
        const light = await desktop.shot("window-import-paste-light.png");
        const dark = await desktop.darkShot("window-import-paste-dark.png", light);
        await desktop.settledAfter(() => desktop.keys("ctrl+shift+t Escape"), { what: "the closed dialog" });
        assert((await meanBrightness(light)) > (await meanBrightness(dark)) + 0.2, "the dark dialog is darker");
      },
    ],
    [
      "window import/export: Choose files… opens the shell's own file chooser, and Escape cancels it",
      async () => {
        if (!ready() || !desktop) return "skip";
        const chooser = () => desktop.xdo("search", "--onlyvisible", "--name", "^Choose collections, environments or specs$").then(
          ({ stdout }) => stdout.trim(),
          () => "", // xdotool exits 1 when nothing matches
        );
        await settledAfter(desktop.env, () => desktop.keys("ctrl+o"), { what: "the import dialog" });
        // From the dialog's close button: the Files tab, then "Choose files…".
        await desktop.keys("Tab Tab Return");
        const id = (await waitFor(chooser, WAIT_MS, "the GTK file chooser")).split("\n")[0];
        await desktop.shot("window-import-file-chooser.png");
        // Without a window manager the new window gets the keyboard only when given it.
        await desktop.xdo("windowfocus", "--sync", id);
        await desktop.keys("Escape");
        await waitFor(async () => (await chooser()) === "", WAIT_MS, "the chooser closing");
        await settledAfter(desktop.env, () => desktop.keys("Escape"), { what: "the import dialog closing" });
      },
    ],
    [
      "window import/export: the export dialog with a plan, light and dark",
      async () => {
        if (!ready() || !desktop) return "skip";
        if (!exportReady) {
          console.log("     skipped: this engine has no export commands");
          return "skip";
        }
        await palette("Export: Collections");
        // From the close button to the chosen format card, then one card back: Corvanite,
        // whose single-file plan every build can compute.
        await desktop.settledAfter(() => desktop.keys("Tab Left"), { what: "the Corvanite card" });
        // Export is enabled again once the plan of the chosen format has been drawn.
        await waitFor(async () => (await desktop.vividPixels(EXPORT_BUTTON)) > 300, WAIT_MS, "the Corvanite plan");
        // The plan sits at the end of the dialog's scrolling body: wheel down over it.
        const light = await desktop.shotAfter("window-export-light.png", () =>
          desktop.xdo("mousemove", "--window", desktop.id, "720", "600", "click", "--repeat", "6", "5"),
        );
        const dark = await desktop.darkShot("window-export-dark.png", light);
        await desktop.keys("ctrl+shift+t Escape");
        assert((await meanBrightness(light)) > (await meanBrightness(dark)) + 0.2, "the dark dialog is darker");
      },
    ],
    [
      "window import/export: stop",
      async () => {
        await desktop?.close();
        for (const dir of [dataDir, work]) if (dir) rmSync(dir, { recursive: true, force: true });
        if (!ready()) return "skip";
      },
    ],
  ];
}
