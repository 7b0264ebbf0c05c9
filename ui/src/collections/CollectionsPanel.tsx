// The collections section's body: the create form, the tree, and under it the files the
// engine left out of the list or marked.

import { Show } from "solid-js";
import { collectionState, setCollectionState } from "./collection_store";
import { CollectionNotes } from "./CollectionNotes";
import { CollectionTree } from "./CollectionTree";
import { CreateCollectionForm } from "./CreateCollectionForm";

export function CollectionsPanel() {
  return (
    <div class="flex h-full min-h-0 flex-col">
      <Show when={collectionState.createFormOpen}>
        <CreateCollectionForm onClose={() => setCollectionState("createFormOpen", false)} />
      </Show>
      <CollectionTree />
      <CollectionNotes />
    </div>
  );
}
