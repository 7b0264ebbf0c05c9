// The Files tab's choices: the chosen paths, which previewed collections and
// environments are ticked, and the options the import is called with.

import type { CollectionFormat, ImportOptions, ImportPreview } from "../gen/commands";

/** What an open dialog answered, as a list: nothing when it was cancelled. */
export function pickedPaths(answer: string | string[] | null | undefined): string[] {
  if (answer === null || answer === undefined) return [];
  return (Array.isArray(answer) ? answer : [answer]).filter((p) => p !== "");
}

/** The list with the chosen paths appended, skipping paths already in it. */
export function addPaths(list: readonly string[], chosen: readonly string[]): string[] {
  const out = [...list];
  for (const path of chosen) if (!out.includes(path)) out.push(path);
  return out;
}

/** The last segment of a path, for a row shown before the preview names it. */
export function lastSegment(path: string): string {
  const trimmed = path.replace(/[\\/]+$/, "");
  const cut = Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\"));
  return cut < 0 ? trimmed : trimmed.slice(cut + 1);
}

/** Every index of a list, as a selection. */
export function allIndexes(count: number): number[] {
  return Array.from({ length: count }, (_, i) => i);
}

/** A selection with `index` ticked or unticked; the order of ticking is kept. */
export function toggled(selection: readonly number[], index: number, on: boolean): number[] {
  const without = selection.filter((i) => i !== index);
  return on ? [...without, index] : without;
}

/** The Options block shows while a collection is ticked. */
export function showsOptions(selectedCollections: readonly number[]): boolean {
  return selectedCollections.length > 0;
}

/** The variables-as-environment checkbox shows when a ticked collection has variables. */
export function showsVariablesOption(preview: ImportPreview, selectedCollections: readonly number[]): boolean {
  return selectedCollections.some((i) => (preview.collections[i]?.variables ?? 0) > 0);
}

export function importOptions(
  paths: readonly string[],
  collections: readonly number[],
  environments: readonly number[],
  format: CollectionFormat,
  variablesAsEnvironment: boolean,
): ImportOptions {
  return {
    paths: [...paths],
    collections: [...collections],
    environments: [...environments],
    format,
    variables_as_environment: variablesAsEnvironment,
  };
}

/** Import is allowed in the desktop application, when idle and with something ticked. */
export function canImportFiles(desktop: boolean, busy: boolean, selected: number): boolean {
  return desktop && !busy && selected > 0;
}
