import { describe, expect, it } from "vitest";
import { layoutTrail, type TrailPart } from "./location_trail";

// Every character 8 px, a name at most 20 characters; "/" and its gaps 16 px, "…" 12 px,
// the icon 20 px.
const metrics = { nameWidth: (name: string) => Math.min(name.length, 20) * 8, separatorWidth: 16, foldWidth: 12, leadWidth: 20 };
const shown = (parts: TrailPart[]) => parts.map((p) => (p.kind === "name" ? p.text : `…(${p.hidden.join(",")})`));

describe("the location trail in its room", () => {
  it.each([
    ["whole while it fits", ["AuthC", "F1", "Inner"], 200, ["AuthC", "F1", "Inner"], false],
    ["the outermost middle folder folds first", ["Payments", "Customers", "Cards", "Inner"], 245, ["Payments", "…(Customers)", "Cards", "Inner"], false],
    ["then the next", ["Payments", "Customers", "Cards", "Inner"], 190, ["Payments", "…(Customers,Cards)", "Inner"], false],
    ["names are cut only once every middle folder is folded", ["Payments", "Customers", "Cards", "Inner"], 100, ["Payments", "…(Customers,Cards)", "Inner"], true],
    ["a collection and one folder never fold", ["Payments", "Customers"], 60, ["Payments", "Customers"], true],
  ])("%s", (_case, names, room, expected, cut) => {
    const layout = layoutTrail(names, room, metrics);
    expect([shown(layout.parts), layout.cut]).toEqual([expected, cut]);
  });
});
