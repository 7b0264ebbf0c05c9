import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BridgeCore, servedPageBridge, type HostFrame } from "../bridge/host";
import { openDialog, saveDialog, type DialogFilter } from "../bridge/plugins";
import type { DirectoryEntry } from "../gen/commands";
import { providePageFileDialogs, pickerRequestOf } from "./page_file_dialogs";
import { passesFilter, visibleEntries } from "./picker_entries";
import { joinPath, splitPath } from "./picker_paths";
import {
  cancelPicker,
  canConfirm,
  choose,
  confirmChoice,
  forgetLastFolder,
  goTo,
  goUp,
  keepExisting,
  moveActive,
  openEntry,
  openPicker,
  picker,
  replaceExisting,
  setFileName,
  setFilter,
  setShowHidden,
  shownEntries,
  toggleActive,
  type PickerAnswer,
  type PickerRequest,
} from "./picker_store";

const file = (name: string, size = 10): DirectoryEntry => ({ name, kind: "file", size, modified: "2026-01-02T03:04:05+00:00", link: false, broken_link: false });
const folder = (name: string): DirectoryEntry => ({ name, kind: "folder", size: 0, modified: null, link: false, broken_link: false });

/** The engine's machine: folders by path, entries in the engine's order (folders first). */
const TREE: Record<string, DirectoryEntry[]> = {
  "/home/me": [folder(".config"), folder("exports"), folder("projects"), file(".hidden.json"), file("notes.txt"), file("spec.YAML"), file("team.json", 120)],
  "/home/me/projects": [folder("api"), file("api.har"), file("readme.md")],
  "/home/me/projects/api": [],
  "/home/me/exports": [file("collection.json")],
  "/data": [file("corvanite.db")],
};
const parentOf = (path: string) => (path === "/" ? null : path.slice(0, path.lastIndexOf("/")) || "/");

/** What the fake engine answers, with every call it had. */
const engineCalls: Array<{ cmd: string; args?: Record<string, unknown> }> = [];
function engine(cmd: string, args: Record<string, unknown> | undefined): unknown {
  engineCalls.push({ cmd, args });
  if (cmd === "list_start_folders") return { home: "/home/me", data_dir: "/data" };
  if (cmd === "list_directory") {
    const path = String(args?.path).replace(/^~/, "/home/me");
    const entries = TREE[path];
    if (!entries) throw { kind: "NotFound", message: `The folder '${path}' does not exist` };
    const shown = args?.showHidden ? entries : entries.filter((e) => !e.name.startsWith("."));
    return { path, parent: parentOf(path), entries: shown, truncated: false };
  }
  throw `Command ${cmd} not found`;
}

/** A bridge whose host is the fake engine, answering a tick later as a socket would. */
function bridgeOver(make: (send: (text: string) => void) => BridgeCore): BridgeCore {
  const bridge: BridgeCore = make((text) => {
    const call = JSON.parse(text) as { id: number; cmd: string; args?: Record<string, unknown> };
    setTimeout(() => {
      let frame: HostFrame;
      try {
        frame = { t: "ok", id: call.id, value: engine(call.cmd, call.args) };
      } catch (error) {
        frame = typeof error === "string" ? { t: "reject", id: call.id, text: error } : { t: "err", id: call.id, error };
      }
      bridge.receive(frame);
    }, 0);
  });
  return bridge;
}

/** Waits until the picker has read its folder (the fake engine answers on timers). */
async function settled(): Promise<void> {
  await vi.waitFor(() => expect(picker.loading).toBe(false));
}

const names = () => shownEntries().map((e) => e.name);

const IMPORT_FILTERS: DialogFilter[] = [
  { name: "Collections, environments, specs", extensions: ["json", "yaml", "yml", "har", "bru"] },
  { name: "All files", extensions: ["*"] },
];
const request = (over: Partial<PickerRequest>): PickerRequest => ({ mode: "open-files", multiple: false, title: "Open", filters: [], defaultPath: "", ...over });

