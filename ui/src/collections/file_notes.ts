// What the engine said about a collection's files beside its tree: the files it left out
// of the list (each with why), the files it lists with a mark (a copy whose id another
// file keeps, a file holding an id another file holds too with nothing to tell which keeps
// it, a file with secret fields that are not read here: another owner's, not in the
// keychain, or of an id two files hold), a request chaining another collection's request
// it may not read yet, and a folder that is not there. Each becomes one note, titled for
// what it is; the lookups here also tell an editor which of an owner's secret fields are
// not readable here, and why.

import type { CollectionFileMark, CollectionParseError, CollectionSummary } from "../gen/commands";
import { countPhrase } from "../lib/count_phrase";
import { savedRequestShownBy } from "./lookups";

export type FileNoteKind =
  | "syntax_error"
  | "unreadable"
  | "id_copy"
  | "id_shared"
  | "other_owner_secret"
  | "secret_not_found"
  | "secret_id_shared"
  | "chain_outside"
  | "folder_missing";

export const FILE_NOTE_TITLES: Record<FileNoteKind, string> = {
  syntax_error: "Syntax error",
  unreadable: "Could not be read",
  id_copy: "Copy of another request",
  id_shared: "Id held by two files",
  other_owner_secret: "Secret of another owner",
  chain_outside: "Chain to another collection",
  secret_not_found: "Secret not in the keychain",
  secret_id_shared: "Secret of an id two files hold",
  folder_missing: "Folder not found",
};

/** The mark kinds the engine writes. */
export const MARK_ID_COPY = "id_copy";
export const MARK_ID_SHARED = "id_shared";
export const MARK_OTHER_OWNER_SECRET = "other_owner_secret";
export const MARK_CHAIN_OUTSIDE = "chain_outside";
export const MARK_SECRET_NOT_FOUND = "secret_not_found";
export const MARK_SECRET_ID_SHARED = "secret_id_shared";
/** The marks whose fields a send or a Show refuses: each names its fields and says why. */
export const NOT_READABLE_SECRET_MARKS: readonly string[] = [MARK_OTHER_OWNER_SECRET, MARK_SECRET_NOT_FOUND, MARK_SECRET_ID_SHARED];

const LISTED_MARKS: readonly string[] = [MARK_ID_COPY, MARK_ID_SHARED, MARK_CHAIN_OUTSIDE, ...NOT_READABLE_SECRET_MARKS];

export interface FileNote {
  /** Unique within the collection: the kind and the file. */
  key: string;
  kind: FileNoteKind;
  title: string;
  /** The engine's sentence (the page's own for a missing folder). */
  message: string;
  /** The file's full path (the collection's folder for a missing folder). */
  filePath: string;
  /** The file's path inside the collection's folder, as shown. */
  shownPath: string;
  /** False: the file is left out of the list; true: it is listed (with the mark). */
  listed: boolean;
  /** A syntax error's position. */
  line?: number;
  column?: number;
  /** A mark on a request file: the id the request is listed as. */
  requestId?: string;
  /** A mark on a folder manifest: the folder's path. */
  folderPath?: string;
  /** A copy: the file that keeps the id this one holds; an id held by two files: the other. */
  holderShownPath?: string;
  /** Secret fields not read here ("auth.basic.password"), for the note's reason. */
  fields?: string[];
  /** A chain to another collection: a request id it names, and that collection. */
  chainRequestId?: string;
  chainCollectionId?: string;
}

/** A path inside the collection's folder when it lies there, else the path as given. */
export function pathInCollection(collection: Pick<CollectionSummary, "directory_path">, path: string): string {
  const root = collection.directory_path.replace(/\/+$/, "");
  return path.startsWith(`${root}/`) ? path.slice(root.length + 1) : path;
}

/** Shown while a collection's folder is gone. */
export function folderMissingMessage(directoryPath: string): string {
  return `'${directoryPath}' is not there (moved, renamed, or not on the checked-out branch). Nothing is shown or saved until it is back; Sync from disk lists it again.`;
}

