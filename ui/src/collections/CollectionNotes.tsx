// Under the tree: every file a collection's last read left out or marked, each titled for
// what it is, with the engine's reason and what can be done about it here (open the
// request, give a copy, or one of two files holding one id, an id of its own, allow a chain
// to another collection, open the
// folder's or collection's settings, copy the path), and a collection whose folder is
// gone. Folds away from its header.

import { createMemo, For, Match, Show, Switch } from "solid-js";
import { ChevronRight, Copy, Files, FileWarning, FileX, FolderX, KeyRound, Library, Unlink } from "lucide-solid";
import type { CollectionSummary } from "../gen/commands";
import { allowChainReads, allowTitle } from "../chaining/chain_reach";
import { openSettings } from "../settings/settings_actions";
import { giveCopyItsOwnId, reloadCollectionsNow } from "./collection_actions";
import { collectionState, setCollectionState } from "./collection_store";
import { collectionsWithNotes, copyState, fieldsOf, notesSummary, type FileNote } from "./file_notes";
import { copyPath } from "./row_menus";
import { openSavedRequestTab } from "./saved_tabs";

const REPLACE_FIRST =
  "Its secret belongs to another owner, and a save keeps no such secret: open it, Replace the secret, then save it.";

function NoteIcon(props: { kind: FileNote["kind"] }) {
  return (
    <Switch>
      <Match when={props.kind === "syntax_error"}>
        <FileWarning size={14} class="shrink-0" />
      </Match>
      <Match when={props.kind === "unreadable"}>
        <FileX size={14} class="shrink-0" />
      </Match>
      <Match when={props.kind === "id_copy"}>
        <Copy size={14} class="shrink-0" />
      </Match>
      <Match when={props.kind === "id_shared"}>
        <Files size={14} class="shrink-0" />
      </Match>
      <Match when={props.kind === "other_owner_secret" || props.kind === "secret_not_found" || props.kind === "secret_id_shared"}>
        <KeyRound size={14} class="shrink-0" />
      </Match>
      <Match when={props.kind === "chain_outside"}>
        <Unlink size={14} class="shrink-0" />
      </Match>
      <Match when={props.kind === "folder_missing"}>
        <FolderX size={14} class="shrink-0" />
      </Match>
    </Switch>
  );
}

function collectionName(id: string): string {
  return collectionState.collections.find((c) => c.id === id)?.name ?? id;
}

/** What a note lets the user do. */
function NoteActions(props: { collection: CollectionSummary; note: FileNote }) {
  const note = () => props.note;
  const request = () => (note().requestId ? props.collection.requests.find((r) => r.id === note().requestId) : undefined);
  const copy = () => (note().requestId ? copyState(props.collection, note().requestId!) : "no_copy");
  /** The settings a marked manifest's secret is edited in: its folder's, or the collection's. */
  const openOwnerSettings = () => {
    const section = fieldsOf("auth", note().fields ?? []).length > 0 ? "auth" : "network";
    const collectionId = props.collection.id;
    if (note().folderPath) openSettings({ kind: "folder", collectionId, folderPath: note().folderPath! }, section);
    else openSettings({ kind: "collection", collectionId }, section);
  };
  return (
    <div class="mt-1.5 flex flex-wrap gap-1.5">
      <Switch>
        <Match when={note().kind === "folder_missing"}>
          <button type="button" class="btn btn-sm" onClick={() => void reloadCollectionsNow()}>
            Sync from disk
          </button>
          <button type="button" class="btn btn-sm" onClick={() => void copyPath(note().filePath, "Copied folder path")}>
            Copy folder path
          </button>
        </Match>
        <Match when={!note().listed}>
          <button type="button" class="btn btn-sm" onClick={() => void copyPath(note().filePath, "Copied file path")}>
            Copy file path
          </button>
        </Match>
        <Match when={request()}>
          {(item) => (
            <>
              <button type="button" class="btn btn-sm" onClick={() => openSavedRequestTab(item())}>
                Open
              </button>
              <Show when={note().kind === "chain_outside" && note().chainCollectionId}>
                {(to) => (
                  <button
                    type="button"
                    class="btn btn-sm"
                    title={allowTitle({ fromName: props.collection.name, toName: collectionName(to()) })}
                    onClick={() =>
                      void allowChainReads({
                        requestId: note().chainRequestId ?? "",
                        fromCollectionId: props.collection.id,
                        toCollectionId: to(),
                      })
                    }
                  >
                    Allow
                  </button>
                )}
              </Show>
              <Show when={note().kind === "id_copy"}>
                <button
                  type="button"
                  class="btn btn-sm"
                  disabled={copy() !== "ready"}
                  title={copy() === "replace_secret_first" ? REPLACE_FIRST : "Saves it as listed, under the id it is listed as"}
                  onClick={() => void giveCopyItsOwnId(props.collection.id, item().id)}
                >
                  Give it an id of its own
                </button>
              </Show>
              <Show when={note().kind === "id_shared"}>
                <button
                  type="button"
                  class="btn btn-sm"
                  disabled={copy() !== "ready"}
                  title={
                    copy() === "replace_secret_first"
                      ? REPLACE_FIRST
                      : `Saves this file as listed, under the id it is listed as; '${note().holderShownPath ?? ""}' then keeps the id it holds`
                  }
                  onClick={() => void giveCopyItsOwnId(props.collection.id, item().id)}
                >
                  Give this file an id of its own
                </button>
              </Show>
            </>
          )}
        </Match>
        <Match when={note().kind === "other_owner_secret" || note().kind === "secret_not_found" || note().kind === "secret_id_shared"}>
          <button type="button" class="btn btn-sm" onClick={openOwnerSettings}>
            {note().folderPath ? "Folder settings" : "Collection settings"}
          </button>
        </Match>
      </Switch>
    </div>
  );
}