let undo: () => void = () => {};
beforeEach(() => {
  engineCalls.length = 0;
  forgetLastFolder();
  vi.stubGlobal("window", { __CORVANITE_BRIDGE__: bridgeOver(servedPageBridge) });
  undo = providePageFileDialogs();
});
afterEach(() => {
  cancelPicker();
  undo();
  vi.unstubAllGlobals();
});

describe("the dialog options, read as the desktop shell reads them", () => {
  it.each([
    ["import files", false, { title: "Choose collections, environments or specs", multiple: true, filters: IMPORT_FILTERS }, request({ multiple: true, title: "Choose collections, environments or specs", filters: IMPORT_FILTERS })],
    ["a Bruno folder", false, { title: "Choose a Bruno collection folder (with bruno.json)", directory: true }, request({ mode: "open-folder", title: "Choose a Bruno collection folder (with bruno.json)" })],
    ["a single export file", true, { title: "Save export", defaultPath: "team.postman_collection.json", filters: [{ name: "JSON", extensions: ["json"] }] }, request({ mode: "save", title: "Save export", defaultPath: "team.postman_collection.json", filters: [{ name: "JSON", extensions: ["json"] }] })],
    ["save ignores directory and multiple", true, { directory: true, multiple: true }, request({ mode: "save", title: "Save" })],
    ["no options", false, undefined, request({})],
  ])("%s", (_what, save, options, expected) => {
    expect(pickerRequestOf(options === undefined ? {} : { options }, save)).toEqual(expected);
  });
  it.each([
    [{ options: 3 }, "Dialog `options` must be an object"],
    [{ options: { title: 1 } }, "Dialog option `title` must be text"],
    [{ options: { multiple: "yes" } }, "Dialog option `multiple` must be true or false"],
    [{ options: { filters: {} } }, "Dialog `filters` must be a list"],
    [{ options: { filters: [{ name: "JSON" }] } }, "Each dialog filter needs a `name` and a list of `extensions`"],
    [{ options: { filters: [{ name: "JSON", extensions: [1] }] } }, "Filter extensions must be text"],
  ])("%j is refused with %s", (args, text) => {
    expect(() => pickerRequestOf(args, false)).toThrow(text);
  });
});

describe("filters and paths", () => {
  it.each([
    ["team.json", IMPORT_FILTERS[0], true],
    ["SPEC.YML", IMPORT_FILTERS[0], true],
    ["notes.txt", IMPORT_FILTERS[0], false],
    ["json", IMPORT_FILTERS[0], false],
    ["notes.txt", IMPORT_FILTERS[1], true],
    ["no-extension", undefined, true],
  ])("%s through %j: %s", (name, filter, passes) => {
    expect(passesFilter(name, filter)).toBe(passes);
  });
  it("shows folders always, files by the filter, and only folders when a folder is wanted", () => {
    const entries = TREE["/home/me"];
    expect(visibleEntries(entries, "open-files", IMPORT_FILTERS[0]).map((e) => e.name)).toEqual([".config", "exports", "projects", ".hidden.json", "spec.YAML", "team.json"]);
    expect(visibleEntries(entries, "open-folder", IMPORT_FILTERS[1]).map((e) => e.name)).toEqual([".config", "exports", "projects"]);
  });
  it.each([
    ["/home/me", "team.json", "/home/me/team.json"],
    ["/", "etc", "/etc"],
    ["/home/me", "..", null],
    ["/home/me", ".", null],
    ["/home/me", "", null],
    ["/home/me", "../../etc/passwd", null],
    ["/home/me", "a/b", null],
  ])("joins %s and %s as %s", (base, name, joined) => {
    expect(joinPath(base, name)).toBe(joined);
  });
  it.each([
    ["/home/me/team.json", { folder: "/home/me", name: "team.json" }],
    ["/team.json", { folder: "/", name: "team.json" }],
    ["/home/me/", { folder: "/home", name: "me" }],
    ["export.json", { folder: null, name: "export.json" }],
  ])("splits %s", (path, parts) => {
    expect(splitPath(path)).toEqual(parts);
  });
});

