import { defineConfig } from "vite";
import solid from "vite-plugin-solid";
import tailwindcss from "@tailwindcss/vite";
import { iconImports } from "./test/icon_imports";

// The unit tests have their own configuration in vitest.config.ts.
//
// Icon imports from the icon package's index are pointed at each icon's own
// module (as in the tests): the bundle keeps the same modules, but the build
// no longer compiles the ~2,500 icon modules the index names, which was about
// a quarter of its CPU time.
export default defineConfig({
  plugins: [iconImports(__dirname), solid(), tailwindcss()],
  server: { port: 1420, strictPort: true },
  build: { outDir: "dist", emptyOutDir: true, target: "es2022", modulePreload: { polyfill: false } },
});
