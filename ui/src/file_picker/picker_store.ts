// The served page's file picker: one picker at a time, fed by the engine's listing of one
// folder. It answers as the desktop shell's open and save dialogs do: a path, a list of
// paths when several may be chosen, or null when it is cancelled.

import { createStore } from "solid-js/store";
import type { DialogFilter } from "../bridge/plugins";
import { commands, type CommandReply, type DirectoryEntry, type DirectoryListing, type StartFolders } from "../gen/commands";
import { LatestCall } from "../transfer/latest_call";
import { asCoreError } from "../workbench/types";
import { visibleEntries, type PickerMode } from "./picker_entries";
import { joinPath, splitPath } from "./picker_paths";

export interface PickerRequest {
  mode: PickerMode;
  /** Several files (or folders) may be chosen; the answer is then a list. */
  multiple: boolean;
  title: string;
  filters: DialogFilter[];
  /** Where to start: a folder, a file to preselect, or (saving) the name to suggest. */
  defaultPath: string;
}

export type PickerAnswer = string | string[] | null;

export interface PickerState {
  /** The open picker's request; null while no picker is shown. */
  request: PickerRequest | null;
  /** The folder listed, as the engine resolved it. */
  folder: string;
  parent: string | null;
  entries: DirectoryEntry[];
  truncated: boolean;
  /** The path field's text: the folder listed, or what the user is typing. */
  typedPath: string;
  loading: boolean;
  error: string;
  filterIndex: number;
  showHidden: boolean;
  /** Names of the chosen entries of this folder. */
  selected: string[];
  /** The entry the arrow keys stand on. */
  active: string | null;
  /** Saving: the file name field. */
  fileName: string;
  /** Saving: the path of an existing file waiting for "Replace" or "Cancel". */
  overwrite: string | null;
  places: StartFolders | null;
}

const closed: PickerState = {
  request: null,
  folder: "",
  parent: null,
  entries: [],
  truncated: false,
  typedPath: "",
  loading: false,
  error: "",
  filterIndex: 0,
  showHidden: false,
  selected: [],
  active: null,
  fileName: "",
  overwrite: null,
  places: null,
};

const [picker, setPicker] = createStore<PickerState>({ ...closed });
export { picker };

let answer: ((value: PickerAnswer) => void) | null = null;
/** Counts the pickers opened: work begun for one picker stops once another is shown (the
 *  store hands out its own copies of a request, so requests are not compared). */
let opened = 0;
/** The folder of the last choice made in this page: the next picker starts there. */
let lastFolder: string | null = null;
const listings = new LatestCall();

/** The entries shown under the chosen filter. */
export function shownEntries(): DirectoryEntry[] {
  const request = picker.request;
  if (!request) return [];
  return visibleEntries(picker.entries, request.mode, request.filters[picker.filterIndex]);
}

function settle(value: PickerAnswer): void {
  const resolve = answer;
  answer = null;
  listings.invalidate();
  if (value !== null && picker.folder) lastFolder = picker.folder;
  setPicker({ request: null, overwrite: null, loading: false });
  resolve?.(value);
}

/** Forgets the folder of the last choice (a fresh page). */
export function forgetLastFolder(): void {
  lastFolder = null;
}

async function call<T>(run: () => Promise<CommandReply<T>>): Promise<CommandReply<T>> {
  try {
    return await run();
  } catch (e) {
    return { status: "error", error: e instanceof Error ? e.message : String(e) };
  }
}

/** Shows the picker for `request`; resolves with the choice, or null when cancelled. A
 *  picker still open is cancelled first. */
export function openPicker(request: PickerRequest): Promise<PickerAnswer> {
  settle(null);
  const start = request.defaultPath ? splitPath(request.defaultPath) : { folder: null, name: "" };
  return new Promise((resolve) => {
    answer = resolve;
    setPicker({
      ...closed,
      places: picker.places,
      showHidden: picker.showHidden,
      request,
      loading: true,
      fileName: request.mode === "save" ? start.name : "",
    });
    void startIn(request, start, ++opened);
  });
}

