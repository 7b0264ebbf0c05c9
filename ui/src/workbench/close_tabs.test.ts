import { describe, expect, it } from "vitest";
import { closeTabsMessage, nextSelectionIndex } from "./close_tabs";

describe("closing tabs", () => {
  it("counts tabs and agrees the verb", () => {
    expect(closeTabsMessage(2, 4)).toBe("2 of 4 tabs have unsaved changes. Close anyway?");
    expect(closeTabsMessage(1, 1)).toBe("1 of 1 tab has unsaved changes. Close anyway?");
    expect(closeTabsMessage(1, 3)).toBe("1 of 3 tabs has unsaved changes. Close anyway?");
  });
  it("selects the tab before the closed one, or the first", () => {
    expect(nextSelectionIndex(0)).toBe(0);
    expect(nextSelectionIndex(3)).toBe(2);
  });
});
