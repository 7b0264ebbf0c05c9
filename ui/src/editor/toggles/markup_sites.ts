// The sites of an XML or HTML body: elements found by walking from tag to tag (no markup
// parser), each from its "<" to the end of its closing tag. Unclosed or misnested markup
// only moves where elements end. HTML lower-cases names and knows void, raw-text and
// implied-end elements; the XML document element and HTML's html, head and body are no
// sites (their children are).

import type { ToggleSite } from "./site";

const VOID = new Set(["area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track", "wbr"]);
const RAW_TEXT = new Set(["script", "style", "textarea", "title"]);
const NOT_SITES = new Set(["html", "head", "body"]);

function impliesEndOf(name: string, open: string): boolean {
  if (name === "p" || name === "option" || name === "li") return open === name;
  if (name === "dt" || name === "dd") return open === "dt" || open === "dd";
  if (name === "td" || name === "th") return open === "td" || open === "th";
  if (name === "tr") return open === "td" || open === "th" || open === "tr";
  return false;
}

const isNameChar = (c: string) => /[A-Za-z0-9\-.:_]/.test(c) || c.charCodeAt(0) >= 0x80;
const startsName = (c: string | undefined) => c !== undefined && (/[A-Za-z:_]/.test(c) || c.charCodeAt(0) >= 0x80);
const isSpace = (c: string) => c === " " || c === "\t" || c === "\n" || c === "\r";

interface OpenElement {
  site?: ToggleSite;
  name: string;
  path: string;
  counts: Map<string, number>;
}

export function findMarkupSites(text: string, html: boolean): ToggleSite[] {
  const n = text.length;
  const sites: ToggleSite[] = [];
  const open: OpenElement[] = [];
  const topCounts = new Map<string, number>();

  const after = (from: number, marker: string) => {
    const at = text.indexOf(marker, from);
    return at < 0 ? n : at + marker.length;
  };
  const readName = (from: number): [string, number] => {
    let i = from;
    while (i < n && isNameChar(text[i])) i++;
    const name = text.slice(from, i);
    return [html ? name.replace(/[A-Z]/g, (c) => c.toLowerCase()) : name, i];
  };
  const trimmedEnd = (s: number) => {
    while (s > 0 && isSpace(text[s - 1])) s--;
    return s;
  };
  const closeTop = (end: number) => {
    const top = open.pop();
    if (top?.site) top.site.to = end;
  };

  const openingTag = (s: number): number => {
    const [name, nameEnd] = readName(s + 1);
    if (html) while (open.length > 0 && impliesEndOf(name, open[open.length - 1].name)) closeTop(trimmedEnd(s));
    let t = n;
    let selfClosing = false;
    let i = nameEnd;
    while (i < n) {
      const c = text[i];
      if (c === '"' || c === "'") {
        const q = text.indexOf(c, i + 1);
        if (q < 0) break;
        i = q + 1;
      } else if (text.startsWith("{{", i)) {
        const close = text.indexOf("}}", i + 2);
        if (close < 0) break;
        i = close + 2;
      } else if (c === ">") {
        t = i + 1;
        selfClosing = text[i - 1] === "/";
        break;
      } else {
        i++;
      }
    }
    const parent = open[open.length - 1];
    const counts = parent ? parent.counts : topCounts;
    const number = (counts.get(name) ?? 0) + 1;
    counts.set(name, number);
    const path = `${parent ? parent.path : ""}/${name}[${number}]`;
    const isSite = html ? !NOT_SITES.has(name) : parent !== undefined;
    const site = isSite ? { path, from: s, to: n } : undefined;
    if (site) sites.push(site);
    if (selfClosing || (html && VOID.has(name))) {
      if (site) site.to = t;
      return t;
    }
    if (html && RAW_TEXT.has(name)) {
      let end = n;
      for (let from = t; from < n; ) {
        const close = text.indexOf("</", from);
        if (close < 0) break;
        if (text.slice(close + 2, close + 2 + name.length).toLowerCase() === name) {
          const gt = text.indexOf(">", close + 2);
          end = gt < 0 ? n : gt + 1;
          break;
        }
        from = close + 2;
      }
      if (site) site.to = end;
      return end;
    }
    open.push({ site, name, path, counts: new Map() });
    return t;
  };

  const closingTag = (s: number): number => {
    const [name, nameEnd] = readName(s + 2);
    const gt = text.indexOf(">", nameEnd);
    const t = gt < 0 ? n : gt + 1;
    if (name === "") return t;
    let k = open.length;
    while (k > 0 && open[k - 1].name !== name) k--;
    if (k === 0) return t;
    const innerEnd = trimmedEnd(s);
    while (open.length > k) closeTop(innerEnd);
    closeTop(t);
    return t;
  };

  let pos = 0;
  while (pos < n) {
    const s = text.indexOf("<", pos);
    if (s < 0) break;
    if (text.startsWith("<!--", s)) pos = after(s + 4, "-->");
    else if (text.startsWith("<![CDATA[", s)) pos = after(s + 9, "]]>");
    else if (text.startsWith("<?", s)) pos = after(s + 2, "?>");
    else if (text.startsWith("<!", s)) {
      const gt = text.indexOf(">", s + 2);
      pos = gt < 0 ? n : gt + 1;
    } else if (text.startsWith("</", s)) pos = closingTag(s);
    else if (startsName(text[s + 1])) pos = openingTag(s);
    else pos = s + 1;
  }
  return sites;
}