describe("opening files", () => {
  it("answers through the dialog wrapper in the served page, without the engine's dialog", async () => {
    const answer = openDialog({ title: "Choose collections, environments or specs", multiple: true, filters: IMPORT_FILTERS });
    await settled();
    expect(picker.request?.title).toBe("Choose collections, environments or specs");
    expect(picker.folder).toBe("/home/me");
    expect(names()).toEqual(["exports", "projects", "spec.YAML", "team.json"]);
    choose("team.json");
    choose("spec.YAML", "toggle");
    await confirmChoice();
    // In the order shown.
    expect(await answer).toEqual(["/home/me/spec.YAML", "/home/me/team.json"]);
    expect(engineCalls.map((c) => c.cmd)).toEqual(["list_start_folders", "list_directory"]);
  });
  it("sends the dialog to the shell in the desktop window", async () => {
    const sent: string[] = [];
    vi.stubGlobal("window", {
      __CORVANITE_BRIDGE__: bridgeOver((send) => new BridgeCore((text) => (sent.push(JSON.parse(text).cmd), send(text)))),
    });
    await expect(openDialog({ title: "Select file" })).rejects.toBe("Command plugin:dialog|open not found");
    expect(sent).toEqual(["plugin:dialog|open"]);
    expect(picker.request).toBeNull();
  });
  it("one file: a text; Enter on a folder opens it, Up goes back, the range and the keys choose", async () => {
    const answer = openPicker(request({ filters: IMPORT_FILTERS }));
    await settled();
    expect(picker.active).toBe("exports");
    moveActive(1);
    expect(picker.selected).toEqual(["projects"]);
    await openEntry("projects");
    expect(picker.folder).toBe("/home/me/projects");
    expect(names()).toEqual(["api", "api.har"]);
    await goUp();
    expect(picker.folder).toBe("/home/me");
    moveActive("last");
    expect(picker.selected).toEqual(["team.json"]);
    expect(canConfirm()).toBe(true);
    await confirmChoice();
    expect(await answer).toBe("/home/me/team.json");
  });
  it("several files: Ctrl keeps the choice while moving, Space and Shift add to it", async () => {
    const answer = openPicker(request({ multiple: true, filters: IMPORT_FILTERS }));
    await settled();
    choose("spec.YAML");
    moveActive(1, true);
    toggleActive();
    expect(picker.selected).toEqual(["spec.YAML", "team.json"]);
    choose("exports");
    choose("team.json", "range");
    expect(picker.selected).toEqual(["exports", "projects", "spec.YAML", "team.json"]);
    await confirmChoice();
    // Folders among the chosen are left out when files are wanted.
    expect(await answer).toEqual(["/home/me/spec.YAML", "/home/me/team.json"]);
  });
  it("the filter select lets other files through and keeps only shown entries chosen", async () => {
    void openPicker(request({ multiple: true, filters: IMPORT_FILTERS }));
    await settled();
    setFilter(1);
    expect(names()).toEqual(["exports", "projects", "notes.txt", "spec.YAML", "team.json"]);
    choose("notes.txt");
    setFilter(0);
    expect(picker.selected).toEqual([]);
    expect(canConfirm()).toBe(false);
  });
  it("hidden names only when asked", async () => {
    void openPicker(request({ filters: IMPORT_FILTERS }));
    await settled();
    await setShowHidden(true);
    expect(names()).toEqual([".config", "exports", "projects", ".hidden.json", "spec.YAML", "team.json"]);
    await setShowHidden(false);
    expect(names()).not.toContain(".config");
  });
  it("a folder that cannot be listed keeps the one shown and says why", async () => {
    void openPicker(request({}));
    await settled();
    expect(await goTo("/home/me/nowhere")).toBe(false);
    expect(picker.error).toBe("The folder '/home/me/nowhere' does not exist");
    expect(picker.folder).toBe("/home/me");
    expect(await goTo("~/projects")).toBe(true);
    expect(picker.error).toBe("");
  });
  it("Escape or Cancel answers null, and a second picker cancels the first", async () => {
    const first = openPicker(request({}));
    const second = openPicker(request({ mode: "open-folder" }));
    expect(await first).toBeNull();
    cancelPicker();
    expect(await second).toBeNull();
    expect(picker.request).toBeNull();
  });
  it("starts in the folder of the last choice, or of a default path naming a file, which is chosen", async () => {
    const first = openPicker(request({}));
    await settled();
    await openEntry("exports");
    await openEntry("collection.json");
    expect(await first).toBe("/home/me/exports/collection.json");
    void openPicker(request({}));
    await settled();
    expect(picker.folder).toBe("/home/me/exports");
    cancelPicker();
    void openPicker(request({ defaultPath: "/home/me/projects/api.har" }));
    await settled();
    expect(picker.folder).toBe("/home/me/projects");
    expect(picker.selected).toEqual(["api.har"]);
  });
});

