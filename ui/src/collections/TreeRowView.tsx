// One row of the collections tree: a collection, a folder, a saved request, or the note
// of an empty collection or of one whose folder is gone. Hover shows its add button and
// menu. A row whose file the engine marked (a copy, a secret of another owner) carries
// the mark, and a collection with files left out or marked says so.

import { For, Match, Show, Switch, type JSX } from "solid-js";
import type { CollectionSummary } from "../gen/commands";
import { ChevronRight, Copy, Files, Folder, FolderOpen, FolderX, KeyRound, Library, MoreHorizontal, Network, Plus, TriangleAlert, Unlink } from "lucide-solid";
import { MenuButton } from "../ui/MenuButton";
import { Pill } from "../ui/Pill";
import { tabPill } from "../workbench/pills";
import { shellState } from "../workbench/shell_store";
import { tabsState } from "../workbench/tabs_store";
import { showsRequest } from "../workbench/tab_identity";
import { duplicateFolder, duplicateRequest } from "./collection_actions";
import { collectionState } from "./collection_store";
import { fileNotes, folderMarks, notesSummary, requestMarks, type FileNote } from "./file_notes";
import { RenameInput } from "./RenameInput";
import { collectionMenu, confirmDeleteFolder, confirmDeleteRequest, folderMenu, requestMenu } from "./row_menus";
import { openSavedRequestTab } from "./saved_tabs";
import { addRequestFromTree, commitRename, setExpanded, startRename, stopRename, toggleExpanded, type RenameSubject } from "./tree_actions";
import type { TreeRow } from "./tree";

interface RowProps {
  row: TreeRow;
  index: number;
  top: number;
  height: number;
  position: { pos: number; size: number };
  focusRow: (index: number) => void;
}

const indent = (depth: number) => `${6 + 14 * depth}px`;

function NetworkMark() {
  return (
    <span title="Has its own network settings" class="flex shrink-0 text-muted" data-testid="network-mark">
      <Network size={12} />
    </span>
  );
}

function Chevron(props: { expanded: boolean }) {
  return (
    <ChevronRight
      size={14}
      class="shrink-0 text-muted transition-transform motion-reduce:transition-none"
      classList={{ "rotate-90": props.expanded }}
    />
  );
}

/** The row's hover controls, over its right end so that the name keeps its width. */
function RowActions(props: { children: JSX.Element }) {
  return (
    <span class="absolute right-2 top-0.5 flex h-6 items-center gap-0.5 rounded-md bg-elevated opacity-0 shadow-raised focus-within:opacity-100 group-hover:opacity-100 has-[[data-expanded]]:opacity-100">
      {props.children}
    </span>
  );
}

const smallIcon = "icon-btn !h-6 !w-6";

/** The marks of a listed file: one icon per mark, its sentence as the tooltip. */
function FileMarks(props: { marks: FileNote[] }) {
  return (
    <For each={props.marks}>
      {(mark) => (
        <span
          class="flex shrink-0 text-error"
          title={`${mark.title}: ${mark.message}`}
          aria-label={mark.title}
          data-testid="file-mark"
          data-mark={mark.kind}
        >
          <Switch fallback={<KeyRound size={12} />}>
            <Match when={mark.kind === "id_copy"}>
              <Copy size={12} />
            </Match>
            <Match when={mark.kind === "id_shared"}>
              <Files size={12} />
            </Match>
            <Match when={mark.kind === "chain_outside"}>
              <Unlink size={12} />
            </Match>
          </Switch>
        </span>
      )}
    </For>
  );
}

/** A collection's own state beside its name: its folder gone, or files left out or marked. */
function CollectionNotesMark(props: { collection: CollectionSummary }) {
  const summary = () => notesSummary(fileNotes(props.collection));
  return (
    <Show when={summary()}>
      <span class="flex shrink-0 text-error" title={summary()} aria-label={summary()} data-testid="collection-notes-mark">
        <Show when={props.collection.folder_missing} fallback={<TriangleAlert size={12} />}>
          <FolderX size={12} />
        </Show>
      </span>
    </Show>
  );
}

/** A row that stands for no item: what the tree says where a collection has none to list. */
function PlaceholderRow(props: {
  index: number;
  depth: number;
  class: string;
  title?: string;
  onClick?: () => void;
  onKeyDown: (e: KeyboardEvent) => void;
  children: JSX.Element;
}) {
  return (
    <div
      role="treeitem"
      tabIndex={0}
      aria-level={2}
      aria-posinset={1}
      aria-setsize={1}
      data-row-index={props.index}
      class={`flex h-full items-center truncate pr-2 text-sm outline-none focus-visible:ring-1 focus-visible:ring-inset focus-visible:ring-accent ${props.class}`}
      style={{ "padding-left": indent(props.depth + 1) }}
      title={props.title}
      onClick={() => props.onClick?.()}
      onKeyDown={(e) => props.onKeyDown(e)}
    >
      {props.children}
    </div>
  );
}

