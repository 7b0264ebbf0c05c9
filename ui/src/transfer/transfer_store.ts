// Which transfer dialog is open, and with what: the import dialog's initial text and
// tab, the export dialog's preselected collection.

import { createSignal } from "solid-js";

export type ImportTab = "files" | "paste";

export interface ImportDialogState {
  text: string;
  tab: ImportTab;
}

export interface ExportDialogState {
  /** The only collection ticked at first; null ticks every collection. */
  collectionId: string | null;
}

const [importDialog, setImportDialog] = createSignal<ImportDialogState | null>(null);
const [exportDialog, setExportDialog] = createSignal<ExportDialogState | null>(null);
export { exportDialog, importDialog };

/** With a text and no tab the Paste tab opens, with no text the Files tab. */
export function openImportDialog(text = "", tab?: ImportTab): void {
  setImportDialog({ text, tab: tab ?? (text !== "" ? "paste" : "files") });
}

export function closeImportDialog(): void {
  setImportDialog(null);
}

export function openExportDialog(collectionId?: string): void {
  setExportDialog({ collectionId: collectionId ?? null });
}

export function closeExportDialog(): void {
  setExportDialog(null);
}