async function startIn(request: PickerRequest, start: { folder: string | null; name: string }, generation: number): Promise<void> {
  const current = () => generation === opened && picker.request !== null;
  if (!picker.places) {
    const places = await call(() => commands.listStartFolders());
    if (!current()) return;
    if (places.status === "ok") setPicker("places", places.data);
  }
  const candidates: string[] = [];
  const given = request.defaultPath;
  if (request.mode === "open-folder" && given.startsWith("/")) candidates.push(given);
  if (start.folder?.startsWith("/")) candidates.push(start.folder);
  if (lastFolder) candidates.push(lastFolder);
  if (picker.places?.home) candidates.push(picker.places.home);
  if (picker.places) candidates.push(picker.places.data_dir);
  for (const folder of candidates) {
    if (!current()) return;
    if (await goTo(folder)) {
      const preselect = request.mode === "open-files" && start.name ? start.name : null;
      if (preselect && shownEntries().some((e) => e.name === preselect)) setPicker({ selected: [preselect], active: preselect });
      return;
    }
  }
  if (candidates.length === 0) setPicker({ loading: false, error: picker.error || "No folder to start in" });
}

function listed(listing: DirectoryListing): void {
  setPicker({
    folder: listing.path,
    parent: listing.parent,
    entries: listing.entries,
    truncated: listing.truncated,
    typedPath: listing.path,
    selected: [],
    active: null,
    error: "",
    loading: false,
  });
  setPicker("active", shownEntries()[0]?.name ?? null);
}

/** Lists `path` (absolute, or "~…"); answers whether it was listed. A failure keeps the
 *  folder shown and says why. */
export async function goTo(path: string): Promise<boolean> {
  if (!picker.request) return false;
  const ticket = listings.begin();
  setPicker({ loading: true, error: "" });
  const reply = await call(() => commands.listDirectory(path, picker.showHidden));
  if (!listings.isCurrent(ticket)) return false;
  if (reply.status !== "ok") {
    setPicker({ loading: false, error: asCoreError(reply.error).message });
    return false;
  }
  listed(reply.data);
  return true;
}

export function goUp(): Promise<boolean> {
  return picker.parent ? goTo(picker.parent) : Promise.resolve(false);
}

export function goToTypedPath(): Promise<boolean> {
  const typed = picker.typedPath.trim();
  return typed ? goTo(typed) : Promise.resolve(false);
}

export function setTypedPath(text: string): void {
  setPicker("typedPath", text);
}

export function setFileName(text: string): void {
  setPicker({ fileName: text, error: "" });
}

export function setFilter(index: number): void {
  const filters = picker.request?.filters ?? [];
  if (index < 0 || index >= filters.length) return;
  setPicker("filterIndex", index);
  const shown = shownEntries();
  setPicker({
    selected: picker.selected.filter((name) => shown.some((e) => e.name === name)),
    active: shown.some((e) => e.name === picker.active) ? picker.active : (shown[0]?.name ?? null),
  });
}

export function setShowHidden(on: boolean): Promise<boolean> {
  setPicker("showHidden", on);
  return picker.folder ? goTo(picker.folder) : Promise.resolve(false);
}

function entryNamed(name: string): DirectoryEntry | undefined {
  return picker.entries.find((e) => e.name === name);
}

/** A click on an entry: it alone is chosen; with `toggle` (Ctrl) it joins or leaves the
 *  choice, with `range` (Shift) every entry from the active one to it is chosen, both
 *  only where several may be chosen. Saving, a file's name goes to the name field. */
export function choose(name: string, how: "only" | "toggle" | "range" = "only"): void {
  const request = picker.request;
  const entry = entryNamed(name);
  if (!request || !entry) return;
  if (request.multiple && how === "toggle") {
    const next = picker.selected.includes(name) ? picker.selected.filter((n) => n !== name) : [...picker.selected, name];
    setPicker({ selected: next, active: name });
    return;
  }
  if (request.multiple && how === "range" && picker.active) {
    const shown = shownEntries().map((e) => e.name);
    const from = shown.indexOf(picker.active);
    const to = shown.indexOf(name);
    if (from >= 0 && to >= 0) {
      setPicker({ selected: shown.slice(Math.min(from, to), Math.max(from, to) + 1), active: name });
      return;
    }
  }
  setPicker({ selected: [name], active: name });
  if (request.mode === "save" && entry.kind === "file") setFileName(name);
}

/** The arrow keys: the active entry moves by `step` (or to the first or last); without
 *  `keepChoice` it becomes the one chosen. */
