// The Files tab: the chosen (or dropped) files and folders, what the engine found in
// them, which collections and environments to import, the format of the new collections,
// and the import itself with its toasts.

import { createSignal, For, onCleanup, onMount, Show } from "solid-js";
import * as ToggleGroup from "@kobalte/core/toggle-group";
import { CircleAlert, CircleCheck, FilePlus, FolderPlus, Lock, Trash2 } from "lucide-solid";
import { commands, type CollectionFormat, type ImportPreview } from "../gen/commands";
import { isDesktop } from "../bridge/host";
import { openDialog } from "../bridge/plugins";
import { loadCollections } from "../collections/collection_actions";
import { loadEnvironments } from "../environments/environment_actions";
import { setActiveSection } from "../workbench/shell_actions";
import { showToast } from "../workbench/toasts";
import { showPickerFailed } from "../ui/picker_failed";
import { asCoreError } from "../workbench/types";
import { CheckRow } from "./CheckRow";
import { dragHasFiles, droppedItems, keepDroppedFiles } from "./dropped_files";
import { addPaths, allIndexes, canImportFiles, importOptions, lastSegment, pickedPaths, showsOptions, showsVariablesOption, toggled } from "./file_choices";
import { LatestCall } from "./latest_call";
import { Chips, WarningLine } from "./TransferParts";
import { closeImportDialog } from "./transfer_store";
import { collectionDetail, environmentDetail, importButtonLabel, importCompleteMessage, notesMessage } from "./transfer_texts";

const SOURCE_CHIPS = [
  "Postman v2 / v2.1",
  "Postman environment",
  "Insomnia v4 / v5",
  "Bruno folder / JSON",
  "HAR",
  "OpenAPI 3 / Swagger 2",
  "Corvanite export",
];

const FILE_PICKER = {
  title: "Choose collections, environments or specs",
  multiple: true,
  filters: [
    { name: "Collections, environments, specs", extensions: ["json", "yaml", "yml", "har", "bru"] },
    { name: "All files", extensions: ["*"] },
  ],
};
const FOLDER_PICKER = { title: "Choose a Bruno collection folder (with bruno.json)", directory: true };

interface Row {
  path: string;
  name: string;
  label: string;
  recognised: boolean;
  error: string | null;
}

function SourceRow(props: { row: Row; onRemove: () => void }) {
  return (
    <li class="flex items-center gap-2.5 rounded-lg px-2 py-1.5 hover:bg-hover" data-testid="import-source">
      <Show
        when={props.row.error === null}
        fallback={<CircleAlert size={15} class="shrink-0 text-error" />}
      >
        <CircleCheck size={15} class="shrink-0" classList={{ "text-[var(--badge-lime-text)]": props.row.recognised, "text-muted": !props.row.recognised }} />
      </Show>
      <div class="min-w-0 flex-1">
        <div class="truncate text-md text-primary" title={props.row.path}>
          {props.row.name}
        </div>
        <Show when={props.row.error} fallback={<div class="truncate text-sm text-secondary">{props.row.label}</div>}>
          {(error) => <div class="select-text break-words text-sm text-error">{error()}</div>}
        </Show>
      </div>
      <button class="icon-btn shrink-0" aria-label={`Remove ${props.row.name}`} title="Remove" onClick={() => props.onRemove()}>
        <Trash2 size={14} />
      </button>
    </li>
  );
}

function SectionHeading(props: { title: string }) {
  return <h3 class="px-2 pt-2 text-sm font-semibold uppercase tracking-wide text-secondary">{props.title}</h3>;
}

