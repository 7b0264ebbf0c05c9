import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setTabsState, tabsState } from "../workbench/tabs_store";
import { normaliseTab } from "../workbench/tab_defaults";
import { toastState, setToastState } from "../workbench/toast_store";
import { deleteRequest, giveCopyItsOwnId, handleCollectionSyncEvent, loadCollections, renameCollection } from "./collection_actions";
import { collectionState, setCollectionState } from "./collection_store";
import { collection, request } from "./fixtures.test_support";
import { savedTab } from "./saved_tabs";
import { saveActiveTabToCollection, saveTabAs } from "./tab_saving";

/** A bridge that answers each command from the table (a function of the arguments), or
 *  rejects with the error reply the table gives. */
function bridge(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const calls: [string, Record<string, unknown>][] = [];
  vi.stubGlobal("window", {
    __CORVANITE_BRIDGE__: {
      invoke: async (cmd: string, args: Record<string, unknown> = {}) => {
        calls.push([cmd, args]);
        const answer = answers[cmd];
        if (!answer) throw { kind: "Internal", message: `no answer for ${cmd}` };
        const value = answer(args);
        if (value && typeof value === "object" && "refuse" in value) throw (value as { refuse: unknown }).refuse;
        return value;
      },
      registerChannel: () => 1,
      unregisterChannel: () => {},
    },
  });
  return calls;
}

const toasts = () => toastState.toasts.map((t) => [t.kind, t.title, t.message]);

const saved = collection("c1", "Payments", [], [request("r1", "Get user", null, { url: "https://h/users/1" }), request("r2", "Other", null)]);

beforeEach(() => {
  setToastState("toasts", []);
  setCollectionState({ collections: [saved], saveDialogTabId: null });
  const clean = normaliseTab({ id: "r1", name: "Get user", url: "https://h/users/1", collection_id: "c1" });
  const dirty = normaliseTab({ id: "r2", name: "Other (edited)", dirty: true, collection_id: "c1" });
  const fresh = normaliseTab({ id: "tab-new", name: "Untitled Request", url: "https://h/users/42?x=1" });
  setTabsState({ tabs: [clean, dirty, fresh], activeTabId: "tab-new", responses: { "tab-new": { status: 200 } as never }, requestErrors: {}, telemetryEvents: {}, sending: {} });
});
afterEach(() => vi.unstubAllGlobals());

describe("the collection operation", () => {
  it("a refusal shows '<title> failed' with the engine's message and changes nothing", async () => {
    bridge({ delete_request: () => ({ refuse: { kind: "StorageError", message: "Permission denied: get-user.yaml" } }) });
    expect(await deleteRequest("c1", "r1")).toBe(false);
    expect(toasts()).toEqual([["error", "Delete request failed", "Permission denied: get-user.yaml"]]);
    expect(collectionState.collections).toEqual([saved]);
    expect(tabsState.tabs.map((t) => t.id)).toEqual(["r1", "r2", "tab-new"]);
  });

  it("the reply list replaces the shown one; the clean tab of a deleted request closes, a dirty one stays", async () => {
    bridge({ delete_request: () => [collection("c1", "Payments", [], [])] });
    expect(await deleteRequest("c1", "r1")).toBe(true);
    expect(collectionState.collections[0].requests).toEqual([]);
    expect(tabsState.tabs.map((t) => [t.id, t.dirty])).toEqual([["r2", true], ["tab-new", false]]);
  });
});

