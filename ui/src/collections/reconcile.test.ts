import { describe, expect, it } from "vitest";
import { collection, request } from "./fixtures.test_support";
import { reconcileTabs, refreshedCleanTabs } from "./reconcile";

const tab = (id: string, dirty: boolean, collection_id: string | null = "c1") => ({ id, dirty, collection_id });

describe("open tabs after a collection command", () => {
  const after = [collection("c1", "One", [], [request("kept", "Kept", null)]), collection("c2", "Two", [], [request("moved", "Moved", null)])];
  const noted = new Set(["kept", "moved", "deleted"]);

  it("replaces clean tabs, lets dirty ones follow their request, closes only clean tabs of deleted requests", () => {
    const plan = reconcileTabs(
      [tab("kept", false), tab("moved", true), tab("deleted", false), tab("deleted-dirty", true), tab("never-saved", false, null)],
      after,
      new Set([...noted, "deleted-dirty"]),
    );
    expect(plan.replace.map((r) => [r.tabId, r.item.name])).toEqual([["kept", "Kept"]]);
    expect(plan.follow).toEqual([{ tabId: "moved", collectionId: "c2" }]);
    expect(plan.close).toEqual(["deleted"]);
  });

  it("a watcher event refreshes the clean tabs of listed requests and closes nothing", () => {
    const refreshed = refreshedCleanTabs([tab("kept", false), tab("moved", true), tab("deleted", false)], after);
    expect(refreshed.map((r) => r.tabId)).toEqual(["kept"]);
  });
});
