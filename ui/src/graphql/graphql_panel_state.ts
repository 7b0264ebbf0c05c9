// The GraphQL panel's own state: the selected sub-tab, whether the explorer is shown, and
// the query editor's handle (the explorer inserts fields through it).

import { createSignal } from "solid-js";
import type { CodeEditorHandle } from "../editor/CodeEditor";

export type GraphqlSubTab = "query" | "headers" | "auth" | "scripts" | "settings";

export const [subTab, setSubTab] = createSignal<GraphqlSubTab>("query");
export const [explorerShown, setExplorerShown] = createSignal(true);

let queryEditor: CodeEditorHandle | undefined;

export function setQueryEditor(handle: CodeEditorHandle | undefined): void {
  queryEditor = handle;
}

/** Inserts a field name into the query at the caret's line. */
export function insertIntoQuery(text: string): void {
  queryEditor?.insertSnippet(text);
}

/** "Schema": shows the explorer over the Query sub-tab, or hides it when both were shown. */
export function toggleSchemaExplorer(): void {
  if (subTab() === "query" && explorerShown()) {
    setExplorerShown(false);
  } else {
    setSubTab("query");
    setExplorerShown(true);
  }
}
