// The served page's open and save dialog: a modal dialog (focus kept inside, Escape
// cancels) over one folder of the engine's machine. The path field takes a typed folder
// (Enter lists it), "Up" goes to the folder above, the places start at home or the data
// folder. In the list the arrow keys, Home and End move (with Ctrl without choosing),
// Space adds to a choice of several, Enter opens a folder or takes a file (when a folder
// is wanted, Ctrl+Enter takes the choice), Backspace goes up. Saving, the name field
// takes the file's name, and an existing file is replaced only after "Replace".

import { createEffect, createMemo, createSignal, For, on, onCleanup, onMount, Show } from "solid-js";
// Parts one by one: Kobalte's `Dialog` and `AlertDialog` objects share one root function.
import * as AlertDialog from "@kobalte/core/alert-dialog";
import * as Dialog from "@kobalte/core/dialog";
import { createVirtualizer } from "@tanstack/solid-virtual";
import { ArrowUp, Database, File, Folder, FolderOpen, House, Link2Off, Save } from "lucide-solid";
import type { DirectoryEntry } from "../gen/commands";
import { createFocusReturn } from "../lib/focus_return";
import { DialogHeader } from "../ui/DialogHeader";
import { EmptyNote } from "../ui/EmptyNote";
import { filterLabel, modifiedText, sizeText, type PickerMode } from "./picker_entries";
import { providePageFileDialogs } from "./page_file_dialogs";
import { splitPath } from "./picker_paths";
import {
  cancelPicker,
  canConfirm,
  choose,
  chosenFolders,
  confirmChoice,
  goTo,
  goToTypedPath,
  goUp,
  keepExisting,
  moveActive,
  openEntry,
  picker,
  replaceExisting,
  setFileName,
  setFilter,
  setShowHidden,
  setTypedPath,
  shownEntries,
  toggleActive,
  type PickerRequest,
} from "./picker_store";

const ROW_HEIGHT = 30;
const PAGE_ROWS = 10;

function describe(mode: PickerMode, multiple: boolean): string {
  if (mode === "save") return "Choose a folder on this computer, then type the file's name.";
  if (mode === "open-folder") return "Open the folder to choose, or pick one in the list.";
  return multiple ? "Choose one or more files on this computer." : "Choose a file on this computer.";
}

function confirmLabel(mode: PickerMode): string {
  return mode === "save" ? "Save" : mode === "open-folder" ? "Choose folder" : "Open";
}

function EntryIcon(props: { entry: DirectoryEntry }) {
  return (
    <Show when={!props.entry.broken_link} fallback={<Link2Off size={15} class="shrink-0 text-muted" />}>
      <Show when={props.entry.kind === "folder"} fallback={<File size={15} class="shrink-0 text-secondary" />}>
        <Folder size={15} class="shrink-0 text-[var(--badge-blue-text)]" />
      </Show>
    </Show>
  );
}

