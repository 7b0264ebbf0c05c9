import { describe, expect, it } from "vitest";
import type { CollectionFileMark } from "../gen/commands";
import { collection, folder, request } from "./fixtures.test_support";
import {
  collectionsWithNotes,
  copyState,
  fileNotes,
  folderMarks,
  notesSummary,
  notReadableReasons,
  otherOwnerFields,
  pathInCollection,
  requestMarks,
  tabNotReadableReasons,
  tabOtherOwnerFields,
} from "./file_notes";

// The engine's own sentences, as it writes them.
const COPY_TEXT =
  "Its id 'req-login' is kept by 'login.yaml'; it is listed as 'req-login-copy-login-old' and takes that id of its own when it is saved";
const SECRET_TEXT =
  "Auth field 'basic.password' names a secret that belongs to another owner: it is not read or sent here; Replace it with a value of its own";

const copyMark: CollectionFileMark = {
  file_path: "/tmp/b/login-old.yaml",
  kind: "id_copy",
  message: COPY_TEXT,
  request_id: "req-login-copy-login-old",
  held_id: "req-login",
  holder_file: "/tmp/b/login.yaml",
};
const secretMark: CollectionFileMark = {
  file_path: "/tmp/b/login-old.yaml",
  kind: "other_owner_secret",
  message: SECRET_TEXT,
  request_id: "req-login-copy-login-old",
  fields: ["auth.basic.password"],
};
const folderSecret: CollectionFileMark = {
  file_path: "/tmp/b/svc/folder.yaml",
  kind: "other_owner_secret",
  message: "Network field 'proxy_url' names a secret that belongs to another owner: …",
  folder_path: "svc",
  fields: ["network.proxy_url"],
};
const collectionSecret: CollectionFileMark = {
  file_path: "/tmp/b/collection.yaml",
  kind: "other_owner_secret",
  message: "Auth field 'bearer.token' names a secret that belongs to another owner: …",
  fields: ["auth.bearer.token", "network.client_cert_passphrase"],
};

/** Collection "b" of one repository: the original, its backup copy, a broken file and one
 *  that does not read, a folder and the collection naming secrets of other owners. */
const repo = collection(
  "b",
  "B",
  [folder("svc")],
  [
    request("req-login", "Login", null, { file_name: "login.yaml" }),
    request("req-login-copy-login-old", "Login", null, { file_name: "login-old.yaml" }),
  ],
  {
    unreadable_files: [
      { collection_id: "b", file_path: "/tmp/b/broken.yaml", message: "YAML syntax error in 'broken.yaml' at line 3, column 1: …", line: 3, column: 1 },
      { collection_id: "b", file_path: "/tmp/b/svc/conflict.yaml", message: "'svc/conflict.yaml' is not valid UTF-8", line: null, column: null },
    ],
    marked_files: [copyMark, secretMark, folderSecret, collectionSecret],
  },
);

describe("the notes of a collection", () => {
  it("lists every file left out and every file marked, each titled for what it is, in the engine's order", () => {
    expect(fileNotes(repo).map((n) => [n.title, n.shownPath, n.listed, n.line ?? null, n.column ?? null])).toEqual([
      ["Syntax error", "broken.yaml", false, 3, 1],
      ["Could not be read", "svc/conflict.yaml", false, null, null],
      ["Copy of another request", "login-old.yaml", true, null, null],
      ["Secret of another owner", "login-old.yaml", true, null, null],
      ["Secret of another owner", "svc/folder.yaml", true, null, null],
      ["Secret of another owner", "collection.yaml", true, null, null],
    ]);
  });

  it("keeps the engine's reason for each, and the copy's listed id and holder", () => {
    const [, , copy, secret] = fileNotes(repo);
    expect(copy).toMatchObject({ kind: "id_copy", message: COPY_TEXT, requestId: "req-login-copy-login-old", holderShownPath: "login.yaml" });
    expect(secret).toMatchObject({ kind: "other_owner_secret", message: SECRET_TEXT, fields: ["auth.basic.password"] });
    // One file may carry one mark of each kind: two notes, two keys.
    expect(new Set(fileNotes(repo).map((n) => n.key)).size).toBe(6);
  });

  it("a syntax error without a column starts at column 1", () => {
    const c = collection("c", "C", [], [], {
      unreadable_files: [{ collection_id: "c", file_path: "/tmp/c/x.yaml", message: "bad", line: 2, column: null }],
    });
    expect(fileNotes(c).map((n) => [n.kind, n.line, n.column])).toEqual([["syntax_error", 2, 1]]);
  });

  it("a collection whose folder is gone comes first, named by its folder", () => {
    const gone = collection("g", "Gone", [], [], { folder_missing: true });
    const [note] = fileNotes(gone);
    expect([note.kind, note.title, note.listed]).toEqual(["folder_missing", "Folder not found", false]);
    expect(note.message).toContain("'/tmp/g'");
    expect(notesSummary(fileNotes(gone))).toBe("Folder not found");
  });

  it("a mark of a kind the page does not know is not shown; a collection with nothing to say has no notes", () => {
    const odd = collection("o", "O", [], [], { marked_files: [{ file_path: "/tmp/o/x.yaml", kind: "later_kind", message: "…" }] });
    expect(fileNotes(odd)).toEqual([]);
    expect(collectionsWithNotes([odd, collection("p", "P", [], []), repo]).map((g) => g.collection.id)).toEqual(["b"]);
  });

  it("counts files, not marks: a copy with a secret of another owner is one marked file", () => {
    expect(notesSummary(fileNotes(repo))).toBe("2 files left out · 3 files marked");
    expect(notesSummary([])).toBe("");
  });

  it("shows a path outside the collection's folder whole", () => {
    expect(pathInCollection({ directory_path: "/tmp/b/" }, "/tmp/b/x/y.yaml")).toBe("x/y.yaml");
    expect(pathInCollection({ directory_path: "/tmp/b" }, "/tmp/bb/y.yaml")).toBe("/tmp/bb/y.yaml");
  });

  it("puts each mark on its row: a request's on the request, a folder manifest's on the folder", () => {
    expect(requestMarks(repo, "req-login-copy-login-old").map((n) => n.kind)).toEqual(["id_copy", "other_owner_secret"]);
    expect(requestMarks(repo, "req-login")).toEqual([]);
    expect(folderMarks(repo, "svc").map((n) => n.fields)).toEqual([["network.proxy_url"]]);
  });
});