export function moveActive(step: number | "first" | "last", keepChoice = false): void {
  const shown = shownEntries();
  if (shown.length === 0) return;
  const at = shown.findIndex((e) => e.name === picker.active);
  const index =
    step === "first" ? 0 : step === "last" ? shown.length - 1 : Math.min(shown.length - 1, Math.max(0, (at < 0 ? -1 : at) + step));
  const name = shown[index].name;
  if (keepChoice && picker.request?.multiple) setPicker("active", name);
  else choose(name);
}

/** Space: the active entry joins or leaves the choice (several may be chosen). */
export function toggleActive(): void {
  if (picker.active) choose(picker.active, picker.request?.multiple ? "toggle" : "only");
}

/** Enter or a double click on an entry: a folder opens; a file is the choice. */
export async function openEntry(name: string): Promise<void> {
  const request = picker.request;
  const entry = entryNamed(name);
  const path = joinPath(picker.folder, name);
  if (!request || !entry || path === null) return;
  if (entry.kind === "folder") {
    await goTo(path);
    return;
  }
  if (request.mode === "open-folder") return;
  if (request.mode === "save") {
    setFileName(name);
    await confirmChoice();
    return;
  }
  settle(request.multiple ? [path] : path);
}

function chosenEntries(): DirectoryEntry[] {
  return shownEntries().filter((e) => picker.selected.includes(e.name));
}

/** What the confirm button would answer when choosing a folder: the chosen folders, or
 *  the folder shown when none is chosen. */
export function chosenFolders(): string[] {
  const folders = chosenEntries()
    .filter((e) => e.kind === "folder")
    .map((e) => joinPath(picker.folder, e.name))
    .filter((p): p is string => p !== null);
  return folders.length > 0 ? folders : picker.folder ? [picker.folder] : [];
}

/** Whether the confirm button does anything now. */
export function canConfirm(): boolean {
  const request = picker.request;
  if (!request || picker.loading || picker.overwrite !== null || !picker.folder) return false;
  if (request.mode === "save") return picker.fileName.trim() !== "";
  if (request.mode === "open-folder") return true;
  return chosenEntries().length > 0;
}

/** The confirm button (and Enter with nothing to open): the chosen files or folder, or,
 *  saving, the typed name in the folder shown, after asking before an existing file is
 *  replaced. A chosen folder alone, when files are wanted, opens instead. */
export async function confirmChoice(): Promise<void> {
  const request = picker.request;
  if (!request || picker.loading || picker.overwrite !== null || !picker.folder) return;
  if (request.mode === "save") {
    await confirmSave();
    return;
  }
  if (request.mode === "open-folder") {
    const folders = chosenFolders();
    if (folders.length > 0) settle(request.multiple ? folders : folders[0]);
    return;
  }
  const chosen = chosenEntries();
  const files = chosen
    .filter((e) => e.kind === "file")
    .map((e) => joinPath(picker.folder, e.name))
    .filter((p): p is string => p !== null);
  if (files.length > 0) {
    settle(request.multiple ? files : files[0]);
    return;
  }
  const folder = chosen.find((e) => e.kind === "folder");
  if (folder) await openEntry(folder.name);
}

async function confirmSave(): Promise<void> {
  const name = picker.fileName.trim();
  if (name === "") return;
  const path = joinPath(picker.folder, name);
  if (path === null) {
    setPicker("error", `"${name}" is not a file name: type a name without "/", in the folder shown`);
    return;
  }
  // The folder is read again (hidden names too), so that a file made since it was listed
  // is not replaced unasked.
  const ticket = listings.begin();
  setPicker({ loading: true, error: "" });
  const reply = await call(() => commands.listDirectory(picker.folder, true));
  if (!listings.isCurrent(ticket) || !picker.request) return;
  setPicker("loading", false);
  if (reply.status !== "ok") {
    setPicker("error", asCoreError(reply.error).message);
    return;
  }
  const existing = reply.data.entries.find((e) => e.name === name);
  if (existing?.kind === "folder") {
    // A folder's name, as in a desktop save dialog, opens that folder.
    if (await goTo(path)) setPicker("fileName", "");
    return;
  }
  if (existing) {
    setPicker("overwrite", path);
    return;
  }
  settle(path);
}

/** "Replace" on the question about an existing file. */
export function replaceExisting(): void {
  const path = picker.overwrite;
  if (path !== null) settle(path);
}

/** "Cancel" on that question: back to the picker, the name kept. */
export function keepExisting(): void {
  setPicker("overwrite", null);
}

/** Escape, the close button or "Cancel": the answer is null. */
export function cancelPicker(): void {
  settle(null);
}