describe("loading and watcher events", () => {
  it("an empty list from the engine replaces the shown one", async () => {
    bridge({ list_collections: () => [] });
    await loadCollections();
    expect(collectionState.collections).toEqual([]);
  });

  it("a syntax error keeps the list when it carries none, and names the file, line and column", () => {
    handleCollectionSyncEvent({ kind: "parse_error", collection_id: "c1", file_path: "/c/get-user.yaml", message: "bad", line: 3, column: 5, collections: [] });
    expect(collectionState.collections).toEqual([saved]);
    expect(toastState.toasts.map((t) => [t.title, t.line, t.column, t.filePath])).toEqual([
      ["YAML / TOML Syntax Error (Last Valid State Preserved)", 3, 5, "/c/get-user.yaml"],
    ]);
  });

  it("an outside edit refreshes the clean tab and leaves the dirty one alone; the program's own writes say nothing", () => {
    const edited = collection("c1", "Payments", [], [request("r1", "Get user", null, { url: "https://h/from-disk" }), request("r2", "Other on disk", null)]);
    handleCollectionSyncEvent({ kind: "self_write", collection_id: "c1", file_path: "/c/x.yaml", message: "Saved by Corvanite", line: null, column: null, collections: [] });
    expect(toastState.toasts).toEqual([]);
    handleCollectionSyncEvent({ kind: "updated", collection_id: "c1", file_path: "/c/get-user.yaml", message: "Synced", line: null, column: null, collections: [edited] });
    expect(tabsState.tabs.map((t) => [t.id, t.url || t.name])).toEqual([["r1", "https://h/from-disk"], ["r2", "Other (edited)"], ["tab-new", "https://h/users/42?x=1"]]);
    expect(toasts()).toEqual([["success", "Live Git / File Sync (notify)", "Synced"]]);
  });

  it("a tab whose file is listed under another id after an outside change follows its file; a tab of a file gone stays as it was", () => {
    // Two files held one id; the other went, so this one is listed under the id it holds.
    const one = request("req-twin-at-twin-one", "twin-one", null, { file_name: "twin-one.yaml", url: "https://h/one" });
    const two = request("req-twin-at-twin-two", "twin-two", null, { file_name: "twin-two.yaml" });
    setCollectionState({ collections: [collection("c1", "Payments", [], [one, two])] });
    setTabsState({ tabs: [normaliseTab({ id: one.id, name: "twin-one", url: "https://h/mine", dirty: true, collection_id: "c1" }), normaliseTab({ id: two.id, name: "twin-two", collection_id: "c1" })], activeTabId: one.id });
    handleCollectionSyncEvent({ kind: "updated", collection_id: "c1", file_path: "/tmp/c1/twin-two.yaml", message: "Synced", line: null, column: null, collections: [collection("c1", "Payments", [], [{ ...one, id: "req-twin" }])] });
    expect(tabsState.tabs.map((t) => [t.id, t.saved_id, t.url, t.dirty])).toEqual([[one.id, "req-twin", "https://h/mine", true], [two.id, "", "", false]]);
  });

  it("a file whose url alone was edited shows the URL's query in the clean tab's rows", () => {
    const row = (id: string, key: string, value: string, enabled = true) => ({ id, key, value, description: "", enabled });
    const onDisk = request("r1", "Get user", null, { url: "https://h/users/1?page=2&sort=asc" });
    onDisk.params = [row("p-0", "page", "1"), row("p-1", "sort", "asc"), row("p-2", "debug", "true", false)];
    handleCollectionSyncEvent({ kind: "updated", collection_id: "c1", file_path: "/c/get-user.yaml", message: "Synced", line: null, column: null, collections: [collection("c1", "Payments", [], [onDisk])] });
    const tab = tabsState.tabs.find((t) => t.id === "r1")!;
    expect(tab.url).toBe("https://h/users/1?page=2&sort=asc");
    expect(tab.params.map((r) => [r.id, r.key, r.value, r.enabled])).toEqual([
      ["p-0", "page", "2", true],
      ["p-1", "sort", "asc", true],
      ["p-2", "debug", "true", false],
    ]);
    expect(tab.dirty).toBe(false);
  });
});

