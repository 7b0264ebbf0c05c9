import { describe, expect, it } from "vitest";
import { clampPort, parseOptionalPort, parsePort } from "./port";

describe("ports as typed", () => {
  // What the listening port field takes (parsePort) and what the create page's field,
  // which may stay empty, takes (parseOptionalPort): null there is the engine's choice.
  const cases: [string, number | "refused", number | null | "refused"][] = [
    ["", "refused", null],
    ["  ", "refused", null],
    ["1", 1, 1],
    [" 8080 ", 8080, 8080],
    ["\t443\n", 443, 443],
    ["65535", 65535, 65535],
    ["0", "refused", "refused"],
    ["00080", 80, 80],
    ["65536", "refused", "refused"],
    ["8080.5", "refused", "refused"],
    ["-1", "refused", "refused"],
    ["+80", "refused", "refused"],
    ["1e3", "refused", "refused"],
    ["0x50", "refused", "refused"],
    ["80 81", "refused", "refused"],
    ["abc", "refused", "refused"],
    ["٨٠", "refused", "refused"],
  ];
  it.each(cases)("%j", (text, port, optional) => {
    expect(parsePort(text) ?? "refused").toBe(port);
    const parsed = parseOptionalPort(text);
    expect(parsed.ok ? parsed.port : "refused").toBe(optional);
  });
});

describe("clampPort", () => {
  it.each([
    ["443", 443],
    ["70000", 65535],
    ["-5", 0],
    ["abc", 0],
    ["", 0],
    ["80.9", 80],
    [65536, 65535],
  ] as [string | number, number][])("%j -> %d", (typed, port) => {
    expect(clampPort(typed)).toBe(port);
  });
});
