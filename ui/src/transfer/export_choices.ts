// The export dialog's choices: the format and secret cards, what is ticked at first, and
// when a plan is asked for.

import type { CollectionSummary, ExportFormat, ExportOptions, SecretMode } from "../gen/commands";

export interface Card<T extends string> {
  id: T;
  label: string;
  /** Shown muted after the label. */
  note?: string;
  hint: string;
}

export const FORMAT_CARDS: readonly Card<ExportFormat>[] = [
  {
    id: "corvanite",
    label: "Corvanite",
    hint: "Everything (WebSocket, gRPC, MQTT, network settings). Best for backups and moving to another computer.",
  },
  { id: "postman", label: "Postman v2.1", hint: "A collection file, plus one file per environment. Opens in Postman and most API tools." },
  { id: "insomnia", label: "Insomnia", hint: "One Insomnia v4 export file with the environments." },
  { id: "bruno", label: "Bruno", hint: "A Bruno collection folder of .bru files, ready to commit to Git." },
];

export const SECRET_CARDS: readonly Card<SecretMode>[] = [
  { id: "placeholder", label: "Placeholders", note: " (recommended)", hint: "Names kept, values blank. Safe to share; the recipient fills them in." },
  { id: "include", label: "Include values", hint: "Real tokens and passwords in plain text. Only for your own backups." },
  { id: "omit", label: "Leave out", hint: "Secret variables are removed; passwords and tokens in auth are blank." },
];

/** Debounce of planning calls after a change of the choices, in milliseconds. */
export const PLAN_DELAY_MS = 120;

export interface ExportChoices {
  format: ExportFormat;
  collectionIds: string[];
  environmentIds: string[];
  secrets: SecretMode;
}

/** Postman, placeholders, no environment, and the given collection only (when it is
 *  listed) or every collection. */
export function initialExportChoices(collections: readonly CollectionSummary[], only: string | null): ExportChoices {
  const ids = collections.map((c) => c.id);
  return {
    format: "postman",
    collectionIds: only !== null && ids.includes(only) ? [only] : ids,
    environmentIds: [],
    secrets: "placeholder",
  };
}

/** The heading link of a list: "None" when every item is ticked, else "All"; none with
 *  fewer than two items. */
export function allOrNoneLabel(selected: readonly string[], all: readonly string[]): "All" | "None" | null {
  if (all.length < 2) return null;
  return all.every((id) => selected.includes(id)) ? "None" : "All";
}

/** The selection after the heading link: everything, or nothing. */
export function applyAllOrNone(selected: readonly string[], all: readonly string[]): string[] {
  return allOrNoneLabel(selected, all) === "None" ? [] : [...all];
}

/** `list` with `id` ticked or unticked, in the order of `order`. */
export function ticked(list: readonly string[], id: string, on: boolean, order: readonly string[]): string[] {
  const set = new Set(list);
  if (on) set.add(id);
  else set.delete(id);
  return order.filter((x) => set.has(x));
}

export function nothingSelected(choices: ExportChoices): boolean {
  return choices.collectionIds.length === 0 && choices.environmentIds.length === 0;
}

export function exportOptions(choices: ExportChoices): ExportOptions {
  return {
    format: choices.format,
    collection_ids: [...choices.collectionIds],
    environment_ids: [...choices.environmentIds],
    secrets: choices.secrets,
  };
}

/** An environment's secret variables, for the "{n} secret" note of its row. */
export function secretCount(variables: readonly { is_secret: boolean }[]): number {
  return variables.filter((v) => v.is_secret).length;
}
