import { defineConfig } from "vitest/config";
import solid from "vite-plugin-solid";
import { iconImports } from "./test/icon_imports";

// The tests need Solid's compiler and runtime but no styles (Vitest leaves
// CSS out of module tests), so Tailwind's plugin is not loaded here.
//
// Each test file still gets its own module instances (the stores are module
// state): the VM pool gives every file a fresh context inside a long-lived
// worker, where the thread and fork pools start a worker per file. Workers
// run on every CPU; the default keeps one back, which on two cores runs the
// files one at a time.
//
// A test's deadline is there for a hang: on a small machine busy with other work a
// test of a few hundred milliseconds can take several seconds.
export default defineConfig({
  plugins: [iconImports(__dirname), solid()],
  test: {
    environment: "node",
    include: ["src/**/*.test.ts"],
    pool: "vmThreads",
    maxWorkers: "100%",
    minWorkers: 1,
    testTimeout: 30_000,
  },
});
