// The texts of the import and export dialogs that depend on numbers: counts, detail
// lines, the plan box and the toasts that report a finished import or export.

import type { ImportCollectionInfo, ImportEnvironmentInfo, ImportResult } from "../gen/commands";

export type CountWord = "request" | "folder" | "variable" | "secret" | "collection" | "environment";

/** The number in locale format, a space and the word, with "s" unless the number is 1. */
export function countText(n: number, word: CountWord, locale?: string): string {
  return `${n.toLocaleString(locale)} ${word}${n === 1 ? "" : "s"}`;
}

/** The line under a previewed collection: requests, then folders, variables and
 *  "collection auth" when present, joined by " · ". */
export function collectionDetail(info: ImportCollectionInfo, locale?: string): string {
  const parts = [countText(info.requests, "request", locale)];
  if (info.folders > 0) parts.push(countText(info.folders, "folder", locale));
  if (info.variables > 0) parts.push(countText(info.variables, "variable", locale));
  if (info.has_auth) parts.push("collection auth");
  return parts.join(" · ");
}

/** The line under a previewed environment: its variables and, with secrets, where they go. */
export function environmentDetail(info: ImportEnvironmentInfo, locale?: string): string {
  const variables = countText(info.variables, "variable", locale);
  if (info.secrets === 0) return variables;
  return `${variables} · ${countText(info.secrets, "secret", locale)} (saved to your OS keychain)`;
}

export function importButtonLabel(importing: boolean, selected: number): string {
  if (importing) return "Importing…";
  return selected > 0 ? `Import ${selected}` : "Import";
}

/** "Imported 2 collections (14 requests) and 1 environment." */
export function importCompleteMessage(result: ImportResult, locale?: string): string {
  const parts: string[] = [];
  const collections = result.collection_ids.length;
  if (collections > 0) {
    parts.push(`${countText(collections, "collection", locale)} (${countText(result.requests, "request", locale)})`);
  }
  if (result.environment_names.length > 0) parts.push(countText(result.environment_names.length, "environment", locale));
  return `Imported ${parts.join(" and ")}.`;
}

/** The first three warnings joined by spaces, then " (+n more)" for the rest. */
export function notesMessage(warnings: readonly string[]): string {
  const shown = warnings.slice(0, 3).join(" ");
  return warnings.length > 3 ? `${shown} (+${warnings.length - 3} more)` : shown;
}

/** The plan box's heading. */
export function planHeading(singleFile: boolean, files: number, locale?: string): string {
  return singleFile ? "Creates one file:" : `Creates ${files.toLocaleString(locale)} files in a folder you choose:`;
}

export const PLAN_NAMES_SHOWN = 6;

/** The file names the plan box lists, and the "… and n more" line for the rest. */
export function planNames(names: readonly string[]): { shown: string[]; more: string | null } {
  const rest = names.length - PLAN_NAMES_SHOWN;
  return { shown: names.slice(0, PLAN_NAMES_SHOWN), more: rest > 0 ? `… and ${rest} more` : null };
}

export function plainSecretsWarning(n: number, locale?: string): string {
  const values = `${n.toLocaleString(locale)} secret ${n === 1 ? "value" : "values"}`;
  return `${values} will be written in plain text. Don't share or commit this export.`;
}

export function exportButtonLabel(exporting: boolean, singleFile: boolean): string {
  if (exporting) return "Exporting…";
  return singleFile ? "Export…" : "Export to folder…";
}

export interface ExportCounts {
  files: string[];
  collections: number;
  environments: number;
  requests: number;
}

/** "1 collection (1 request) and 2 environments". */
export function exportSummary(result: ExportCounts, locale?: string): string {
  const parts: string[] = [];
  if (result.collections > 0) {
    parts.push(`${countText(result.collections, "collection", locale)} (${countText(result.requests, "request", locale)})`);
  }
  if (result.environments > 0) parts.push(countText(result.environments, "environment", locale));
  return parts.join(" and ");
}

/** The message of the "Export complete" toast: the file for a single file, else the folder. */
export function exportCompleteMessage(result: ExportCounts, singleFile: boolean, target: string, locale?: string): string {
  const summary = exportSummary(result, locale);
  if (singleFile) return `Saved ${summary} to ${target}`;
  return `Wrote ${result.files.length.toLocaleString(locale)} files (${summary}) to ${target}`;
}
