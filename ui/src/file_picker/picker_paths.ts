// Paths on the engine's machine (POSIX), as the served page's file picker builds them: a
// listed name is joined to its folder as one segment, never pasted into a path as text.

/** Whether `name` can stand as one segment of a path: not empty, not "." or "..", and
 *  without "/" or NUL. */
export function isOneSegment(name: string): boolean {
  return name !== "" && name !== "." && name !== ".." && !name.includes("/") && !name.includes("\0");
}

/** The path of `name` inside `folder` (an absolute path); null when `name` is not one segment. */
export function joinPath(folder: string, name: string): string | null {
  if (!isOneSegment(name)) return null;
  return folder.endsWith("/") ? `${folder}${name}` : `${folder}/${name}`;
}

/** An absolute path cut at its last segment: `{ folder: "/a", name: "b.json" }` for
 *  "/a/b.json", the folder "/" for "/b.json"; a text without "/" is a name alone. */
export function splitPath(path: string): { folder: string | null; name: string } {
  const trimmed = path.length > 1 ? path.replace(/\/+$/, "") : path;
  const cut = trimmed.lastIndexOf("/");
  if (cut < 0) return { folder: null, name: trimmed };
  return { folder: cut === 0 ? "/" : trimmed.slice(0, cut), name: trimmed.slice(cut + 1) };
}
