// The sites of a YAML body: keys of block mappings and items of block sequences, read line
// by line by indentation (no YAML parser), each running to the end of its last line.

import { pointerToken, quotedKeyText, type ToggleSite } from "./site";

interface Line {
  start: number;
  /** Where the content ends: before the line feed and a carriage return right before it. */
  end: number;
  indent: number;
  blank: boolean;
}

function splitLines(text: string): Line[] {
  const lines: Line[] = [];
  let start = 0;
  while (start < text.length) {
    const lf = text.indexOf("\n", start);
    let end = lf < 0 ? text.length : lf;
    if (end > start && text[end - 1] === "\r") end--;
    let indent = 0;
    while (start + indent < end && (text[start + indent] === " " || text[start + indent] === "\t")) indent++;
    const content = start + indent;
    lines.push({ start, end, indent, blank: content === end || text[content] === "#" });
    start = lf < 0 ? text.length : lf + 1;
  }
  return lines;
}

const isBlankChar = (c: string | undefined) => c === " " || c === "\t";
const isWhiteOnly = (s: string) => /^[ \t\r\n]*$/.test(s);

function isItem(s: string): boolean {
  return s === "-" || s.startsWith("- ") || s.startsWith("-\t");
}

export function cutYamlComment(value: string): string {
  if (value.trimStart().startsWith("#")) return "";
  const space = value.indexOf(" #");
  if (space >= 0) return value.slice(0, space);
  const tab = value.indexOf("\t#");
  if (tab >= 0) return value.slice(0, tab + 1);
  return value;
}

export function isAnchorOrTagOnly(value: string): boolean {
  const v = value.trim();
  return v.length > 0 && (v[0] === "&" || v[0] === "!") && !/\s/.test(v);
}

export interface YamlKey {
  key: string;
  colon: number;
  opensBlock: boolean;
}

export function readYamlKey(s: string): YamlKey | undefined {
  if (s.length === 0 || "!#%&*>?@[`|".includes(s[0])) return undefined;
  if (s[0] === "{" && !s.startsWith("{{")) return undefined;
  let key: string;
  let colon: number;
  if (s[0] === '"' || s[0] === "'") {
    let i = 1;
    if (s[0] === '"') {
      while (i < s.length && s[i] !== '"') i += s[i] === "\\" ? 2 : 1;
      if (i >= s.length) return undefined;
      key = quotedKeyText(s.slice(0, i + 1));
    } else {
      key = "";
      for (;;) {
        if (i >= s.length) return undefined;
        if (s[i] === "'") {
          if (s[i + 1] === "'") {
            key += "'";
            i += 2;
            continue;
          }
          break;
        }
        key += s[i++];
      }
    }
    let j = i + 1;
    while (j < s.length && isBlankChar(s[j])) j++;
    if (s[j] !== ":" || !(j + 1 === s.length || isBlankChar(s[j + 1]))) return undefined;
    colon = j;
  } else {
    let i = 0;
    colon = -1;
    while (i < s.length) {
      if (s.startsWith("{{", i)) {
        const close = s.indexOf("}}", i + 2);
        if (close < 0) return undefined;
        i = close + 2;
        if (i >= s.length) return undefined;
        continue;
      }
      if (s[i] === "#" && i > 0 && isBlankChar(s[i - 1])) return undefined;
      if (s[i] === ":" && (i + 1 === s.length || isBlankChar(s[i + 1]))) {
        colon = i;
        break;
      }
      i++;
    }
    if (colon < 0) return undefined;
    key = s.slice(0, colon).replace(/[ \t]+$/, "");
    if (key === "") return undefined;
  }
  const value = cutYamlComment(s.slice(colon + 1));
  return { key, colon, opensBlock: isWhiteOnly(value) || isAnchorOrTagOnly(value) };
}

interface Block {
  path: string;
  indent: number;
  sequence: boolean;
  nextIndex: number;
}

interface Opener {
  path: string;
  indent: number;
  isKey: boolean;
}

interface Entry {
  site: ToggleSite;
  line: number;
  indent: number;
  opensBlock: boolean;
}

export function findYamlSites(text: string): ToggleSite[] {
  const lines = splitLines(text);
  const entries: Entry[] = [];
  let open: Block[] = [];
  let pending: Opener | undefined;
  let skip: number | undefined;

  const skipUnread = (column: number) => {
    skip = column > 0 ? column - 1 : undefined;
  };

  const process = (content: string, at: number, column: number, line: number) => {
    let s = content;
    let a = at;
    let c = column;
    for (;;) {
      const item = isItem(s);
      const key = item ? undefined : readYamlKey(s);
      if (!item && !key) {
        pending = undefined;
        skipUnread(c);
        return;
      }
      if (pending) {
        const opener = pending;
        pending = undefined;
        if (c > opener.indent || (item && c === opener.indent && opener.isKey)) {
          open.push({ path: opener.path, indent: c, sequence: item, nextIndex: 0 });
        }
      }
      let block: Block | undefined;
      while (open.length > 0) {
        const top = open[open.length - 1];
        if (top.indent > c) {
          open.pop();
          continue;
        }
        if (top.indent < c) {
          skipUnread(c);
          return;
        }
        if (top.sequence === item) {
          block = top;
          break;
        }
        open.pop();
      }
      if (!block) {
        block = { path: "", indent: c, sequence: item, nextIndex: 0 };
        open.push(block);
      }
      if (key) {
        const path = `${block.path}/${pointerToken(key.key)}`;
        entries.push({ site: { path, from: a, to: a }, line, indent: c, opensBlock: key.opensBlock });
        if (key.opensBlock) pending = { path, indent: c, isKey: true };
        else skip = c;
        return;
      }
      const path = `${block.path}/${block.nextIndex++}`;
      entries.push({ site: { path, from: a, to: a }, line, indent: c, opensBlock: false });
      let n = 1;
      while (n < s.length && isBlankChar(s[n])) n++;
      const rest = s.slice(n);
      const value = cutYamlComment(rest);
      if (isWhiteOnly(value) || isAnchorOrTagOnly(value)) {
        pending = { path, indent: c, isKey: false };
        return;
      }
      if (isItem(rest) || readYamlKey(rest)) {
        pending = { path, indent: c, isKey: false };
        s = rest;
        a += n;
        c += n;
        continue;
      }
      skip = c;
      return;
    }
  };

  lines.forEach((line, index) => {
    if (line.blank) return;
    if (skip !== undefined && line.indent > skip) return;
    skip = undefined;
    const content = text.slice(line.start + line.indent, line.end);
    if (line.indent === 0 && ((content.length >= 3 && (content.startsWith("---") || content.startsWith("..."))) || content.startsWith("%"))) {
      open = [];
      pending = undefined;
      return;
    }
    process(content, line.start + line.indent, line.indent, index);
  });

  for (const entry of entries) {
    let last = entry.line;
    for (let l = entry.line + 1; l < lines.length; l++) {
      const line = lines[l];
      if (line.blank) continue;
      const item = isItem(text.slice(line.start + line.indent, line.end));
      if (line.indent > entry.indent || (entry.opensBlock && line.indent === entry.indent && item)) {
        last = l;
        continue;
      }
      break;
    }
    entry.site.to = lines[last].end;
  }
  return entries.map((e) => e.site).sort((a, b) => a.from - b.from);
}