describe("saving a tab", () => {
  const savedAs = (id: string) =>
    collection("c1", "Payments", [], [...saved.requests, { ...request(id, "GET 42", null, { file_name: "get-42.yaml" }), url: "https://h/users/42?x=1" }]);

  it("a tab that is not saved opens the dialog", async () => {
    const calls = bridge({});
    expect(await saveActiveTabToCollection()).toBe(false);
    expect(collectionState.saveDialogTabId).toBe("tab-new");
    expect(calls).toEqual([]);
  });

  it("Save As re-keys the tab to the engine's id: the response moves, the selection follows, the dialog closes", async () => {
    setCollectionState("saveDialogTabId", "tab-new");
    const calls = bridge({ save_collection_request: () => savedAs("req-get-42") });
    expect(await saveTabAs("tab-new", "  GET 42 ", "c1")).toBe(true);
    expect(calls[0][0]).toBe("save_collection_request");
    expect(calls[0][1]).toMatchObject({ collectionId: "c1", requestId: null, folderPath: null, tab: { name: "GET 42", dirty: false, collection_id: "c1" } });
    expect(tabsState.tabs.map((t) => [t.id, t.name, t.dirty])).toEqual([["r1", "Get user", false], ["r2", "Other (edited)", true], ["req-get-42", "GET 42", false]]);
    expect(tabsState.activeTabId).toBe("req-get-42");
    expect(Object.keys(tabsState.responses)).toEqual(["req-get-42"]);
    expect(collectionState.saveDialogTabId).toBeNull();
    expect(toasts()).toEqual([["success", "Saved get-42.yaml", "Payments · /tmp/c1/get-42.yaml"]]);
  });

  it("a refused save keeps the dialog open and the tab as it was", async () => {
    setCollectionState("saveDialogTabId", "tab-new");
    bridge({ save_collection_request: () => ({ refuse: { kind: "StorageError", message: "disk full" } }) });
    expect(await saveTabAs("tab-new", "GET 42", "c1")).toBe(false);
    expect(collectionState.saveDialogTabId).toBe("tab-new");
    expect(tabsState.tabs.map((t) => t.id)).toEqual(["r1", "r2", "tab-new"]);
    expect(toasts()).toEqual([["error", "Failed to Save Request", "disk full"]]);
  });

  it("a refused save of a saved tab's edits as a new request leaves the tab under its request's name", async () => {
    bridge({ save_collection_request: () => ({ refuse: { kind: "StorageError", message: "disk full" } }), reload_collections: () => ({ collections: [] }) });
    expect(await saveTabAs("r2", "Other (edited) Copy", "c1")).toBe(false);
    expect(tabsState.tabs.map((t) => [t.id, t.name, t.dirty])).toEqual([["r1", "Get user", false], ["r2", "Other (edited)", true], ["tab-new", "Untitled Request", false]]);
  });

  it("a saved tab is written in place with its id and folder", async () => {
    setTabsState("activeTabId", "r1");
    const calls = bridge({ save_collection_request: () => saved });
    expect(await saveActiveTabToCollection()).toBe(true);
    expect(calls.map(([cmd, args]) => [cmd, args.requestId, args.folderPath])).toEqual([["save_collection_request", "r1", null]]);
  });

  it("a tab opened from a saved request sends what its file held then with the save in place, and nothing else does", async () => {
    const opened = request("r1", "Get user", null, { url: "https://h/users/1", file_revision: "00000000000000aa" });
    setCollectionState({ collections: [collection("c1", "Payments", [], [opened])] });
    // A dirty tab keeps what it was opened from, whatever the list shows since.
    setTabsState("tabs", 0, savedTab(opened));
    setTabsState("tabs", 0, "dirty", true);
    setCollectionState("collections", 0, "requests", 0, "file_revision", "00000000000000bb");
    setTabsState("activeTabId", "r1");
    const calls = bridge({ save_collection_request: () => saved });
    expect(await saveActiveTabToCollection()).toBe(true);
    expect(calls[0][1].openedRevision).toBe("00000000000000aa");
    expect(calls[0][1].tab).not.toHaveProperty("opened_revision");
    setCollectionState("saveDialogTabId", "tab-new");
    const asNew = bridge({ save_collection_request: () => savedAs("req-get-42") });
    expect(await saveTabAs("tab-new", "GET 42", "c1")).toBe(true);
    expect(asNew[0][1].openedRevision).toBeNull();
  });
});

