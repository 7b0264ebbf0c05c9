// The row block that `read_response_lines` answers with, little-endian throughout:
// a u32 row count, then per row a u32 line number, a u32 fold end (NO_FOLD when no fold
// starts on the line), a flags byte (bit 0: the line was cut to its first 16 KB), a u32
// text length and the UTF-8 text. Rows follow each other without padding.

export const NO_FOLD = 0xffffffff;
const ROW_HEAD_BYTES = 13;

export interface ViewRow {
  /** 0-based line number in the formatted text. */
  line: number;
  /** The last line of the fold that starts here, or null when none starts here. */
  foldEnd: number | null;
  /** Only the first 16 KB of the line were sent. */
  cut: boolean;
  text: string;
}

export type RowBlock = { ok: true; rows: ViewRow[] } | { ok: false; message: string };

const utf8 = new TextDecoder("utf-8");

/** Decodes a block, checking every read against its length: a short or lying block
 *  gives an error value naming where it broke, never garbage rows or a thrown error. */
export function decodeRowBlock(bytes: Uint8Array): RowBlock {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.byteLength < 4) return { ok: false, message: `Row block of ${bytes.byteLength} bytes has no row count` };
  const count = view.getUint32(0, true);
  // Every row needs at least its head, so a count the block cannot hold is refused at once.
  if (count > (bytes.byteLength - 4) / ROW_HEAD_BYTES) {
    return { ok: false, message: `Row block claims ${count} rows but holds ${bytes.byteLength} bytes` };
  }
  const rows: ViewRow[] = [];
  let at = 4;
  for (let i = 0; i < count; i++) {
    if (at + ROW_HEAD_BYTES > bytes.byteLength) {
      return { ok: false, message: `Row block ends inside the head of row ${i} of ${count}` };
    }
    const line = view.getUint32(at, true);
    const foldEnd = view.getUint32(at + 4, true);
    const flags = view.getUint8(at + 8);
    const length = view.getUint32(at + 9, true);
    at += ROW_HEAD_BYTES;
    if (length > bytes.byteLength - at) {
      return { ok: false, message: `Row ${i} of the row block claims ${length} text bytes but ${bytes.byteLength - at} remain` };
    }
    rows.push({
      line,
      foldEnd: foldEnd === NO_FOLD ? null : foldEnd,
      cut: (flags & 1) !== 0,
      text: utf8.decode(bytes.subarray(at, at + length)),
    });
    at += length;
  }
  if (at !== bytes.byteLength) {
    return { ok: false, message: `Row block has ${bytes.byteLength - at} bytes after its ${count} rows` };
  }
  return { ok: true, rows };
}
