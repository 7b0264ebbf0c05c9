// "Save request": the name (a suggestion for an untitled tab), the collection to save
// into (or a new one made here), Cancel and Save. A collection whose folder is gone is
// shown but cannot be chosen.

import { createSignal, For, Show } from "solid-js";
import * as Dialog from "@kobalte/core/dialog";
import { X } from "lucide-solid";
import type { RequestTabState } from "../workbench/tab_types";
import { tabsState } from "../workbench/tabs_store";
import { createNewCollection } from "./collection_actions";
import { collectionState } from "./collection_store";
import { suggestSaveName } from "./save_name";
import { closeSaveDialog, saveTabAs } from "./tab_saving";

export function SaveRequestDialog() {
  const tab = () => tabsState.tabs.find((t) => t.id === collectionState.saveDialogTabId);
  return (
    <Dialog.Root open={!!tab()} onOpenChange={(open) => !open && closeSaveDialog()}>
      <Dialog.Portal>
        <Dialog.Overlay class="fixed inset-0 z-40 bg-black/30" />
        <Show when={tab()} keyed>
          {(t) => <SaveRequestForm tab={t} />}
        </Show>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function SaveRequestForm(props: { tab: RequestTabState }) {
  const [name, setName] = createSignal(collectionState.saveDialogName ?? suggestSaveName(props.tab));
  const takesSaves = (id: string | null | undefined) => collectionState.collections.some((c) => c.id === id && !c.folder_missing);
  const first = () => collectionState.collections.find((c) => !c.folder_missing)?.id ?? null;
  const preselected = takesSaves(props.tab.collection_id) ? props.tab.collection_id : first();
  const [chosen, setChosen] = createSignal<string | null>(preselected);
  const [newName, setNewName] = createSignal("");
  const [saving, setSaving] = createSignal(false);
  const [creating, setCreating] = createSignal(false);
  // The chosen collection must still exist and have its folder (a watcher event may change
  // either).
  const target = () => (takesSaves(chosen()) ? chosen() : first());
  let nameInput!: HTMLInputElement;

  const createCollection = async () => {
    if (!newName().trim() || creating()) return;
    setCreating(true);
    const created = await createNewCollection(newName(), null, "yaml");
    setCreating(false);
    if (created) {
      setChosen(created.id);
      setNewName("");
    }
  };
  const save = async () => {
    const collectionId = target();
    if (saving() || !name().trim() || !collectionId) return;
    setSaving(true);
    await saveTabAs(props.tab.id, name(), collectionId);
    setSaving(false);
  };

  return (
    <Dialog.Content
      class="fixed left-1/2 top-[15vh] z-50 flex w-md max-w-[calc(100vw-2rem)] -translate-x-1/2 flex-col gap-4 rounded-2xl border border-strong bg-elevated p-5 shadow-popover outline-none"
      data-testid="save-request-dialog"
      onOpenAutoFocus={(e) => {
        e.preventDefault();
        nameInput.focus();
        nameInput.select();
      }}
    >
      <div class="flex items-center justify-between">
        <Dialog.Title class="text-lg font-semibold text-primary">Save request</Dialog.Title>
        <Dialog.CloseButton class="icon-btn" aria-label="Close">
          <X size={15} />
        </Dialog.CloseButton>
      </div>
      <form
        class="flex flex-col gap-4"
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <label class="flex flex-col gap-1.5">
          <span class="text-sm font-medium text-secondary">Request name</span>
          <input
            ref={nameInput}
            class="field text-md"
            value={name()}
            placeholder="e.g. Create Charge"
            onInput={(e) => setName(e.currentTarget.value)}
          />
        </label>
        <fieldset class="flex flex-col gap-1.5">
          <legend class="mb-1.5 text-sm font-medium text-secondary">Save to collection</legend>
          <Show
            when={collectionState.collections.length}
            fallback={<p class="text-md text-muted">No collections yet — create one below.</p>}
          >
            <div class="flex max-h-48 flex-col gap-1 overflow-auto" role="radiogroup" aria-label="Save to collection">
              <For each={collectionState.collections}>
                {(c) => (
                  <label
                    class="flex items-center gap-2 rounded-control border px-3 py-2 text-md"
                    classList={{
                      "border-accent bg-tertiary": target() === c.id,
                      "cursor-pointer border-subtle hover:bg-hover": target() !== c.id && !c.folder_missing,
                      "cursor-not-allowed border-subtle opacity-60": c.folder_missing === true,
                    }}
                    title={c.folder_missing ? `Folder not found: ${c.directory_path}` : undefined}
                  >
                    <input
                      type="radio"
                      name="save-collection"
                      class="accent-accent"
                      checked={target() === c.id}
                      disabled={c.folder_missing === true}
                      onChange={() => setChosen(c.id)}
                    />
                    <span class="min-w-0 flex-1 truncate">{c.name}</span>
                    <span class="text-xs text-muted">
                      {c.folder_missing ? "Folder not found" : `${c.requests.length} request${c.requests.length === 1 ? "" : "s"}`}
                    </span>
                  </label>
                )}
              </For>
            </div>
          </Show>
        </fieldset>
        <div class="flex gap-2">
          <input
            class="field min-w-0 flex-1 text-md"
            placeholder="New collection name"
            aria-label="New collection name"
            value={newName()}
            onInput={(e) => setNewName(e.currentTarget.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                void createCollection();
              }
            }}
          />
          <button type="button" class="btn" disabled={!newName().trim() || creating()} onClick={() => void createCollection()}>
            Create
          </button>
        </div>
        <div class="flex justify-end gap-2">
          <button type="button" class="btn btn-sm" onClick={closeSaveDialog}>
            Cancel
          </button>
          <button type="submit" class="btn btn-sm btn-primary" disabled={saving() || !name().trim() || !target()}>
            {saving() ? "Saving…" : "Save"}
          </button>
        </div>
      </form>
    </Dialog.Content>
  );
}
