import { describe, expect, it } from "vitest";
import { matchCommands } from "./palette_commands";

const list = [
  { title: "Theme: Use Light Mode", category: "Appearance" },
  { title: "Theme: Use Dark Mode", category: "Appearance" },
  { title: "Request: New HTTP Request Tab", category: "Workbench" },
];

describe("command palette matching", () => {
  it("keeps list order and matches title or category, ignoring case and outer spaces", () => {
    const cases: [string, string[]][] = [
      ["", list.map((c) => c.title)],
      ["   ", list.map((c) => c.title)],
      ["theme", ["Theme: Use Light Mode", "Theme: Use Dark Mode"]],
      ["  DARK ", ["Theme: Use Dark Mode"]],
      ["workbench", ["Request: New HTTP Request Tab"]],
      ["appearance", ["Theme: Use Light Mode", "Theme: Use Dark Mode"]],
      ["nothing like it", []],
    ];
    for (const [query, titles] of cases) expect(matchCommands(list, query).map((c) => c.title)).toEqual(titles);
  });
});