function leftOutNote(collection: CollectionSummary, file: CollectionParseError): FileNote {
  const kind: FileNoteKind = file.line != null ? "syntax_error" : "unreadable";
  return {
    key: `${kind}:${file.file_path}`,
    kind,
    title: FILE_NOTE_TITLES[kind],
    message: file.message,
    filePath: file.file_path,
    shownPath: pathInCollection(collection, file.file_path),
    listed: false,
    line: file.line ?? undefined,
    column: file.line != null ? (file.column ?? 1) : undefined,
  };
}

function markNote(collection: CollectionSummary, mark: CollectionFileMark): FileNote | null {
  if (!LISTED_MARKS.includes(mark.kind)) return null;
  const kind = mark.kind as FileNoteKind;
  return {
    key: mark.chain_collection_id ? `${kind}:${mark.file_path}:${mark.chain_collection_id}` : `${kind}:${mark.file_path}`,
    kind,
    title: FILE_NOTE_TITLES[kind],
    message: mark.message,
    filePath: mark.file_path,
    shownPath: pathInCollection(collection, mark.file_path),
    listed: true,
    requestId: mark.request_id ?? undefined,
    folderPath: mark.folder_path ?? undefined,
    holderShownPath: mark.holder_file ? pathInCollection(collection, mark.holder_file) : undefined,
    fields: mark.fields?.length ? [...mark.fields] : undefined,
    chainRequestId: mark.chain_request_id ?? undefined,
    chainCollectionId: mark.chain_collection_id ?? undefined,
  };
}

/** Every note of a collection: a missing folder first, then the files left out, then the
 *  marked files, each in the engine's order. A mark of a kind this page does not know is
 *  not shown. */
export function fileNotes(collection: CollectionSummary): FileNote[] {
  const notes: FileNote[] = [];
  if (collection.folder_missing) {
    notes.push({
      key: `folder_missing:${collection.directory_path}`,
      kind: "folder_missing",
      title: FILE_NOTE_TITLES.folder_missing,
      message: folderMissingMessage(collection.directory_path),
      filePath: collection.directory_path,
      shownPath: collection.directory_path,
      listed: false,
    });
  }
  for (const file of collection.unreadable_files ?? []) notes.push(leftOutNote(collection, file));
  for (const mark of collection.marked_files ?? []) {
    const note = markNote(collection, mark);
    if (note) notes.push(note);
  }
  return notes;
}

/** "2 files left out · 1 marked", "Folder not found"; empty when there is nothing. */
export function notesSummary(notes: readonly FileNote[]): string {
  const parts: string[] = [];
  if (notes.some((n) => n.kind === "folder_missing")) parts.push(FILE_NOTE_TITLES.folder_missing);
  const leftOut = new Set(notes.filter((n) => !n.listed && n.kind !== "folder_missing").map((n) => n.filePath)).size;
  const marked = new Set(notes.filter((n) => n.listed).map((n) => n.filePath)).size;
  if (leftOut) parts.push(`${countPhrase(leftOut, "file")} left out`);
  if (marked) parts.push(`${countPhrase(marked, "file")} marked`);
  return parts.join(" · ");
}

/** The collections that have something to say, with their notes, in list order. */
export function collectionsWithNotes(collections: readonly CollectionSummary[]): { collection: CollectionSummary; notes: FileNote[] }[] {
  return collections.map((collection) => ({ collection, notes: fileNotes(collection) })).filter((c) => c.notes.length > 0);
}

/** Whose fields a lookup asks about: a request (by its listed id), a folder (by its path),
 *  or the collection itself. */
export type SecretOwner =
  | { kind: "request"; collectionId: string; requestId: string }
  | { kind: "folder"; collectionId: string; folderPath: string }
  | { kind: "collection"; collectionId: string };

function marksOf(collection: CollectionSummary, owner: SecretOwner): CollectionFileMark[] {
  return (collection.marked_files ?? []).filter((mark) => {
    if (owner.kind === "request") return mark.request_id === owner.requestId;
    if (owner.kind === "folder") return !mark.request_id && mark.folder_path === owner.folderPath;
    return !mark.request_id && !mark.folder_path;
  });
}