export function TreeRowView(props: RowProps) {
  const renaming = () => collectionState.renamingKey === props.row.key;
  const subject = (): RenameSubject | null => {
    const row = props.row;
    if (row.kind === "collection") return { kind: "collection", collectionId: row.collection.id, name: row.collection.name };
    if (row.kind === "folder") return { kind: "folder", collectionId: row.collection.id, folderPath: row.folder.relative_path, name: row.folder.name };
    if (row.kind === "request") return { kind: "request", collectionId: row.collection.id, requestId: row.request.id, name: row.request.name };
    return null;
  };
  const name = () => subject()?.name ?? "";

  // Up and down move the focus to the row before or after, from any row.
  const stepFocus = (e: KeyboardEvent) => {
    if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
    e.preventDefault();
    props.focusRow(props.index + (e.key === "ArrowDown" ? 1 : -1));
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (renaming()) return;
    const row = props.row;
    const mod = e.ctrlKey || e.metaKey;
    const key = e.key;
    const handled = () => {
      e.preventDefault();
      e.stopPropagation();
    };
    if (key === "ArrowDown" || key === "ArrowUp") {
      e.stopPropagation();
      stepFocus(e);
      return;
    }
    if (key === "F2" || (mod && key.toLowerCase() === "e")) {
      handled();
      // A collection whose folder is gone cannot be renamed: its manifest is not there.
      if (!(row.kind === "collection" && row.collection.folder_missing)) startRename(row.key);
      return;
    }
    if (row.kind === "collection" || row.kind === "folder") {
      if (key === "Enter" || key === " ") {
        handled();
        toggleExpanded(row.key);
        return;
      }
    }
    if (row.kind === "folder") {
      if (key === "ArrowRight") return handled(), setExpanded(row.key, true);
      if (key === "ArrowLeft") return handled(), setExpanded(row.key, false);
      if (mod && key.toLowerCase() === "d") return handled(), void duplicateFolder(row.collection.id, row.folder.relative_path);
      if (key === "Delete") return handled(), void confirmDeleteFolder(row.collection, row.folder);
    }
    if (row.kind === "request") {
      if (key === "Enter") return handled(), openSavedRequestTab(row.request);
      if (mod && key.toLowerCase() === "d") return handled(), void duplicateRequest(row.collection.id, row.request.id);
      if (key === "Delete") return handled(), void confirmDeleteRequest(row.request);
    }
  };

  const onClick = () => {
    if (renaming()) return;
    const row = props.row;
    if (row.kind === "request") openSavedRequestTab(row.request);
    else if (row.kind !== "empty" && row.kind !== "missing") toggleExpanded(row.key);
  };

  // The row of the active tab's request: that collection's request of that id alone.
  const selected = () => {
    const row = props.row;
    if (row.kind !== "request" || shellState.mainViewMode !== "request") return false;
    const active = tabsState.tabs.find((t) => t.id === tabsState.activeTabId);
    return !!active && showsRequest(active, row.collection.id, row.request.id);
  };

  const label = () => (
    <Show
      when={renaming() && subject()}
      fallback={
        <span class="min-w-0 flex-1 truncate" data-testid="tree-row-name">
          {name()}
        </span>
      }
    >
      {(s) => <RenameInput value={s().name} commit={(typed) => void commitRename(s(), typed)} cancel={stopRename} />}
    </Show>
  );

  return (
    <div
      class="group absolute inset-x-0"
      style={{ top: `${props.top}px`, height: `${props.height}px` }}
      data-testid="tree-row"
      data-kind={props.row.kind}
      data-key={props.row.key}
    >
      <Switch>
        <Match when={props.row.kind === "empty"}>
          <PlaceholderRow
            index={props.index}
            depth={props.row.depth}
            class="cursor-pointer text-muted hover:bg-hover hover:text-primary"
            onClick={() => void addRequestFromTree(props.row.collection.id, null)}
            onKeyDown={(e) => {
              if (e.key === "Enter" || e.key === " ") {
                e.preventDefault();
                void addRequestFromTree(props.row.collection.id, null);
              } else stepFocus(e);
            }}
          >
            This collection is empty. Add a request
          </PlaceholderRow>
        </Match>
        <Match when={props.row.kind === "missing"}>
          <PlaceholderRow
            index={props.index}
            depth={props.row.depth}
            class="gap-1.5 text-error"
            title={props.row.collection.directory_path}
            onKeyDown={stepFocus}
          >
            <FolderX size={13} class="shrink-0" />
            <span class="truncate">Folder not found: {props.row.collection.directory_path}</span>
          </PlaceholderRow>
        </Match>
        <Match when={props.row.kind !== "empty" && props.row.kind !== "missing"}>
          <div
            role="treeitem"
            tabIndex={0}
            aria-label={name()}
            aria-level={props.row.depth + 1}
            aria-posinset={props.position.pos}
            aria-setsize={props.position.size}
            aria-expanded={props.row.kind === "request" ? undefined : (props.row as { expanded: boolean }).expanded}
            aria-selected={props.row.kind === "request" ? selected() : undefined}
            data-row-index={props.index}
            title={
              props.row.kind === "request" ? `${props.row.request.name} (${props.row.request.file_name})\n${props.row.request.url}` : undefined
            }
            class="flex h-full cursor-pointer items-center gap-1.5 pr-2 text-md outline-none hover:bg-hover focus-visible:ring-1 focus-visible:ring-inset focus-visible:ring-accent"
            classList={{ "bg-tertiary": selected(), "font-medium": props.row.kind === "collection" }}
            style={{ "padding-left": indent(props.row.depth) }}
            onClick={onClick}
            onKeyDown={onKeyDown}
          >
            <RowBody row={props.row} label={label} />
          </div>
          <RowControls row={props.row} />
        </Match>
      </Switch>
    </div>
  );
}

