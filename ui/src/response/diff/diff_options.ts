// The diff's options as the dialog keeps them: read back from local storage with
// fall-backs for anything unreadable, and the add / remove rules of the two chip lists.

import type { DiffOptions } from "../../gen/commands";

export const DIFF_OPTIONS_KEY = "corvanite.diff.options.v1";

export interface DiffOptionValues {
  sort_keys: boolean;
  ignore_paths: string[];
  ignore_headers: string[];
}

export function defaultDiffOptions(): DiffOptionValues {
  return { sort_keys: true, ignore_paths: [], ignore_headers: [] };
}

function textsOnly(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

/** Stored text to options: not JSON (or not an object) gives the defaults; a sort flag
 *  that is not a boolean is true; list entries that are not texts are dropped. */
export function parseStoredOptions(text: string | null): DiffOptionValues {
  if (text === null) return defaultDiffOptions();
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return defaultDiffOptions();
  }
  if (!value || typeof value !== "object" || Array.isArray(value)) return defaultDiffOptions();
  const o = value as Record<string, unknown>;
  return {
    sort_keys: typeof o.sort_keys === "boolean" ? o.sort_keys : true,
    ignore_paths: textsOnly(o.ignore_paths),
    ignore_headers: textsOnly(o.ignore_headers),
  };
}

export function loadDiffOptions(): DiffOptionValues {
  try {
    return parseStoredOptions(localStorage.getItem(DIFF_OPTIONS_KEY));
  } catch {
    return defaultDiffOptions();
  }
}

export function saveDiffOptions(options: DiffOptionValues): void {
  try {
    localStorage.setItem(DIFF_OPTIONS_KEY, JSON.stringify(options));
  } catch {
    // a full or disabled storage keeps the options for this session only
  }
}

export function asCommandOptions(options: DiffOptionValues): DiffOptions {
  return { sort_keys: options.sort_keys, ignore_paths: [...options.ignore_paths], ignore_headers: [...options.ignore_headers] };
}

/** The parts of a chip field's text: split at commas, trimmed, empty parts dropped. */
export function splitChipText(text: string): string[] {
  return text
    .split(",")
    .map((p) => p.trim())
    .filter((p) => p.length > 0);
}

/** Appends the trimmed value unless it is empty or already listed (letter case ignored). */
export function addIgnored(list: readonly string[], value: string): string[] {
  const v = value.trim();
  if (!v || list.some((x) => x.toLowerCase() === v.toLowerCase())) return [...list];
  return [...list, v];
}

/** A path leaves only as written. */
export function removePath(list: readonly string[], path: string): string[] {
  return list.filter((x) => x !== path);
}

/** A header leaves in every letter case. */
export function removeHeader(list: readonly string[], name: string): string[] {
  const n = name.toLowerCase();
  return list.filter((x) => x.toLowerCase() !== n);
}

export function toggleHeader(list: readonly string[], name: string): string[] {
  const n = name.toLowerCase();
  return list.some((x) => x.toLowerCase() === n) ? removeHeader(list, name) : addIgnored(list, name);
}
