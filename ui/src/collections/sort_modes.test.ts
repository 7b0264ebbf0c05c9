import { describe, expect, it } from "vitest";
import { parseSortModes } from "./sort_modes";

describe("stored sort modes", () => {
  it.each([
    [null, {}],
    ["not json", {}],
    ["[1,2]", {}],
    ['"text"', {}],
    ['{"c1":"method","c2":"name-desc"}', { c1: "method", c2: "name-desc" }],
    ['{"c1":"sideways","c2":3,"c3":"name-asc"}', { c3: "name-asc" }],
  ])("%s reads as %j", (text, expected) => {
    expect(parseSortModes(text)).toEqual(expected);
  });
});
