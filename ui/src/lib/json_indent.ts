// JSON re-indented with two spaces (or compacted) at the level of its tokens: numbers, strings and keys
// keep their exact source text (so 12345678901234567890 stays as written and repeated
// keys all stay), only the white space between tokens changes.

/** Deeper documents are left as they are rather than walked. */
const MAX_DEPTH = 1000;

class Indenter {
  private at = 0;
  private out: string[] = [];
  constructor(
    private readonly text: string,
    private readonly compact = false,
  ) {}

  private lineAt(depth: number): string {
    return this.compact ? "" : "\n" + "  ".repeat(depth);
  }

  run(): string | null {
    this.space();
    if (!this.value(0)) return null;
    this.space();
    return this.at === this.text.length ? this.out.join("") : null;
  }

  private space(): void {
    const t = this.text;
    while (this.at < t.length) {
      const c = t.charCodeAt(this.at);
      if (c !== 0x20 && c !== 0x09 && c !== 0x0a && c !== 0x0d) break;
      this.at += 1;
    }
  }

  private value(depth: number): boolean {
    if (depth > MAX_DEPTH) return false;
    const c = this.text[this.at];
    if (c === "{") return this.container(depth, "{", "}", true);
    if (c === "[") return this.container(depth, "[", "]", false);
    if (c === '"') return this.string();
    for (const word of ["true", "false", "null"]) {
      if (this.text.startsWith(word, this.at)) {
        this.out.push(word);
        this.at += word.length;
        return true;
      }
    }
    return this.number();
  }

  private container(depth: number, open: string, close: string, keyed: boolean): boolean {
    this.at += 1;
    this.space();
    if (this.text[this.at] === close) {
      this.at += 1;
      this.out.push(open + close);
      return true;
    }
    const inner = this.lineAt(depth + 1);
    this.out.push(open);
    for (;;) {
      this.out.push(inner);
      if (keyed) {
        if (this.text[this.at] !== '"' || !this.string()) return false;
        this.space();
        if (this.text[this.at] !== ":") return false;
        this.at += 1;
        this.out.push(this.compact ? ":" : ": ");
        this.space();
      }
      if (!this.value(depth + 1)) return false;
      this.space();
      const next = this.text[this.at];
      this.at += 1;
      if (next === ",") {
        this.out.push(",");
        this.space();
        continue;
      }
      if (next !== close) return false;
      this.out.push(this.lineAt(depth) + close);
      return true;
    }
  }

  private string(): boolean {
    const t = this.text;
    const start = this.at;
    let i = start + 1;
    while (i < t.length) {
      const c = t.charCodeAt(i);
      if (c === 0x22) {
        this.out.push(t.slice(start, i + 1));
        this.at = i + 1;
        return true;
      }
      if (c < 0x20) return false;
      if (c === 0x5c) {
        const e = t[i + 1];
        if (e === "u") {
          if (!/^[0-9a-fA-F]{4}$/.test(t.slice(i + 2, i + 6))) return false;
          i += 6;
          continue;
        }
        if (e === undefined || !'"\\/bfnrt'.includes(e)) return false;
        i += 2;
        continue;
      }
      i += 1;
    }
    return false;
  }

  private number(): boolean {
    const match = /^-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?/.exec(this.text.slice(this.at, this.at + 4096));
    if (!match || match[0].length === 0) return false;
    this.out.push(match[0]);
    this.at += match[0].length;
    return true;
  }
}

/** The text re-indented with two spaces, or null when it is not one JSON value. */
export function indentJson(text: string): string | null {
  return new Indenter(text).run();
}

/** The text without any white space between tokens, or null when it is not one JSON
 *  value; numbers, strings and keys stay exactly as written. */
export function compactJson(text: string): string | null {
  return new Indenter(text, true).run();
}

/** The payload with two-space indent when it is JSON; text that does not parse stays as is. */
export function prettyJson(text: string): string {
  return indentJson(text) ?? text;
}