/** Why each of the owner's secret fields that a send or a Show refuses is not read here
 *  ("auth.basic.password" -> the engine's sentence): it names a secret of another owner,
 *  its entry is not in the keychain, or it names a secret of an id two files hold. A
 *  request is looked up in its own collection only, since another collection's request of
 *  the same id is another owner. */
export function notReadableReasons(collections: readonly CollectionSummary[], owner: SecretOwner): Record<string, string> {
  const collection = collections.find((c) => c.id === owner.collectionId);
  const reasons: Record<string, string> = {};
  if (!collection) return reasons;
  for (const mark of marksOf(collection, owner)) {
    if (!NOT_READABLE_SECRET_MARKS.includes(mark.kind)) continue;
    for (const field of mark.fields ?? []) reasons[field] ??= mark.message;
  }
  return reasons;
}

/** The owner's fields that are not read here ("auth.basic.password", "network.proxy_url"),
 *  whatever the reason (notReadableReasons). */
export function otherOwnerFields(collections: readonly CollectionSummary[], owner: SecretOwner): string[] {
  return Object.keys(notReadableReasons(collections, owner));
}

/** The reasons of one group's fields, keyed without the group's name ("basic.password"). */
export function reasonsOf(group: "auth" | "network", reasons: Readonly<Record<string, string>>): Record<string, string> {
  const prefix = `${group}.`;
  const out: Record<string, string> = {};
  for (const [field, reason] of Object.entries(reasons)) {
    if (field.startsWith(prefix)) out[field.slice(prefix.length)] = reason;
  }
  return out;
}

/** The fields of one group ("auth", "network") without the group's name: "basic.password",
 *  "proxy_url". */
export function fieldsOf(group: "auth" | "network", fields: readonly string[]): string[] {
  const prefix = `${group}.`;
  return fields.filter((f) => f.startsWith(prefix)).map((f) => f.slice(prefix.length));
}

/** A request tab's own fields of one group that are not read here: those of the saved
 *  request it shows (found as every lookup of a tab finds it). */
export function tabOtherOwnerFields(
  collections: readonly CollectionSummary[],
  tab: { id: string; saved_id?: string; collection_id?: string | null },
  group: "auth" | "network",
): string[] {
  return Object.keys(tabNotReadableReasons(collections, tab, group));
}

/** Why each of them is not read here, keyed without the group's name. */
export function tabNotReadableReasons(
  collections: readonly CollectionSummary[],
  tab: { id: string; saved_id?: string; collection_id?: string | null },
  group: "auth" | "network",
): Record<string, string> {
  const saved = savedRequestShownBy(collections, tab);
  if (!saved) return {};
  return reasonsOf(group, notReadableReasons(collections, { kind: "request", collectionId: saved.collection_id, requestId: saved.id }));
}

/** Whether a request's file holds an id that another file keeps or holds too ("ready":
 *  saving it as listed gives it an id of its own, and leaves the id to the other), and
 *  whether a secret of another owner must be replaced first (a save that keeps such a
 *  field is refused). */
export function copyState(collection: CollectionSummary, requestId: string): "no_copy" | "ready" | "replace_secret_first" {
  const marks = marksOf(collection, { kind: "request", collectionId: collection.id, requestId });
  if (!marks.some((m) => m.kind === MARK_ID_COPY || m.kind === MARK_ID_SHARED)) return "no_copy";
  return marks.some((m) => m.kind === MARK_OTHER_OWNER_SECRET && (m.fields?.length ?? 0) > 0) ? "replace_secret_first" : "ready";
}

/** The marks on one request file, for its row in the tree. */
export function requestMarks(collection: CollectionSummary, requestId: string): FileNote[] {
  return marksOf(collection, { kind: "request", collectionId: collection.id, requestId })
    .map((mark) => markNote(collection, mark))
    .filter((n): n is FileNote => n !== null);
}

/** The marks on one folder's manifest, for its row in the tree. */
export function folderMarks(collection: CollectionSummary, folderPath: string): FileNote[] {
  return marksOf(collection, { kind: "folder", collectionId: collection.id, folderPath })
    .map((mark) => markNote(collection, mark))
    .filter((n): n is FileNote => n !== null);
}