function NoteItem(props: { collection: CollectionSummary; note: FileNote }) {
  const note = () => props.note;
  return (
    <li class="rounded-control border border-subtle bg-panel px-2.5 py-2" data-testid="file-note" data-kind={note().kind} data-file={note().shownPath}>
      <div class="flex min-w-0 items-center gap-1.5 text-error">
        <NoteIcon kind={note().kind} />
        <span class="min-w-0 flex-1 truncate text-md font-semibold" title={note().title} data-testid="file-note-title">
          {note().title}
        </span>
        <Show when={note().kind !== "folder_missing"}>
          <span class="shrink-0 text-xs text-muted">{note().listed ? "listed" : "left out"}</span>
        </Show>
      </div>
      <Show when={note().kind !== "folder_missing"}>
        <div class="mt-0.5 flex min-w-0 items-center gap-1.5">
          <span class="min-w-0 flex-1 truncate font-mono text-xs text-secondary" title={note().filePath} data-testid="file-note-path">
            {note().shownPath}
          </span>
          <Show when={note().line !== undefined}>
            <span class="pill pill-neutral shrink-0">
              Line {note().line}, Col {note().column}
            </span>
          </Show>
        </div>
      </Show>
      <p class="mt-1 select-text break-words text-sm text-secondary" data-testid="file-note-message">
        {note().message}
      </p>
      <NoteActions collection={props.collection} note={note()} />
    </li>
  );
}

export function CollectionNotes() {
  const groups = createMemo(() => collectionsWithNotes(collectionState.collections));
  const total = () => groups().reduce((n, g) => n + g.notes.length, 0);
  const open = () => collectionState.notesOpen;
  return (
    <Show when={groups().length > 0}>
      <section class="flex max-h-[45%] min-h-0 shrink-0 flex-col border-t border-subtle" aria-label="Files left out or marked" data-testid="collection-notes">
        <button
          type="button"
          class="flex w-full items-center gap-1.5 px-3 py-1.5 text-left text-sm font-semibold text-secondary hover:bg-hover"
          aria-expanded={open()}
          onClick={() => setCollectionState("notesOpen", !open())}
        >
          <ChevronRight size={14} class="shrink-0 transition-transform motion-reduce:transition-none" classList={{ "rotate-90": open() }} />
          <span class="flex-1 truncate">Files left out or marked</span>
          <span class="pill pill-rose">{total()}</span>
        </button>
        <Show when={open()}>
          <div class="min-h-0 flex-1 space-y-3 overflow-auto px-3 pb-3">
            <For each={groups()}>
              {(group) => (
                <div data-testid="collection-notes-group" data-collection-id={group.collection.id}>
                  <p class="mb-1 flex min-w-0 items-center gap-1.5 text-sm text-primary">
                    <Library size={13} class="shrink-0 text-muted" />
                    <span class="truncate font-medium">{group.collection.name}</span>
                    <span class="shrink-0 truncate text-xs text-muted">{notesSummary(group.notes)}</span>
                  </p>
                  <ul class="space-y-1.5">
                    <For each={group.notes}>{(note) => <NoteItem collection={group.collection} note={note} />}</For>
                  </ul>
                </div>
              )}
            </For>
          </div>
        </Show>
      </section>
    </Show>
  );
}