describe("a copy whose id another file keeps", () => {
  const original = request("req-login", "Login", null, { file_name: "login.yaml", url: "https://h/login" });
  const copy = request("req-login-copy", "Login", "old", { file_name: "login-old.yaml", url: "https://h/login-old" });
  const mark = {
    file_path: "/tmp/c1/old/login-old.yaml",
    kind: "id_copy",
    message: "Its id 'req-login' is kept by 'login.yaml'; it is listed as 'req-login-copy' and takes that id of its own when it is saved",
    request_id: "req-login-copy",
    held_id: "req-login",
    holder_file: "/tmp/c1/login.yaml",
  };
  const marked = collection("c1", "Payments", [], [original, copy], { marked_files: [mark] });
  const settled = collection("c1", "Payments", [], [original, copy]);

  beforeEach(() => {
    setCollectionState({ collections: [marked] });
    setTabsState({ tabs: [normaliseTab({ id: "req-login-copy", name: "Login", url: "https://h/stale", collection_id: "c1" })], activeTabId: "req-login-copy" });
  });

  it("takes an id of its own by a save of the file as listed, under the id it is listed as, in its own folder", async () => {
    const calls = bridge({ save_collection_request: () => settled });
    expect(await giveCopyItsOwnId("c1", "req-login-copy")).toBe(true);
    expect(calls.map(([cmd, args]) => [cmd, args.collectionId, args.requestId, args.folderPath])).toEqual([
      ["save_collection_request", "c1", "req-login-copy", "old"],
    ]);
    expect(calls[0][1].tab).toMatchObject({ id: "req-login-copy", url: "https://h/login-old", dirty: false, collection_id: "c1" });
    expect(collectionState.collections[0].marked_files).toBeUndefined();
    // The clean tab shows the saved request.
    expect(tabsState.tabs.map((t) => [t.id, t.url])).toEqual([["req-login-copy", "https://h/login-old"]]);
  });

  it("a tab with edits that was at the listed revision carries the saved one and keeps its edits", async () => {
    const listed = { ...copy, file_revision: "00000000000000aa" };
    setCollectionState({ collections: [collection("c1", "Payments", [], [original, listed], { marked_files: [mark] })] });
    setTabsState("tabs", 0, { url: "https://h/mine", dirty: true, opened_revision: "00000000000000aa" });
    bridge({ save_collection_request: () => collection("c1", "Payments", [], [original, { ...copy, file_revision: "00000000000000bb" }]) });
    expect(await giveCopyItsOwnId("c1", "req-login-copy")).toBe(true);
    expect(tabsState.tabs.map((t) => [t.url, t.dirty, t.opened_revision])).toEqual([["https://h/mine", true, "00000000000000bb"]]);
  });

  it("the tabs of the other file of a shared id follow it to that id, a tab with edits keeping them", async () => {
    const one = request("req-twin-at-twin-one", "twin-one", null, { file_name: "twin-one.yaml", url: "https://h/one" });
    const two = request("req-twin-at-twin-two", "twin-two", null, { file_name: "twin-two.yaml", url: "https://h/two" });
    const cases: [boolean, string, string][] = [
      [false, "https://h/one-now", "req-twin"],
      [true, "https://h/mine", "req-twin"],
    ];
    for (const [dirty, url, shows] of cases) {
      setCollectionState({ collections: [collection("c1", "Payments", [], [one, two])] });
      setTabsState({ tabs: [normaliseTab({ id: one.id, name: "twin-one", url: dirty ? "https://h/mine" : one.url, dirty, collection_id: "c1" })], activeTabId: one.id });
      const oneNow = { ...one, id: "req-twin", url: "https://h/one-now" };
      bridge({ save_collection_request: () => collection("c1", "Payments", [], [oneNow, two]) });
      expect(await giveCopyItsOwnId("c1", two.id)).toBe(true);
      const [tab] = tabsState.tabs;
      expect([tab.id, tab.saved_id, tab.url, tab.dirty], `dirty: ${dirty}`).toEqual([one.id, shows, url, dirty]);
      const { isTabSaved } = await import("../workbench/tab_actions");
      expect(isTabSaved(one.id)).toBe(true);
    }
  });

  it("a refused save names why in the engine's words and keeps the mark", async () => {
    const refusal = "Auth field 'basic.password' refers to a secret that belongs to another owner: '$keychain:auth:req:req-login:basic.password'";
    bridge({ save_collection_request: () => ({ refuse: { kind: "InvalidConfig", message: refusal } }) });
    expect(await giveCopyItsOwnId("c1", "req-login-copy")).toBe(false);
    expect(toasts()).toEqual([["error", "Failed to Save Request", refusal]]);
    expect(collectionState.collections[0].marked_files).toEqual([mark]);
  });

  it("a watcher event keeps what the engine says about the files", () => {
    const gone = collection("c2", "Moved", [], [], { folder_missing: true });
    handleCollectionSyncEvent({ kind: "updated", collection_id: "c1", file_path: "", message: "Collections synchronized with disk", line: null, column: null, collections: [marked, gone] });
    expect(collectionState.collections.map((c) => [c.id, c.marked_files?.length ?? 0, c.folder_missing ?? false])).toEqual([
      ["c1", 1, false],
      ["c2", 0, true],
    ]);
  });
});

