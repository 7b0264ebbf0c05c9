// What the three site scanners share: a site is one member of a body that can be
// unticked, with its path (the spelling the engine matches byte for byte) and its range.

export interface ToggleSite {
  path: string;
  /** Offset where the member starts (an object member's key, an element's "<"). */
  from: number;
  /** Offset just after the member's end. */
  to: number;
}

/** A key as one JSON Pointer token: "~" written "~0", then "/" written "~1". */
export function pointerToken(key: string): string {
  return key.replace(/~/g, "~0").replace(/\//g, "~1");
}

const LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/;

/** A quoted key decoded as a JSON string, or the text between the quotes as written. */
export function quotedKeyText(quoted: string): string {
  try {
    const decoded: unknown = JSON.parse(quoted);
    if (typeof decoded === "string" && !LONE_SURROGATE.test(decoded)) return decoded;
  } catch {
    /* not a valid JSON string: the raw text below */
  }
  return quoted.slice(1, quoted.length >= 2 ? -1 : undefined);
}
