// The sites of a JSON body while the user types: every object member and array element,
// read by a tolerant scanner that accepts templates, bare words and trailing commas and
// recovers from unfinished text instead of giving up.

import { pointerToken, quotedKeyText, type ToggleSite } from "./site";

class ScanError extends Error {}
/** The end of the text reached while recovering: the scan stops, keeping its sites. */
class Abandon extends Error {}

const SCALAR_STOP = new Set([" ", "\n", "\r", "\t", '"', ",", "}", "]", ":", "{", "["]);

function isSpace(c: string): boolean {
  return c === " " || c === "\n" || c === "\r" || c === "\t";
}

export function findJsonSites(text: string): ToggleSite[] {
  const n = text.length;
  const sites: ToggleSite[] = [];
  let pos = 0;

  const skipSpace = () => {
    while (pos < n && isSpace(text[pos])) pos++;
  };

  const readString = () => {
    let i = pos + 1;
    while (i < n) {
      const c = text[i];
      if (c === '"') {
        pos = i + 1;
        return;
      }
      i += c === "\\" ? 2 : 1;
    }
    pos = n;
    throw new ScanError();
  };

  const templateEnd = (at: number): number => {
    const close = text.indexOf("}}", at + 2);
    if (close < 0) throw new ScanError();
    return close + 2;
  };

  const readScalar = () => {
    const start = pos;
    while (pos < n) {
      if (text.startsWith("{{", pos)) {
        pos = templateEnd(pos);
        continue;
      }
      if (SCALAR_STOP.has(text[pos])) break;
      pos++;
    }
    if (pos === start) throw new ScanError();
  };

  const readValue = (path: string) => {
    if (text.startsWith("{{", pos)) readScalar();
    else if (text[pos] === "{") readContainer(path, true);
    else if (text[pos] === "[") readContainer(path, false);
    else if (text[pos] === '"') readString();
    else readScalar();
  };

  /** Skips forward after an error; true when a "," starts the next member. */
  const recover = (close: string): boolean => {
    let depth = 0;
    while (pos < n) {
      const c = text[pos];
      if (c === '"') {
        try {
          readString();
        } catch {
          throw new Abandon();
        }
        continue;
      }
      if (text.startsWith("{{", pos)) {
        const end = text.indexOf("}}", pos + 2);
        pos = end < 0 ? pos + 2 : end + 2;
        continue;
      }
      if (c === "{" || c === "[") depth++;
      else if (c === "}" || c === "]") {
        if (depth === 0) {
          pos++;
          return false;
        }
        depth--;
      } else if (c === "," && depth === 0) {
        pos++;
        return true;
      }
      pos++;
    }
    void close;
    throw new Abandon();
  };

  const readContainer = (path: string, object: boolean) => {
    const close = object ? "}" : "]";
    pos++;
    skipSpace();
    if (text[pos] === close) {
      pos++;
      return;
    }
    for (let index = 0; ; index++) {
      skipSpace();
      const memberStart = pos;
      let site: ToggleSite | undefined;
      try {
        let memberPath: string;
        if (object) {
          let key: string;
          if (text[pos] === '"') {
            readString();
            key = quotedKeyText(text.slice(memberStart, pos));
          } else if (text.startsWith("{{", pos)) {
            pos = templateEnd(pos);
            key = text.slice(memberStart, pos);
          } else {
            throw new ScanError();
          }
          skipSpace();
          if (text[pos] !== ":") throw new ScanError();
          pos++;
          memberPath = `${path}/${pointerToken(key)}`;
        } else {
          memberPath = `${path}/${index}`;
        }
        site = { path: memberPath, from: memberStart, to: -1 };
        sites.push(site);
        skipSpace();
        readValue(memberPath);
        site.to = pos;
        skipSpace();
        if (pos >= n) throw new ScanError();
        if (text[pos] === ",") {
          pos++;
          skipSpace();
          if (text[pos] === close) {
            pos++;
            return;
          }
          continue;
        }
        if (text[pos] === close) {
          pos++;
          return;
        }
        throw new ScanError();
      } catch (error) {
        if (!(error instanceof ScanError)) throw error;
        if (site && site.to < 0) site.to = Math.min(Math.max(pos, site.from), n);
        if (pos === memberStart && pos < n && text[pos] !== "," && text[pos] !== close) pos++;
        if (!recover(close)) return;
      }
    }
  };

  skipSpace();
  if (pos < n) {
    try {
      readValue("");
    } catch (error) {
      // An error outside every container, or the end reached while recovering, or a
      // nesting too deep for the call stack: the sites found so far stand.
      if (!(error instanceof ScanError || error instanceof Abandon || error instanceof RangeError)) throw error;
    }
  }
  for (const site of sites) if (site.to < 0) site.to = n;
  return sites.sort((a, b) => a.from - b.from);
}