describe("a collection whose folder is gone", () => {
  it("a refused save into it shows the engine's sentence naming the folder", async () => {
    const text = "The folder '/tmp/c1' of the collection 'Payments' does not exist; nothing was written";
    setCollectionState({ collections: [collection("c1", "Payments", [], [], { folder_missing: true })] });
    bridge({ rename_collection: () => ({ refuse: { kind: "InvalidConfig", message: text } }) });
    expect(await renameCollection("c1", "Other")).toBe(false);
    expect(toasts()).toEqual([["error", "Rename collection failed", text]]);
  });
});

describe("two collections holding requests of one id", () => {
  const inOne = request("r1", "Get user", null, { url: "https://one/users", collection_id: "c1" });
  const inTwo = request("r1", "Get user", null, { url: "https://two/users", collection_id: "c2" });
  const one = collection("c1", "One", [], [inOne]);
  const two = collection("c2", "Two", [], [inTwo]);

  beforeEach(() => {
    setCollectionState({ collections: [one, two] });
    setTabsState({ tabs: [normaliseTab({ id: "tab-new" })], activeTabId: "tab-new", responses: {}, requestErrors: {}, telemetryEvents: {}, sending: {} });
  });

  it("open in two tabs, each sent to the engine as its own request, and each opened again selects its own", async () => {
    const { openSavedRequestTab } = await import("./saved_tabs");
    const { engineTab } = await import("../workbench/tab_identity");
    openSavedRequestTab(one.requests[0]);
    openSavedRequestTab(two.requests[0]);
    expect(tabsState.tabs.map((t) => [t.id, t.saved_id, t.collection_id, t.url])).toEqual([
      ["tab-new", "", null, ""],
      ["r1", "", "c1", "https://one/users"],
      ["r1@c2", "r1", "c2", "https://two/users"],
    ]);
    expect(tabsState.activeTabId).toBe("r1@c2");
    expect([engineTab(tabsState.tabs[2]).id, engineTab(tabsState.tabs[2]).collection_id]).toEqual(["r1", "c2"]);
    openSavedRequestTab(one.requests[0]);
    expect([tabsState.tabs.length, tabsState.activeTabId]).toEqual([3, "r1"]);
  });

  it("a send of one collection's request shows its answer in that collection's tab alone", async () => {
    const { openSavedRequestTab } = await import("./saved_tabs");
    const { runSavedRequestById } = await import("../workbench/send_actions");
    openSavedRequestTab(one.requests[0]);
    openSavedRequestTab(two.requests[0]);
    const calls = bridge({ execute_http_request: () => ({ status: 201 }), search_history: () => ({ entries: [], total_indexed: 0, elapsed_us: 0 }) });
    expect(await runSavedRequestById("r1", "c2")).toBe(true);
    expect(calls[0][1].tab).toMatchObject({ id: "r1", collection_id: "c2", url: "https://two/users" });
    expect(Object.keys(tabsState.responses)).toEqual(["r1@c2"]);
  });
});

describe("a command that rewrites the file of a tab with edits", () => {
  const opened = request("r1", "Get user", null, { url: "https://h/users/1", file_revision: "00000000000000aa" });
  const renamed = { ...request("r1", "Fetch user", null, { url: "https://h/users/1", file_revision: "00000000000000bb" }) };
  const renamedAndChanged = { ...renamed, url: "https://h/changed-outside", file_revision: "00000000000000cc" };

  beforeEach(async () => {
    const { savedTab } = await import("./saved_tabs");
    setCollectionState({ collections: [collection("c1", "Payments", [], [opened])] });
    const tab = { ...savedTab(opened), url: "https://h/users/2", dirty: true };
    setTabsState({ tabs: [tab], activeTabId: "r1", responses: {}, requestErrors: {}, telemetryEvents: {}, sending: {} });
  });

  it.each([
    ["a rename alone: the tab carries the new revision", renamed, "00000000000000bb"],
    ["a file another program changed too: the tab keeps the old one, and its save is refused", renamedAndChanged, "00000000000000aa"],
  ])("%s", async (_case, onDisk, revision) => {
    const { renameRequest } = await import("./collection_actions");
    bridge({ rename_request: () => [collection("c1", "Payments", [], [onDisk])] });
    expect(await renameRequest("c1", "r1", " Fetch user ")).toBe(true);
    expect(tabsState.tabs.map((t) => [t.name, t.url, t.dirty, t.opened_revision])).toEqual([["Fetch user", "https://h/users/2", true, revision]]);
  });
});