describe("a chain to another collection", () => {
  const chainMark = (chained: string, to: string): CollectionFileMark => ({
    file_path: "/tmp/crafted/steal.yaml",
    kind: "chain_outside",
    message: `Its chained value reads '${chained}', a request of the collection '${to}', outside 'Crafted': …`,
    request_id: "req-steal",
    chain_request_id: chained,
    chain_collection_id: to,
  });
  const crafted = collection("crafted", "Crafted", [], [request("req-steal", "Steal", null, { file_name: "steal.yaml" })], {
    marked_files: [chainMark("req-login", "auth"), chainMark("req-billing", "billing")],
  });

  it("is a listed note on the request's row, one per collection it reads, with the request and collection to allow", () => {
    const notes = requestMarks(crafted, "req-steal");
    expect(notes.map((n) => [n.title, n.listed, n.chainRequestId, n.chainCollectionId])).toEqual([
      ["Chain to another collection", true, "req-login", "auth"],
      ["Chain to another collection", true, "req-billing", "billing"],
    ]);
    expect(new Set(notes.map((n) => n.key)).size).toBe(2);
    expect(notesSummary(fileNotes(crafted))).toBe("1 file marked");
  });
});

describe("secret fields of another owner", () => {
  // Collection "a" of another repository holds a request of the same id: it is another owner.
  const other = collection("a", "A", [], [request("req-login-copy-login-old", "Same id elsewhere", null)]);
  const all = [other, repo];

  it.each([
    ["the copy", { kind: "request", collectionId: "b", requestId: "req-login-copy-login-old" }, ["auth.basic.password"]],
    ["the original", { kind: "request", collectionId: "b", requestId: "req-login" }, []],
    ["a request of the same id in another collection", { kind: "request", collectionId: "a", requestId: "req-login-copy-login-old" }, []],
    ["the folder", { kind: "folder", collectionId: "b", folderPath: "svc" }, ["network.proxy_url"]],
    ["the collection", { kind: "collection", collectionId: "b" }, ["auth.bearer.token", "network.client_cert_passphrase"]],
    ["a collection not listed", { kind: "collection", collectionId: "zz" }, []],
  ] as const)("%s", (_what, owner, expected) => {
    expect(otherOwnerFields(all, owner)).toEqual(expected);
  });

  it("a tab finds its own request's fields, by group, without the group's name", () => {
    const tab = { id: "req-login-copy-login-old", collection_id: "b" };
    expect(tabOtherOwnerFields(all, tab, "auth")).toEqual(["basic.password"]);
    expect(tabOtherOwnerFields(all, tab, "network")).toEqual([]);
    expect(tabOtherOwnerFields(all, { id: "req-login-copy-login-old", collection_id: "a" }, "auth")).toEqual([]);
    expect(tabOtherOwnerFields(all, { id: "unsaved", collection_id: null }, "auth")).toEqual([]);
  });
});

// A fresh clone: a rename and a backup copy of Login, neither seen by this data folder. The
// engine lists each under an id of its own and marks both, each naming the other.
const SHARED_TEXT =
  "'z-login.yaml' holds its id 'req-login' too, and nothing this data folder saw tells which file keeps it: it is listed as 'req-login-at-login-bak', and the id's secrets and chained values are used for none of them until one is given an id of its own";
