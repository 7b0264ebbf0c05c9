import { describe, expect, it } from "vitest";
import { collection, folder, request } from "./fixtures.test_support";
import {
  buildCollectionTree,
  deleteFolderMessage,
  folderMoveDestinations,
  freeRequestName,
  requestMoveDestinations,
  requestsInside,
  treeRows,
  type SortMode,
  type TreeNode,
} from "./tree";

/** A tree as nested names: folders as [name, children], requests as names. */
type Shape = (string | [string, Shape])[];
const shape = (nodes: TreeNode[]): Shape =>
  nodes.map((n) => (n.kind === "folder" ? [n.folder.name, shape(n.children)] : n.request.name));

const api = collection(
  "c1",
  "Payments",
  [folder("Users"), folder("Auth Tests"), folder("Auth Tests/Tokens"), folder("Admin")],
  [
    request("r1", "List users", "Admin", { url: "https://api/list" }),
    request("r2", "Create user", "Users", { method: "POST", file_name: "b.yaml" }),
    request("r3", "Get user", "Users", { file_name: "a.yaml" }),
    request("r4", "Login", "Auth Tests", { method: "POST" }),
    request("r5", "Refresh", "Auth Tests/Tokens", { method: "PUT" }),
    request("r6", "Health", null, { url: "https://api/health" }),
  ],
);

describe("building a collection's tree", () => {
  it.each<[string, SortMode, string, Shape]>([
    ["file order: folders by path, requests by file name", "default", "",
      [["Admin", ["List users"]], ["Auth Tests", [["Tokens", ["Refresh"]], "Login"]], ["Users", ["Get user", "Create user"]], "Health"]],
    ["name descending", "name-desc", "",
      [["Users", ["Get user", "Create user"]], ["Auth Tests", [["Tokens", ["Refresh"]], "Login"]], ["Admin", ["List users"]], "Health"]],
    ["a matching folder shows everything in it; a matching request shows its folder chain", "default", "users",
      [["Admin", ["List users"]], ["Users", ["Get user", "Create user"]]]],
    ["the filter matches methods and URLs, trimmed and in any case", "default", "  HEALTH ",
      ["Health"]],
    ["a request deep down keeps its enclosing folders", "default", "refresh",
      [["Auth Tests", [["Tokens", ["Refresh"]]]]]],
    ["nothing matches", "default", "zzz", []],
  ])("%s", (_what, mode, filter, expected) => {
    expect(shape(buildCollectionTree(api, mode, filter).nodes)).toEqual(expected);
  });

  it("sorts by HTTP method: PATCH before DELETE, a method outside the list (TRACE) before GET", () => {
    const c = collection("c2", "Methods", [], [
      request("d", "Remove", null, { method: "DELETE" }),
      request("g", "Read", null, { method: "GET" }),
      request("p", "Change", null, { method: "PATCH" }),
      request("t", "Trace it", null, { method: "TRACE" as never }),
      request("a", "Another read", null, { method: "GET" }),
    ]);
    expect(shape(buildCollectionTree(c, "method", "").nodes)).toEqual(["Trace it", "Another read", "Read", "Change", "Remove"]);
  });

  it("compares names without letter case or accents", () => {
    const c = collection("c3", "Names", [], [request("1", "épée", null), request("2", "Epsilon", null), request("3", "apple", null)]);
    expect(shape(buildCollectionTree(c, "name-asc", "").nodes)).toEqual(["apple", "épée", "Epsilon"]);
  });

  it("a collection whose name matches still shows without rows; one that matches nothing is left out", () => {
    const named = collection("c4", "users-api", [], [request("x", "Ping", null)]);
    expect(buildCollectionTree(named, "default", "users")).toEqual({ nodes: [], shown: true });
    expect(buildCollectionTree(named, "default", "nothing").shown).toBe(false);
  });
});