describe("choosing a folder", () => {
  it.each([
    ["nothing chosen: the folder shown", [], false, "/home/me/projects"],
    ["a chosen folder", ["api"], false, "/home/me/projects/api"],
    ["several allowed: a list", [], true, ["/home/me/projects"]],
  ])("%s", async (_what, chosen, multiple, expected) => {
    const answer: Promise<PickerAnswer> = openPicker(request({ mode: "open-folder", multiple, defaultPath: "/home/me/projects" }));
    await settled();
    expect(names()).toEqual(["api"]);
    for (const name of chosen) choose(name);
    await confirmChoice();
    expect(await answer).toEqual(expected);
  });
});

describe("saving", () => {
  it("the suggested name in the home folder; a new name answers its path", async () => {
    const answer = saveDialog({ title: "Save export", defaultPath: "team.postman_collection.json", filters: [{ name: "JSON", extensions: ["json"] }] });
    await settled();
    expect(picker.request?.mode).toBe("save");
    expect(picker.fileName).toBe("team.postman_collection.json");
    expect(picker.folder).toBe("/home/me");
    await confirmChoice();
    expect(await answer).toBe("/home/me/team.postman_collection.json");
  });
  it("an existing file is replaced only after Replace; Cancel goes back with the name kept", async () => {
    const answer = openPicker(request({ mode: "save", defaultPath: "/home/me/team.json" }));
    await settled();
    await confirmChoice();
    expect(picker.overwrite).toBe("/home/me/team.json");
    expect(canConfirm()).toBe(false);
    keepExisting();
    expect(picker.overwrite).toBeNull();
    expect(picker.request).not.toBeNull();
    expect(picker.fileName).toBe("team.json");
    await confirmChoice();
    replaceExisting();
    expect(await answer).toBe("/home/me/team.json");
  });
  it("a hidden file that is not shown is asked about too", async () => {
    void openPicker(request({ mode: "save" }));
    await settled();
    setFileName(".hidden.json");
    await confirmChoice();
    expect(picker.overwrite).toBe("/home/me/.hidden.json");
    expect(engineCalls.at(-1)?.args).toEqual({ path: "/home/me", showHidden: true });
  });
  it("a name with a slash is refused; a folder's name opens that folder", async () => {
    const answer = openPicker(request({ mode: "save", defaultPath: "out.json" }));
    await settled();
    setFileName("../out.json");
    await confirmChoice();
    expect(picker.error).toBe('"../out.json" is not a file name: type a name without "/", in the folder shown');
    expect(picker.request).not.toBeNull();
    setFileName("exports");
    await confirmChoice();
    expect(picker.folder).toBe("/home/me/exports");
    setFileName("  out.json ");
    await confirmChoice();
    expect(await answer).toBe("/home/me/exports/out.json");
  });
  it("clicking a file takes its name; a double click on it asks to replace it", async () => {
    void openPicker(request({ mode: "save", defaultPath: "/home/me/projects/new.json" }));
    await settled();
    expect(picker.folder).toBe("/home/me/projects");
    choose("readme.md");
    expect(picker.fileName).toBe("readme.md");
    await openEntry("api.har");
    expect(picker.overwrite).toBe("/home/me/projects/api.har");
  });
});