const sharedMark = (file: string, listed: string, other: string): CollectionFileMark => ({
  file_path: `/tmp/s/${file}`,
  kind: "id_shared",
  message: SHARED_TEXT,
  request_id: listed,
  held_id: "req-login",
  holder_file: `/tmp/s/${other}`,
});
const shared = collection(
  "s",
  "S",
  [],
  [
    request("req-login-at-login-bak", "Login", null, { file_name: "login-bak.yaml" }),
    request("req-login-at-z-login", "Login", null, { file_name: "z-login.yaml" }),
  ],
  {
    marked_files: [
      sharedMark("login-bak.yaml", "req-login-at-login-bak", "z-login.yaml"),
      sharedMark("z-login.yaml", "req-login-at-z-login", "login-bak.yaml"),
      { ...secretMark, file_path: "/tmp/s/z-login.yaml", request_id: "req-login-at-z-login" },
    ],
  },
);

describe("an id two files hold with nothing to tell which keeps it", () => {
  it("is a note on each file, naming the other, and a mark on each row", () => {
    expect(fileNotes(shared).map((n) => [n.kind, n.title, n.shownPath, n.holderShownPath ?? null, n.requestId])).toEqual([
      ["id_shared", "Id held by two files", "login-bak.yaml", "z-login.yaml", "req-login-at-login-bak"],
      ["id_shared", "Id held by two files", "z-login.yaml", "login-bak.yaml", "req-login-at-z-login"],
      ["other_owner_secret", "Secret of another owner", "z-login.yaml", null, "req-login-at-z-login"],
    ]);
    expect(fileNotes(shared)[0].message).toBe(SHARED_TEXT);
    expect(requestMarks(shared, "req-login-at-z-login").map((n) => n.kind)).toEqual(["id_shared", "other_owner_secret"]);
    expect(notesSummary(fileNotes(shared))).toBe("2 files marked");
  });
});

describe("secret fields not readable here, each with the engine's reason", () => {
  const MISSING_TEXT = "Auth field 'bearer.token' is not in the OS keychain here: it is not sent; Replace it with a value";
  const SHARED_TEXT =
    "Network field 'proxy_url' names a secret of an id that two files hold, 'a.yaml' and 'b.yaml': not read or sent until one of them gets an id of its own";
  const marked = collection("m", "M", [], [request("req-m", "M", null, { file_name: "m.yaml" })], {
    marked_files: [
      { file_path: "/tmp/m/m.yaml", kind: "other_owner_secret", message: SECRET_TEXT, request_id: "req-m", fields: ["auth.basic.password"] },
      { file_path: "/tmp/m/m.yaml", kind: "secret_not_found", message: MISSING_TEXT, request_id: "req-m", fields: ["auth.bearer.token"] },
      { file_path: "/tmp/m/m.yaml", kind: "secret_id_shared", message: SHARED_TEXT, request_id: "req-m", fields: ["network.proxy_url"] },
    ],
  });
  const owner = { kind: "request", collectionId: "m", requestId: "req-m" } as const;

  it("names every field a send would refuse, with the sentence of its mark", () => {
    expect(notReadableReasons([marked], owner)).toEqual({
      "auth.basic.password": SECRET_TEXT,
      "auth.bearer.token": MISSING_TEXT,
      "network.proxy_url": SHARED_TEXT,
    });
    expect(otherOwnerFields([marked], owner)).toEqual(["auth.basic.password", "auth.bearer.token", "network.proxy_url"]);
  });

  it("a tab finds them by group, and each mark is its own note", () => {
    const tab = { id: "req-m", collection_id: "m" };
    expect(tabNotReadableReasons([marked], tab, "auth")).toEqual({ "basic.password": SECRET_TEXT, "bearer.token": MISSING_TEXT });
    expect(tabNotReadableReasons([marked], tab, "network")).toEqual({ proxy_url: SHARED_TEXT });
    expect(fileNotes(marked).map((n) => n.title)).toEqual([
      "Secret of another owner",
      "Secret not in the keychain",
      "Secret of an id two files hold",
    ]);
    // Only another owner's secret keeps a save from giving the file an id of its own.
    expect(copyState(marked, "req-m")).toBe("no_copy");
  });
});

describe("giving a file an id of its own", () => {
  it.each([
    ["a copy with a secret of another owner must replace it first", repo, "req-login-copy-login-old", "replace_secret_first"],
    ["a copy alone is ready", collection("b", "B", [], [], { marked_files: [copyMark] }), "req-login-copy-login-old", "ready"],
    ["the original is no copy", repo, "req-login", "no_copy"],
    ["one of two files holding an id is ready", shared, "req-login-at-login-bak", "ready"],
    ["one naming a secret of another owner must replace it first", shared, "req-login-at-z-login", "replace_secret_first"],
  ] as const)("%s", (_what, c, id, expected) => {
    expect(copyState(c, id)).toBe(expected);
  });
});
