import { describe, expect, it } from "vitest";
import { createRoot, createSignal } from "solid-js";
import { createLogRows } from "./log_rows";

describe("createLogRows", () => {
  it("shows every kept entry, or the filter's, and follows the log as it grows and trims", () => {
    createRoot((dispose) => {
      const [version, setVersion] = createSignal(0);
      const log = { entries: ["a1", "b2", "a3"], base: 0, version };
      const model = { log };
      const [filtering, setFiltering] = createSignal(false);
      const rows = createLogRows(
        () => model,
        filtering,
        (m) => m.log.entries.flatMap((e, i) => (e.startsWith("a") ? [m.log.base + i] : [])),
      );
      expect(rows.rowCount()).toBe(3);
      expect(rows.entryAt(1)).toBe("b2");

      setFiltering(true);
      expect(rows.rowCount()).toBe(2);
      expect([rows.entryAt(0), rows.entryAt(1), rows.entryAt(2)]).toEqual(["a1", "a3", undefined]);

      // Two entries trimmed from the front, one appended.
      log.entries = ["a3", "a4"];
      log.base = 2;
      setVersion(1);
      expect(rows.rowCount()).toBe(2);
      expect([rows.entryAt(0), rows.entryAt(1)]).toEqual(["a3", "a4"]);
      expect([rows.retained(), rows.base()]).toEqual([2, 2]);
      dispose();
    });
  });

  it("has no rows without a model", () => {
    createRoot((dispose) => {
      const rows = createLogRows(() => undefined as { log: { entries: string[]; base: number; version: () => number } } | undefined, () => false, () => []);
      expect([rows.rowCount(), rows.entryAt(0), rows.retained(), rows.base()]).toEqual([0, undefined, 0, 0]);
      dispose();
    });
  });
});