describe("the rows of the tree", () => {
  const rows = (filter: string, expanded: Record<string, boolean>) =>
    treeRows([api, collection("c9", "Empty", [], [])], { sortOf: () => "default", filter, expandedEntry: (k) => expanded[k] }).map(
      (r) => `${"  ".repeat(r.depth)}${r.kind}:${r.kind === "folder" ? r.folder.name : r.kind === "request" ? r.request.name : r.collection.name}`,
    );

  it("collections start expanded and folders collapsed; an empty collection offers to add a request", () => {
    expect(rows("", {})).toEqual([
      "collection:Payments", "  folder:Admin", "  folder:Auth Tests", "  folder:Users", "  request:Health",
      "collection:Empty", "  empty:Empty",
    ]);
  });

  it("an expanded folder shows its children one level deeper; a collapsed collection hides everything", () => {
    expect(rows("", { "f:c1:Auth Tests": true, "c:c9": false })).toEqual([
      "collection:Payments", "  folder:Admin", "  folder:Auth Tests", "    folder:Tokens", "    request:Login", "  folder:Users",
      "  request:Health", "collection:Empty",
    ]);
  });

  it("a collection whose folder is gone says so where an empty one offers to add a request", () => {
    const gone = collection("c7", "Moved", [], [], { folder_missing: true });
    const shown = treeRows([gone, collection("c9", "Empty", [], [])], { sortOf: () => "default", filter: "", expandedEntry: () => undefined });
    expect(shown.map((r) => `${r.kind}:${r.key}`)).toEqual(["collection:c:c7", "missing:m:c7", "collection:c:c9", "empty:e:c9"]);
  });

  it("while filtering everything counts as expanded", () => {
    expect(rows("refresh", { "c:c1": false })).toEqual(["collection:Payments", "  folder:Auth Tests", "    folder:Tokens", "      request:Refresh"]);
  });
});

describe("Move to", () => {
  const label = (d: { label: string; depth: number }) => `${d.depth}:${d.label}`;

  it("a folder is offered neither its parent, nor itself, nor its sub-folders", () => {
    expect(folderMoveDestinations(api, "Auth Tests").map(label)).toEqual(["1:Admin", "1:Users"]);
    expect(folderMoveDestinations(api, "Auth Tests/Tokens").map(label)).toEqual(["0:Payments (top level)", "1:Admin", "1:Users"]);
  });

  it("a request is offered every place of every collection but its own", () => {
    const other = collection("c2", "Other", [folder("v1")], []);
    const r3 = api.requests.find((r) => r.id === "r3")!;
    expect(requestMoveDestinations([api, other], r3).map(label)).toEqual([
      "0:Payments", "1:Admin", "1:Auth Tests", "2:Tokens", "0:Other", "1:v1",
    ]);
  });

  it("a collection whose folder is gone is no destination", () => {
    const gone = collection("c2", "Moved", [], [], { folder_missing: true });
    const r6 = api.requests.find((r) => r.id === "r6")!;
    expect(requestMoveDestinations([api, gone], r6).map((d) => d.collectionId)).not.toContain("c2");
  });
});

describe("texts and names", () => {
  it.each([
    [0, 'Delete "Auth Tests"? The files are removed from disk.'],
    [1, 'Delete "Auth Tests" and the 1 request inside it? The files are removed from disk.'],
    [2, 'Delete "Auth Tests" and the 2 requests inside it? The files are removed from disk.'],
  ])("the folder deletion question with %i request(s)", (n, text) => {
    expect(deleteFolderMessage("Auth Tests", n)).toBe(text);
  });

  it("counts the requests of a folder and its sub-folders, not of a sibling sharing the prefix", () => {
    const c = collection("c5", "C", [folder("Auth"), folder("Auth/Deep"), folder("Authz")], [
      request("1", "a", "Auth"), request("2", "b", "Auth/Deep"), request("3", "c", "Authz"),
    ]);
    expect(requestsInside(c, "Auth")).toBe(2);
  });

  it("a new request takes the first free name of its folder", () => {
    const c = collection("c6", "C", [folder("F")], [
      request("1", "New Request", null), request("2", "New Request 2", null), request("3", "New Request 3", "F"),
    ]);
    expect(freeRequestName(c, null)).toBe("New Request 3");
    expect(freeRequestName(c, "F")).toBe("New Request");
  });
});
