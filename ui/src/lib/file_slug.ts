// The name part of a default export file name.

/** The name trimmed and lower-cased, every run of characters other than a-z and 0-9 as one
 *  "-", without a leading or trailing "-", cut to `limit` characters when one is given;
 *  `fallback` when nothing is left. */
export function fileSlug(name: string, fallback: string, limit?: number): string {
  const slug = name
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
  return (limit === undefined ? slug : slug.slice(0, limit)) || fallback;
}