function RowBody(props: { row: TreeRow; label: () => JSX.Element }) {
  return (
    <Switch>
      <Match when={props.row.kind === "collection" && props.row}>
        {(row) => {
          const r = () => row() as Extract<TreeRow, { kind: "collection" }>;
          return (
            <>
              <Chevron expanded={r().expanded} />
              <Library size={14} class="shrink-0" classList={{ "text-accent": r().expanded, "text-muted": !r().expanded }} />
              {props.label()}
              <CollectionNotesMark collection={r().collection} />
              <Show when={r().collection.network}>
                <NetworkMark />
              </Show>
            </>
          );
        }}
      </Match>
      <Match when={props.row.kind === "folder" && props.row}>
        {(row) => {
          const r = () => row() as Extract<TreeRow, { kind: "folder" }>;
          return (
            <>
              <Chevron expanded={r().expanded} />
              <Show when={r().expanded} fallback={<Folder size={14} class="shrink-0 text-muted" />}>
                <FolderOpen size={14} class="shrink-0 text-muted" />
              </Show>
              {props.label()}
              <FileMarks marks={folderMarks(r().collection, r().folder.relative_path)} />
              <Show when={r().folder.network}>
                <NetworkMark />
              </Show>
            </>
          );
        }}
      </Match>
      <Match when={props.row.kind === "request" && props.row}>
        {(row) => {
          const r = () => row() as Extract<TreeRow, { kind: "request" }>;
          const pill = () => tabPill(r().request);
          return (
            <>
              <span class="w-3.5 shrink-0" />
              <Pill colour={pill()[1]} class="w-14 shrink-0 justify-center">
                {pill()[0]}
              </Pill>
              {props.label()}
              <FileMarks marks={requestMarks(r().collection, r().request.id)} />
              <Show when={!r().request.network_inherit}>
                <NetworkMark />
              </Show>
            </>
          );
        }}
      </Match>
    </Switch>
  );
}

function RowControls(props: { row: TreeRow }) {
  return (
    <Switch>
      <Match when={props.row.kind === "collection" && props.row}>
        {(row) => {
          const c = () => (row() as Extract<TreeRow, { kind: "collection" }>).collection;
          return (
            <RowActions>
              <Show when={!c().folder_missing}>
                <button class={smallIcon} aria-label="Add request" title="Add request" onClick={() => void addRequestFromTree(c().id, null)}>
                  <Plus size={13} />
                </button>
              </Show>
              <MenuButton label={`More actions for ${c().name}`} items={collectionMenu(c())} class={smallIcon}>
                <MoreHorizontal size={14} />
              </MenuButton>
            </RowActions>
          );
        }}
      </Match>
      <Match when={props.row.kind === "folder" && props.row}>
        {(row) => {
          const r = () => row() as Extract<TreeRow, { kind: "folder" }>;
          return (
            <RowActions>
              <button
                class={smallIcon}
                aria-label="Add request to this folder"
                title="Add request to this folder"
                onClick={() => void addRequestFromTree(r().collection.id, r().folder.relative_path)}
              >
                <Plus size={13} />
              </button>
              <MenuButton label={`More actions for ${r().folder.name}`} items={folderMenu(r().collection, r().folder)} class={smallIcon}>
                <MoreHorizontal size={14} />
              </MenuButton>
            </RowActions>
          );
        }}
      </Match>
      <Match when={props.row.kind === "request" && props.row}>
        {(row) => {
          const r = () => (row() as Extract<TreeRow, { kind: "request" }>).request;
          return (
            <RowActions>
              <MenuButton label={`More actions for ${r().name}`} items={requestMenu(r())} class={smallIcon}>
                <MoreHorizontal size={14} />
              </MenuButton>
            </RowActions>
          );
        }}
      </Match>
    </Switch>
  );
}
