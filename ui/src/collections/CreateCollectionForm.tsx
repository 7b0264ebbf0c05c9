// "Create New Collection": a name, a folder (typed, or chosen in the folder dialog where
// the app has one), and the file format.

import { createSignal, onMount } from "solid-js";
import type { CollectionFormat } from "../gen/commands";
import { openDialog } from "../bridge/plugins";
import { createNewCollection, expandLocation } from "./collection_actions";

export function CreateCollectionForm(props: { onClose: () => void }) {
  const [name, setName] = createSignal("Payment API");
  const [folder, setFolder] = createSignal("");
  const [format, setFormat] = createSignal<CollectionFormat>("yaml");
  let nameInput!: HTMLInputElement;
  onMount(() => {
    nameInput.focus();
    nameInput.select();
  });
  const browse = async () => {
    try {
      const chosen = await openDialog({ directory: true, multiple: false, title: "Select Local Folder for Collection" });
      if (typeof chosen === "string" && chosen.trim()) setFolder(chosen);
    } catch {
      /* no folder dialog here: the path can be typed */
    }
  };
  const create = async () => {
    if (!name().trim()) return;
    const created = await createNewCollection(name(), folder().trim() || null, format());
    if (!created) return;
    props.onClose();
    expandLocation(created.id, null);
  };
  return (
    <form
      class="flex flex-col gap-2 border-b border-subtle px-3 py-3"
      aria-label="Create New Collection"
      data-testid="create-collection-form"
      onSubmit={(e) => {
        e.preventDefault();
        void create();
      }}
      onKeyDown={(e) => {
        if (e.key === "Escape") props.onClose();
      }}
    >
      <span class="text-xs font-semibold uppercase tracking-wide text-secondary">Create New Collection</span>
      <input
        ref={nameInput}
        class="field !h-8 text-md"
        value={name()}
        placeholder="Collection Name (e.g. Payment API)"
        aria-label="Collection Name (e.g. Payment API)"
        onInput={(e) => setName(e.currentTarget.value)}
      />
      <div class="flex gap-1.5">
        <input
          class="field !h-8 min-w-0 flex-1 text-md"
          value={folder()}
          placeholder="Default workspace folder (or Browse)..."
          aria-label="Default workspace folder (or Browse)..."
          spellcheck={false}
          onInput={(e) => setFolder(e.currentTarget.value)}
        />
        <button type="button" class="btn btn-sm shrink-0" onClick={() => void browse()}>
          Folder...
        </button>
      </div>
      <div class="flex items-center gap-2">
        <select
          class="field !h-8 w-24 text-md"
          aria-label="Format"
          value={format()}
          onChange={(e) => setFormat(e.currentTarget.value as CollectionFormat)}
        >
          <option value="yaml">YAML</option>
          <option value="toml">TOML</option>
        </select>
        <span class="flex-1" />
        <button type="button" class="btn btn-sm" onClick={() => props.onClose()}>
          Cancel
        </button>
        <button type="submit" class="btn btn-sm btn-primary">
          Create
        </button>
      </div>
    </form>
  );
}
