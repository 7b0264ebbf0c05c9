// The collections tree in the real desktop window under Xvfb, light and dark: nested
// folders expanded from the keyboard and a row's menu open with its "Move to" submenu.
// The collection is made first through `corvanite --serve` on the same data directory.

import { rmSync } from "node:fs";
import { join } from "node:path";
import { assert, tempDir, withEnginePage } from "./harness.mjs";
import { have, meanBrightness, openDesktopWindow } from "./window.test.mjs";

export function windowCollectionTests() {
  let dataDir;
  let work;
  let desktop;
  const ready = () => have("Xvfb") && have("xdotool") && have("import") && have("convert");

  return [
    [
      "window collections: a collection with nested folders made through the engine",
      async () => {
        if (!ready()) return "skip";
        dataDir = tempDir("corvanite-window-collections-data-");
        work = tempDir("corvanite-window-collections-work-");
        await withEnginePage(dataDir, async ({ call, server }) => {
          const made = await call("create_collection", { name: "Payment API", directoryPath: join(work, "payment-api"), format: "yaml" });
          // Folders are named by their directories, which the engine picks.
          let list = [];
          const pathOf = (name) => list.find((c) => c.id === made.id).folders.find((f) => f.name === name)?.relative_path ?? null;
          for (const [parent, name] of [[null, "Auth Tests"], ["Auth Tests", "Tokens"], [null, "Users"]]) {
            list = await call("create_folder", { collectionId: made.id, parentPath: parent && pathOf(parent), name });
          }
          const template = list.find((c) => c.id !== made.id).requests[0];
          const base = `http://127.0.0.1:${server.testServerPort}`;
          for (const [name, method, path, folderPath] of [
            ["Login", "POST", "/auth/login", "Auth Tests"],
            ["Refresh token with a rather long name", "PUT", "/auth/refresh", "Tokens"],
            ["Revoke", "DELETE", "/auth/revoke", "Tokens"],
            ["List users", "GET", "/users", "Users"],
            ["Update user", "PATCH", "/users/1", "Users"],
            ["Health", "OPTIONS", "/health", null],
          ]) {
            const tab = { ...template, id: "", name, method, url: `${base}${path}`, params: [], collection_id: made.id, network_inherit: name !== "Login" };
            await call("save_collection_request", { collectionId: made.id, requestId: null, tab, folderPath: folderPath && pathOf(folderPath) });
          }
        });
      },
    ],
    [
      "window collections: nested folders and an open menu, light and dark",
      async () => {
        if (!ready() || !dataDir) return "skip";
        desktop = await openDesktopWindow(dataDir, "window-collections");
        const { keys: key, shotAfter, settledAfter } = desktop;
        // A click on the first row of the tree (the seeded collection) gives it the
        // keyboard and folds it; Space opens it again.
        await desktop.click(150, 97);
        await key("space");
        // Down past "Get Echo Payload" and "Payment API" to its "Auth Tests" folder: open
        // it and its "Tokens".
        const tree = await shotAfter("window-collections-tree-light.png", () => key("Down Down Down Right Down Right"));
        // Back up to "Auth Tests" and open its menu, then the "Move to" submenu.
        await settledAfter(() => key("Up Tab Tab Return"), { what: "the row's menu" });
        const files = { light: await shotAfter("window-collections-light.png", () => key("End Up Right")) };
        await key("Escape Escape");
        await key("ctrl+shift+t");
        // Focus went back to the menu button.
        await settledAfter(() => key("Return"), { what: "the row's menu in the dark theme" });
        files.dark = await shotAfter("window-collections-dark.png", () => key("End Up Right"));
        await key("Escape Escape ctrl+shift+t");
        assert((await meanBrightness(tree)) > 0.5, "the light tree is light");
        assert((await meanBrightness(files.light)) > (await meanBrightness(files.dark)) + 0.2, "the dark tree is darker");
      },
    ],
    [
      "window collections: stop",
      async () => {
        await desktop?.close();
        for (const dir of [dataDir, work]) if (dir) rmSync(dir, { recursive: true, force: true });
        if (!ready()) return "skip";
      },
    ],
  ];
}