function EntryList() {
  const entries = createMemo(shownEntries);
  let scroller!: HTMLDivElement;
  const virtualizer = createVirtualizer({
    get count() {
      return entries().length;
    },
    getScrollElement: () => scroller,
    estimateSize: () => ROW_HEIGHT,
    overscan: 10,
  });
  const optionId = (index: number) => `file-picker-option-${index}`;
  const activeIndex = () => entries().findIndex((e) => e.name === picker.active);
  // The active entry is always built and in view, so that it can be the active descendant.
  createEffect(on(activeIndex, (index) => index >= 0 && virtualizer.scrollToIndex(index)));
  const onKeyDown = (e: KeyboardEvent) => {
    const keep = e.ctrlKey || e.metaKey;
    const keys: Record<string, () => void> = {
      ArrowDown: () => moveActive(1, keep),
      ArrowUp: () => (e.altKey ? void goUp() : moveActive(-1, keep)),
      PageDown: () => moveActive(PAGE_ROWS, keep),
      PageUp: () => moveActive(-PAGE_ROWS, keep),
      Home: () => moveActive("first", keep),
      End: () => moveActive("last", keep),
      " ": () => toggleActive(),
      Backspace: () => void goUp(),
      Enter: () => {
        const active = entries().find((x) => x.name === picker.active);
        if (active?.kind === "folder" && !(picker.request?.mode === "open-folder" && keep)) void openEntry(active.name);
        else void confirmChoice();
      },
    };
    const run = keys[e.key];
    if (!run) return;
    e.preventDefault();
    run();
  };
  return (
    <div
      ref={scroller}
      role="listbox"
      tabIndex={0}
      aria-label={`Entries of ${picker.folder || "the folder"}`}
      aria-multiselectable={picker.request?.multiple ? "true" : undefined}
      aria-activedescendant={activeIndex() >= 0 ? optionId(activeIndex()) : undefined}
      aria-busy={picker.loading ? "true" : undefined}
      class="field relative min-h-0 flex-1 !h-auto overflow-auto !p-0"
      data-testid="file-picker-list"
      data-autofocus-list
      onKeyDown={onKeyDown}
    >
      <Show
        when={entries().length}
        fallback={
          <EmptyNote testId="file-picker-empty">
            {picker.loading ? "Reading the folder…" : picker.entries.length ? "No entry here matches the filter." : "This folder is empty."}
          </EmptyNote>
        }
      >
        <div class="relative w-full" style={{ height: `${virtualizer.getTotalSize()}px` }}>
          <For each={virtualizer.getVirtualItems()}>
            {(item) => (
              <Show when={entries()[item.index]}>
                {(entry) => {
                  const selected = () => picker.selected.includes(entry().name);
                  const active = () => picker.active === entry().name;
                  return (
                    <div
                      id={optionId(item.index)}
                      role="option"
                      aria-selected={selected()}
                      data-testid="file-picker-entry"
                      data-kind={entry().kind}
                      class="absolute left-0 flex w-full cursor-default items-center gap-2 rounded-md px-2.5 text-md"
                      classList={{
                        "bg-[var(--badge-blue-bg)] text-primary": selected(),
                        "hover:bg-hover": !selected(),
                        "outline outline-1 -outline-offset-1 outline-focus": active(),
                      }}
                      style={{ top: `${item.start}px`, height: `${ROW_HEIGHT}px` }}
                      onClick={(e) => choose(entry().name, e.shiftKey ? "range" : e.ctrlKey || e.metaKey ? "toggle" : "only")}
                      onDblClick={() => void openEntry(entry().name)}
                    >
                      <EntryIcon entry={entry()} />
                      <span class="min-w-0 flex-1 truncate" title={entry().link ? `${entry().name} (link)` : entry().name} data-testid="file-picker-entry-name">
                        {entry().name}
                      </span>
                      <span class="w-20 shrink-0 text-right text-sm tabular-nums text-secondary">{sizeText(entry())}</span>
                      <span class="w-40 shrink-0 truncate text-right text-sm text-secondary">{modifiedText(entry())}</span>
                    </div>
                  );
                }}
              </Show>
            )}
          </For>
        </div>
      </Show>
    </div>
  );
}