export function ImportFilesTab() {
  const [paths, setPaths] = createSignal<string[]>([]);
  const [preview, setPreview] = createSignal<ImportPreview | null>(null);
  const [previewing, setPreviewing] = createSignal(false);
  const [error, setError] = createSignal("");
  const [collections, setCollections] = createSignal<number[]>([]);
  const [environments, setEnvironments] = createSignal<number[]>([]);
  const [format, setFormat] = createSignal<CollectionFormat>("yaml");
  const [variablesAsEnvironment, setVariablesAsEnvironment] = createSignal(true);
  const [importing, setImporting] = createSignal(false);
  const previews = new LatestCall();
  // The buttons that take the focus when the one pressed goes away with the list change.
  let chooseButton: HTMLButtonElement | undefined;
  let addButton: HTMLButtonElement | undefined;
  const keepFocus = () => (paths().length > 0 ? addButton : chooseButton)?.focus();
  // A preview still on its way when the tab goes away has nowhere to land.
  onCleanup(() => previews.invalidate());

  const changePaths = async (next: string[]) => {
    setPaths(next);
    const ticket = previews.begin();
    setError("");
    if (next.length === 0) {
      setPreview(null);
      setPreviewing(false);
      return;
    }
    setPreviewing(true);
    const reply = await commands.importCollectionsPreview(next);
    if (!previews.isCurrent(ticket)) return;
    setPreviewing(false);
    if (reply.status !== "ok") {
      setPreview(null);
      setError(asCoreError(reply.error).message);
      return;
    }
    setPreview(reply.data);
    setCollections(allIndexes(reply.data.collections.length));
    setEnvironments(allIndexes(reply.data.environments.length));
  };

  /** Chosen or dropped paths join the list; a path already in it is not added again. */
  const addChosen = (chosen: string[]) => {
    if (chosen.length === 0) return;
    const next = addPaths(paths(), chosen);
    if (next.length === paths().length) return;
    void changePaths(next);
    keepFocus();
  };

  const choose = async (options: Parameters<typeof openDialog>[0]) => {
    let answer: string | string[] | null;
    try {
      answer = await openDialog(options);
    } catch (e) {
      showPickerFailed(e);
      return;
    }
    addChosen(pickedPaths(answer));
  };

  // Files dropped on the tab join the list as the engine's private copies of them.
  const [dragOver, setDragOver] = createSignal(false);
  const onDragOver = (e: DragEvent) => {
    if (!isDesktop() || !dragHasFiles(e.dataTransfer)) return;
    e.preventDefault();
    if (e.dataTransfer) e.dataTransfer.dropEffect = "copy";
    setDragOver(true);
  };
  const onDragLeave = (e: DragEvent) => {
    if (!(e.currentTarget as Node).contains(e.relatedTarget as Node | null)) setDragOver(false);
  };
  const onDrop = async (e: DragEvent) => {
    setDragOver(false);
    if (!isDesktop() || !dragHasFiles(e.dataTransfer)) return;
    e.preventDefault();
    // The drop's data is readable only while the event is handled.
    const kept = await keepDroppedFiles(droppedItems(e.dataTransfer));
    addChosen(kept.paths);
    if (kept.errors.length > 0) setError(kept.errors.join(" "));
  };
  // A file dropped beside the tab while the dialog is open is ignored, instead of the
  // page being left for the file.
  onMount(() => {
    const ignore = (e: DragEvent) => dragHasFiles(e.dataTransfer) && e.preventDefault();
    window.addEventListener("dragover", ignore);
    window.addEventListener("drop", ignore);
    onCleanup(() => {
      window.removeEventListener("dragover", ignore);
      window.removeEventListener("drop", ignore);
    });
  });

  const rows = (): Row[] => {
    const p = preview();
    if (p && !previewing()) {
      return p.sources.map((s) => ({ path: s.path, name: s.file_name, label: s.format_label, recognised: s.format !== null, error: s.error }));
    }
    return paths().map((path) => ({ path, name: lastSegment(path), label: "Reading…", recognised: false, error: null }));
  };

  const selected = () => (preview() ? collections().length + environments().length : 0);
  const allowed = () => canImportFiles(isDesktop(), importing() || previewing(), selected());

  const runImport = async () => {
    if (!allowed()) return;
    setImporting(true);
    setError("");
    const reply = await commands.importCollections(importOptions(paths(), collections(), environments(), format(), variablesAsEnvironment()));
    setImporting(false);
    if (reply.status !== "ok") {
      setError(asCoreError(reply.error).message);
      return;
    }
    const result = reply.data;
    await loadCollections();
    await loadEnvironments();
    showToast({ kind: "success", title: "Import complete", message: importCompleteMessage(result) });
    if (result.warnings.length > 0) showToast({ kind: "warning", title: "Imported with notes", message: notesMessage(result.warnings) });
    setActiveSection(result.collection_ids.length > 0 ? "collections" : "environments");
    closeImportDialog();
  };

  return (
    <>
      <div
        class="flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto px-5 py-4"
        classList={{ "bg-hover": dragOver() }}
        data-testid="import-files"
        onDragOver={onDragOver}
        onDragLeave={onDragLeave}
        onDrop={(e) => void onDrop(e)}
      >
        <Show
          when={paths().length > 0}
          fallback={
            <div
              class="flex flex-col items-center gap-3 rounded-xl border border-dashed px-6 py-8 text-center"
              classList={{ "border-strong": !dragOver(), "border-focus": dragOver() }}
            >
              <div class="text-lg font-semibold text-primary">Choose what to import</div>
              <p class="max-w-md text-md text-secondary">
                Pick one or more files: a collection and its environments together is fine. For Bruno, choose the collection folder.
              </p>
              <Show when={isDesktop()}>
                <p class="text-sm text-muted">Files can also be dropped here.</p>
              </Show>
              <div class="flex gap-2">
                <button ref={chooseButton} class="btn btn-primary" disabled={!isDesktop()} onClick={() => void choose(FILE_PICKER)}>
                  <FilePlus size={14} /> Choose files…
                </button>
                <button class="btn" disabled={!isDesktop()} onClick={() => void choose(FOLDER_PICKER)}>
                  <FolderPlus size={14} /> Bruno folder…
                </button>
              </div>
              <Show when={!isDesktop()}>
                <p class="text-sm text-muted">Importing files needs the Corvanite desktop app.</p>
              </Show>
              <div class="mt-1 flex justify-center">
                <Chips items={SOURCE_CHIPS} label="Supported sources" />
              </div>
            </div>
          }
        >
          <div class="flex items-center gap-2 px-2">
            <h3 class="flex-1 text-sm font-semibold uppercase tracking-wide text-secondary">Files</h3>
            <button ref={addButton} class="btn btn-sm" onClick={() => void choose(FILE_PICKER)}>
              <FilePlus size={13} /> Add files…
            </button>
            <button class="btn btn-sm" onClick={() => void choose(FOLDER_PICKER)}>
              <FolderPlus size={13} /> Add folder…
            </button>
          </div>
          <ul class="flex flex-col">
            <For each={rows()}>{(row) => <SourceRow
                  row={row}
                  onRemove={() => {
                    void changePaths(paths().filter((p) => p !== row.path));
                    keepFocus();
                  }}
                />}</For>
          </ul>
          <Show when={previewing()}>
            <p class="px-2 text-sm text-secondary">Reading files…</p>
          </Show>
          <Show when={!previewing() && preview()}>
            {(p) => (
              <>
                <Show when={p().collections.length > 0}>
                  <SectionHeading title="Collections" />
                  <For each={p().collections}>
                    {(info, i) => (
                      <CheckRow
                        label={info.name || "Untitled collection"}
                        detail={collectionDetail(info)}
                        checked={collections().includes(i())}
                        onChange={(on) => setCollections(toggled(collections(), i(), on))}
                        testId="import-collection"
                      />
                    )}
                  </For>
                </Show>
                <Show when={p().environments.length > 0}>
                  <SectionHeading title="Environments" />
                  <For each={p().environments}>
                    {(info, i) => (
                      <CheckRow
                        label={info.name || "Untitled environment"}
                        detail={environmentDetail(info)}
                        checked={environments().includes(i())}
                        onChange={(on) => setEnvironments(toggled(environments(), i(), on))}
                        testId="import-environment"
                      />
                    )}
                  </For>
                </Show>
                <Show when={showsOptions(collections())}>
                  <div class="flex flex-col gap-2" data-testid="import-options">
                    <SectionHeading title="Options" />
                    <div class="flex items-center gap-3 px-2">
                      <span class="text-md text-primary">Save collections as</span>
                      <ToggleGroup.Root
                        class="flex rounded-lg border border-button p-0.5"
                        value={format()}
                        onChange={(v) => v && setFormat(v as CollectionFormat)}
                        aria-label="Save collections as"
                      >
                        <ToggleGroup.Item value="yaml" class="h-7 rounded-md px-3 text-sm text-secondary data-[pressed]:bg-tertiary data-[pressed]:text-primary">
                          YAML files
                        </ToggleGroup.Item>
                        <ToggleGroup.Item value="toml" class="h-7 rounded-md px-3 text-sm text-secondary data-[pressed]:bg-tertiary data-[pressed]:text-primary">
                          TOML files
                        </ToggleGroup.Item>
                      </ToggleGroup.Root>
                    </div>
                    <Show when={showsVariablesOption(p(), collections())}>
                      <CheckRow
                        label="Create an environment from collection variables"
                        detail={`Named "<collection> variables", so {{baseUrl}} and friends resolve.`}
                        checked={variablesAsEnvironment()}
                        onChange={setVariablesAsEnvironment}
                        testId="import-variables-as-environment"
                      />
                    </Show>
                  </div>
                </Show>
                <Show when={p().warnings.length > 0}>
                  <ul class="flex flex-col gap-1 px-2 pt-1">
                    <For each={p().warnings}>{(w) => <WarningLine text={w} />}</For>
                  </ul>
                </Show>
              </>
            )}
          </Show>
        </Show>
        <Show when={error()}>
          <p class="select-text break-words px-2 text-md text-error" role="alert" data-testid="import-error">
            {error()}
          </p>
        </Show>
      </div>
      <div class="flex items-center gap-2 border-t border-subtle px-5 py-3">
        <span class="flex flex-1 items-center gap-1.5 text-sm text-muted">
          <Lock size={13} /> Secrets go to your OS keychain, never into collection files.
        </span>
        <button class="btn" onClick={closeImportDialog}>
          Cancel
        </button>
        <button class="btn btn-primary" disabled={!allowed()} onClick={() => void runImport()} data-testid="files-import">
          {importButtonLabel(importing(), selected())}
        </button>
      </div>
    </>
  );
}
