import { describe, expect, it } from "vitest";
import { collection, request } from "./fixtures.test_support";
import { reconcileTabs, refreshedCleanTabs, savedPlaces } from "./reconcile";

const tab = (id: string, dirty: boolean, collection_id: string | null = "c1", saved_id = "") => ({ id, dirty, collection_id, saved_id });

describe("open tabs after a collection command", () => {
  const before = [
    collection("c1", "One", [], [request("kept", "Kept", null), request("moved", "Moved", null), request("deleted", "Deleted", null), request("deleted-dirty", "Dirty", null), request("twin", "Twin", null)]),
    collection("c2", "Two", [], [request("twin", "Twin of two", null)]),
  ];
  const after = [
    collection("c1", "One", [], [request("kept", "Kept", null)]),
    collection("c2", "Two", [], [request("moved", "Moved", null), request("twin", "Twin of two", null)]),
  ];
  const noted = savedPlaces(before);

  it("replaces clean tabs, lets dirty ones follow their request, closes only clean tabs of deleted requests", () => {
    const plan = reconcileTabs(
      [tab("kept", false), tab("moved", true), tab("deleted", false), tab("deleted-dirty", true), tab("never-saved", false, null)],
      after,
      noted,
    );
    expect(plan.replace.map((r) => [r.tabId, r.item.name])).toEqual([["kept", "Kept"]]);
    expect(plan.follow).toEqual([{ tabId: "moved", collectionId: "c2" }]);
    expect(plan.close).toEqual(["deleted"]);
  });

  it("a request deleted in one collection is not taken for another collection's request of its id", () => {
    const plan = reconcileTabs([tab("twin", false), tab("twin@c2", false, "c2", "twin")], after, noted);
    expect(plan.replace.map((r) => [r.tabId, r.item.collection_id, r.item.name])).toEqual([["twin@c2", "c2", "Twin of two"]]);
    expect(plan.follow).toEqual([]);
    expect(plan.close).toEqual(["twin"]);
  });

  it("a collection taken off the list closes its clean tabs and leaves its dirty ones unsaved, never another collection's", () => {
    const remaining = [collection("c2", "Two", [], [request("twin", "Twin of two", null)])];
    const plan = reconcileTabs([tab("twin", false), tab("kept", true)], remaining, noted);
    expect([plan.replace, plan.follow, plan.close]).toEqual([[], [], ["twin"]]);
    expect(refreshedCleanTabs([tab("twin", false)], remaining)).toEqual([]);
  });

  it("a watcher event refreshes the clean tabs of listed requests, each from its own collection, and closes nothing", () => {
    const refreshed = refreshedCleanTabs([tab("kept", false), tab("moved", true), tab("deleted", false), tab("twin@c2", false, "c2", "twin")], after);
    expect(refreshed.map((r) => [r.tabId, r.item.name])).toEqual([["kept", "Kept"], ["twin@c2", "Twin of two"]]);
  });
});