function OverwriteQuestion() {
  const target = () => (picker.overwrite ? splitPath(picker.overwrite) : null);
  return (
    <AlertDialog.Root open={picker.overwrite !== null} onOpenChange={(open) => !open && keepExisting()}>
      <AlertDialog.Portal>
        <AlertDialog.Overlay class="fixed inset-0 z-[70] bg-black/30" />
        <Show when={target()}>
          {(t) => (
            <AlertDialog.Content
              class="fixed left-1/2 top-[24vh] z-[70] w-md max-w-[calc(100vw-2rem)] -translate-x-1/2 rounded-2xl border border-strong bg-elevated p-5 shadow-popover outline-none"
              data-testid="file-picker-overwrite"
            >
              <AlertDialog.Title class="text-lg font-semibold text-primary">Replace "{t().name}"?</AlertDialog.Title>
              <AlertDialog.Description class="mt-2 break-words text-md text-secondary">
                A file with this name already exists in {t().folder}. Replacing it overwrites its contents.
              </AlertDialog.Description>
              <div class="mt-5 flex justify-end gap-2">
                <button class="btn btn-sm" onClick={keepExisting}>
                  Cancel
                </button>
                <button class="btn btn-sm btn-primary" onClick={replaceExisting}>
                  Replace
                </button>
              </div>
            </AlertDialog.Content>
          )}
        </Show>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}

function PickerContent(props: { request: PickerRequest; onCloseAutoFocus: (event: Event) => void }) {
  const request = () => props.request;
  const saving = () => request().mode === "save";
  let content: HTMLDivElement | undefined;
  return (
    <Dialog.Content
      ref={content}
      class="fixed left-1/2 top-[7vh] z-[60] flex h-[min(620px,86vh)] w-[min(760px,calc(100vw-2rem))] -translate-x-1/2 flex-col rounded-2xl border border-strong bg-elevated shadow-popover outline-none"
      data-testid="file-picker"
      onCloseAutoFocus={props.onCloseAutoFocus}
      onOpenAutoFocus={(e) => {
        // Saving starts in the name field with the name before its extension selected;
        // opening starts in the list.
        e.preventDefault();
        const name = content?.querySelector<HTMLInputElement>("[data-file-name]");
        if (name) {
          name.focus();
          const dot = name.value.lastIndexOf(".");
          name.setSelectionRange(0, dot > 0 ? dot : name.value.length);
          return;
        }
        content?.querySelector<HTMLElement>("[data-autofocus-list]")?.focus();
      }}
    >
      <DialogHeader
        icon={saving() ? <Save size={17} /> : <FolderOpen size={17} />}
        title={request().title}
        description={describe(request().mode, request().multiple)}
      />
      <div class="flex min-h-0 flex-1 flex-col gap-2.5 px-5 pb-3 pt-4">
        <div class="flex items-center gap-2">
          <button class="btn btn-sm shrink-0" disabled={!picker.parent} onClick={() => void goUp()} title="The folder above (Backspace)">
            <ArrowUp size={13} /> Up
          </button>
          <input
            class="field min-w-0 flex-1 font-mono text-sm"
            aria-label="Folder path"
            spellcheck={false}
            autocomplete="off"
            value={picker.typedPath}
            onInput={(e) => setTypedPath(e.currentTarget.value)}
            onKeyDown={(e) => {
              if (e.key !== "Enter") return;
              e.preventDefault();
              void goToTypedPath();
            }}
          />
        </div>
        <div class="flex items-center gap-1.5">
          <Show when={picker.places?.home}>
            {(home) => (
              <button class="btn btn-sm" onClick={() => void goTo(home())} title={home()}>
                <House size={13} /> Home
              </button>
            )}
          </Show>
          <Show when={picker.places?.data_dir}>
            {(data) => (
              <button class="btn btn-sm" onClick={() => void goTo(data())} title={data()}>
                <Database size={13} /> Data folder
              </button>
            )}
          </Show>
          <label class="ml-auto flex items-center gap-2 text-sm text-secondary">
            <input type="checkbox" class="accent-[var(--accent-primary)]" checked={picker.showHidden} onChange={(e) => void setShowHidden(e.currentTarget.checked)} />
            Show hidden files
          </label>
        </div>
        <div class="-mb-1.5 flex items-center gap-2 px-2.5 text-xs font-semibold uppercase tracking-wide text-muted" aria-hidden="true">
          <span class="w-[15px] shrink-0" />
          <span class="min-w-0 flex-1">Name</span>
          <span class="w-20 shrink-0 text-right">Size</span>
          <span class="w-40 shrink-0 text-right">Modified</span>
        </div>
        <EntryList />
        <Show when={picker.truncated}>
          <p class="text-sm text-muted">Only the first 10,000 entries of this folder are shown: type a path to go further.</p>
        </Show>
        <Show when={picker.error}>
          <p class="select-text break-words text-md text-error" role="alert" data-testid="file-picker-error">
            {picker.error}
          </p>
        </Show>
        <Show when={request().mode === "open-folder"}>
          <p class="truncate text-sm text-secondary" data-testid="file-picker-chosen-folder">
            Chooses <span class="font-mono text-primary">{chosenFolders().join(", ")}</span>
          </p>
        </Show>
      </div>
      <div class="flex flex-wrap items-center gap-2 border-t border-subtle px-5 py-3">
        <Show when={saving()}>
          <label class="flex min-w-0 flex-1 items-center gap-2 text-md text-primary">
            <span class="shrink-0">File name</span>
            <input
              class="field min-w-0 flex-1"
              data-file-name
              spellcheck={false}
              autocomplete="off"
              value={picker.fileName}
              onInput={(e) => setFileName(e.currentTarget.value)}
              onKeyDown={(e) => {
                if (e.key !== "Enter") return;
                e.preventDefault();
                void confirmChoice();
              }}
            />
          </label>
        </Show>
        <Show when={request().filters.length > 0}>
          <select
            aria-label="File type"
            class="field !h-8 min-w-0 max-w-full text-sm"
            value={String(picker.filterIndex)}
            onChange={(e) => setFilter(Number(e.currentTarget.value))}
          >
            <For each={request().filters}>{(filter, i) => <option value={String(i())}>{filterLabel(filter)}</option>}</For>
          </select>
        </Show>
        <div class="ml-auto flex gap-2">
          <button class="btn" onClick={cancelPicker}>
            Cancel
          </button>
          <button class="btn btn-primary" disabled={!canConfirm()} onClick={() => void confirmChoice()} data-testid="file-picker-confirm">
            {confirmLabel(request().mode)}
          </button>
        </div>
      </div>
      <OverwriteQuestion />
    </Dialog.Content>
  );
}

/** Mounted once: from then on the served page answers the open and save dialogs itself. */
export function FilePickerDialog() {
  const focusReturn = createFocusReturn();
  onMount(() => onCleanup(providePageFileDialogs()));
  // The request stays after the picker is answered, so that the closing dialog keeps its
  // text and the dialog's own presence (not a condition here) takes it out of the page.
  const [shown, setShown] = createSignal<PickerRequest | null>(null);
  createEffect(
    on(
      () => picker.request,
      (request) => {
        if (!request) return;
        focusReturn.remember();
        setShown(request);
      },
    ),
  );
  return (
    <Dialog.Root open={picker.request !== null} onOpenChange={(open) => !open && cancelPicker()}>
      <Dialog.Portal>
        {/* Above the other dialogs (z-50), whichever was shown first: the picker opens
            over the import and export dialogs, and its question over the picker. */}
        <Dialog.Overlay class="fixed inset-0 z-[60] bg-black/30" />
        <Show when={shown()}>{(request) => <PickerContent request={request()} onCloseAutoFocus={focusReturn.restore} />}</Show>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
