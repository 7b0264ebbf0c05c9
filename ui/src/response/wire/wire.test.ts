import { describe, expect, it } from "vitest";
import { hexRow, hexRowCount, textLines } from "./hex_rows";

describe("hex rows", () => {
  it("17 bytes give two rows, the second with one byte and fifteen blanks", () => {
    const bytes = Uint8Array.from({ length: 17 }, (_, i) => 0x41 + i);
    expect(hexRowCount(17)).toBe(2);
    expect(hexRow(bytes, 0)).toEqual({
      offset: "00000000",
      hex: "41 42 43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50",
      ascii: "ABCDEFGHIJKLMNOP",
    });
    const second = hexRow(bytes, 1);
    expect(second.offset).toBe("00000010");
    expect(second.hex).toBe(`51 ${Array(7).fill("  ").join(" ")}  ${Array(8).fill("  ").join(" ")}`);
    expect(second.hex.length).toBe(hexRow(bytes, 0).hex.length);
    expect(second.ascii).toBe("Q");
  });

  it.each([
    [0x7f, "."],
    [0x1f, "."],
    [0x20, " "],
    [0x7e, "~"],
    [0x00, "."],
    [0xff, "."],
  ])("byte %i prints as %j", (b, text) => expect(hexRow(Uint8Array.of(b), 0).ascii).toBe(text));

  it.each([[0, 0], [16, 1], [32, 2], [300 * 1024, 19200]])("%i bytes give %i rows", (n, rows) => expect(hexRowCount(n)).toBe(rows));

  it("splits text at line feeds and drops one trailing carriage return", () => {
    expect(textLines("GET / HTTP/1.1\r\nHost: a\r\n\r\nbody\r\r\n")).toEqual(["GET / HTTP/1.1", "Host: a", "", "body\r", ""]);
  });
});
