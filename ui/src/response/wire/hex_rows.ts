// Hex dump rows of captured bytes: 16 bytes a row, computed only for the rows drawn.

export const HEX_ROW_BYTES = 16;

export function hexRowCount(byteLength: number): number {
  return Math.ceil(byteLength / HEX_ROW_BYTES);
}

export interface HexRow {
  /** Eight lower-case hex digits. */
  offset: string;
  /** Two-digit hex bytes separated by single spaces, two spaces after the eighth byte;
   *  missing bytes of a short last row are blanks of two spaces. */
  hex: string;
  /** Bytes 32..126 as characters, any other byte as ".". */
  ascii: string;
}

export function hexRow(bytes: Uint8Array, row: number): HexRow {
  const from = row * HEX_ROW_BYTES;
  const cells: string[] = [];
  let ascii = "";
  for (let i = 0; i < HEX_ROW_BYTES; i++) {
    const at = from + i;
    if (at < bytes.length) {
      const b = bytes[at];
      cells.push(b.toString(16).padStart(2, "0"));
      ascii += b >= 32 && b <= 126 ? String.fromCharCode(b) : ".";
    } else {
      cells.push("  ");
    }
  }
  const hex = `${cells.slice(0, 8).join(" ")}  ${cells.slice(8).join(" ")}`;
  return { offset: from.toString(16).padStart(8, "0"), hex, ascii };
}

/** Lines of the text view: split at line feeds, a trailing carriage return removed. */
export function textLines(text: string): string[] {
  return text.split("\n").map((line) => (line.endsWith("\r") ? line.slice(0, -1) : line));
}
