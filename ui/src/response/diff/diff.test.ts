import { EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import type { EnvironmentDetail, HistoryEntryRecord, HttpExecutionResult } from "../../gen/commands";
import { addIgnored, parseStoredOptions, removeHeader, removePath, splitChipText, toggleHeader } from "./diff_options";
import { lineMarks, pathChipState, timeDifference, validChunks } from "./diff_texts";
import { engineChunks } from "./engine_chunks";
import { defaultEnvironments, defaultPair, historyOption, tabOption } from "./picker_options";

describe("ignore chips", () => {
  it("commits every comma-separated part once, trimmed, letter case ignored", () => {
    const cases: { start: string[]; typed: string; want: string[] }[] = [
      { start: [], typed: "a, b ,, c", want: ["a", "b", "c"] },
      { start: ["date"], typed: "Date", want: ["date"] },
      { start: ["x-trace"], typed: " , X-TRACE, x-amz-*", want: ["x-trace", "x-amz-*"] },
      { start: [], typed: "   ", want: [] },
    ];
    for (const c of cases) expect(splitChipText(c.typed).reduce(addIgnored, c.start), c.typed).toEqual(c.want);
  });

  it("removes a path as written and a header in every letter case; the table's button toggles", () => {
    expect(removePath(["$.a", "$.A"], "$.a")).toEqual(["$.A"]);
    expect(removeHeader(["Date", "date", "X-Id"], "DATE")).toEqual(["X-Id"]);
    expect(toggleHeader(["Date"], "date")).toEqual([]);
    expect(toggleHeader([], "Date")).toEqual(["Date"]);
  });

  it("marks a path the engine could not parse as an error, one that matched nothing as a hint", () => {
    const body = { ignore_path_errors: ["$.a[: unclosed bracket", "$.ab: other"], unmatched_ignore_paths: ["$.gone"] };
    expect(pathChipState("$.a[", body)).toEqual({ kind: "error", text: "Invalid path — unclosed bracket" });
    expect(pathChipState("$.a", body)).toBeNull();
    expect(pathChipState("$.gone", body)).toEqual({ kind: "hint", text: "Matches nothing in either body" });
  });
});

describe("time differences", () => {
  it("rounds within half a millisecond to ±0 and keeps one decimal below 100 ms", () => {
    const cases: [number | null, number | null, string, string][] = [
      [1000, 1499, "±0 ms", "muted"],
      [1000, 501, "±0 ms", "muted"],
      [10_000, 160_000, "+150 ms", "slower"],
      [20_000, 7_660, "\u221212.3 ms", "faster"],
      [0, 99_940, "+99.9 ms", "slower"],
      [null, 5, "—", "muted"],
    ];
    for (const [a, b, text, tone] of cases) expect(timeDifference(a, b), `${a} → ${b}`).toEqual({ text, tone });
  });
});

describe("stored options", () => {
  it("falls back field by field", () => {
    const cases: [string | null, unknown][] = [
      [null, { sort_keys: true, ignore_paths: [], ignore_headers: [] }],
      ["not json", { sort_keys: true, ignore_paths: [], ignore_headers: [] }],
      ["[1,2]", { sort_keys: true, ignore_paths: [], ignore_headers: [] }],
      ['{"sort_keys":"no","ignore_paths":["$.a",3,null],"ignore_headers":"Date"}', { sort_keys: true, ignore_paths: ["$.a"], ignore_headers: [] }],
      ['{"sort_keys":false,"ignore_paths":[],"ignore_headers":["Date"]}', { sort_keys: false, ignore_paths: [], ignore_headers: ["Date"] }],
    ];
    for (const [text, want] of cases) expect(parseStoredOptions(text), String(text)).toEqual(want);
  });
});

function entry(id: string, method: string, url: string, created_at = "2026-01-02T03:04:05Z", status_code = 200): HistoryEntryRecord {
  return { id, method, url, status_code, created_at } as HistoryEntryRecord;
}

describe("picker defaults", () => {
  const result = { execution_id: "x1", method: "GET", final_url: "http://h/a", status_code: 200, timing: { total_us: 1500 } } as HttpExecutionResult;
  it("pairs the tab's response with the second history entry of the same request", () => {
    const options = [
      tabOption({ name: "Tab" }, result),
      historyOption(entry("h1", "GET", "http://h/other")),
      historyOption(entry("h2", "GET", "http://h/a")),
      historyOption(entry("h3", "GET", "http://h/a")),
    ];
    expect(defaultPair(options, "exec:x1")).toEqual({ a: "exec:x1", b: "hist:h3" });
    expect(defaultPair(options.slice(0, 3), "exec:x1")).toEqual({ a: "exec:x1", b: "hist:h2" });
    expect(defaultPair(options.slice(0, 2), "exec:x1")).toEqual({ a: "exec:x1", b: "hist:h1" });
    expect(defaultPair(options.slice(1), null)).toEqual({ a: "hist:h1", b: "hist:h2" });
    expect(defaultPair(options.slice(0, 1), "exec:x1")).toEqual({ a: "exec:x1", b: null });
    expect(options[0].label).toBe("Tab · 200 · 1.50 ms");
  });

  it("never pairs a tab's response with the history entry its own send recorded", () => {
    const sent = (execution_id: string, started_at: string) => ({ ...result, execution_id, started_at }) as HttpExecutionResult;
    const tab = (id: string, at: string) => tabOption({ name: id }, sent(id, at));
    const hist = (id: string, at: string, url = "http://h/a", status = 200) => historyOption(entry(id, "GET", url, at, status));
    // History runs newest first; each send is recorded a moment after it started.
    const second = hist("h-second", "2026-01-02T03:00:02.100Z");
    const first = hist("h-first", "2026-01-02T03:00:01.100Z");
    const cases: { name: string; options: ReturnType<typeof tabOption>[]; own: string | null; want: { a: string | null; b: string | null } }[] = [
      {
        name: "sent twice: the latest against the one before",
        options: [tab("x2", "2026-01-02T03:00:02.000Z"), second, first],
        own: "exec:x2",
        want: { a: "exec:x2", b: "hist:h-first" },
      },
      {
        name: "sent once: not its own entry but the first other response",
        options: [tab("x1", "2026-01-02T03:00:01.000Z"), first, hist("h-other", "2026-01-02T02:00:00Z", "http://h/other")],
        own: "exec:x1",
        want: { a: "exec:x1", b: "hist:h-other" },
      },
      {
        name: "sent once and nothing else: no B",
        options: [tab("x1", "2026-01-02T03:00:01.000Z"), first],
        own: "exec:x1",
        want: { a: "exec:x1", b: null },
      },
      {
        name: "a tab sent before another tab's send of the same request gets that newer one",
        options: [tab("x1", "2026-01-02T03:00:01.000Z"), tab("x2", "2026-01-02T03:00:02.000Z"), second, first],
        own: "exec:x1",
        want: { a: "exec:x1", b: "hist:h-second" },
      },
      {
        name: "an entry of another status is another response",
        options: [tab("x1", "2026-01-02T03:00:01.000Z"), hist("h-500", "2026-01-02T03:00:01.100Z", "http://h/a", 500)],
        own: "exec:x1",
        want: { a: "exec:x1", b: "hist:h-500" },
      },
      {
        name: "without a tab's response: the latest entry against the one before",
        options: [second, first],
        own: null,
        want: { a: "hist:h-second", b: "hist:h-first" },
      },
    ];
    for (const c of cases) expect(defaultPair(c.options, c.own), c.name).toEqual(c.want);
  });

  it("prefers staging for A and production for B whatever is active", () => {
    const env = (id: string, name: string, is_active = false) => ({ id, name, is_active }) as EnvironmentDetail;
    const cases: [EnvironmentDetail[], { a: string | null; b: string | null }][] = [
      [[env("l", "Local", true), env("p", "Production"), env("s", "Staging EU-West")], { a: "s", b: "p" }],
      [[env("l", "Local"), env("d", "Dev", true)], { a: "d", b: "l" }],
      [[env("p", "PROD"), env("q", "QA")], { a: "p", b: "q" }],
      [[env("only", "Only")], { a: "only", b: null }],
      [[], { a: null, b: null }],
    ];
    for (const [list, want] of cases) expect(defaultEnvironments(list), list.map((e) => e.name).join()).toEqual(want);
  });
});

describe("engine chunks", () => {
  it("drops a quadruple that runs past either text", () => {
    expect(validChunks([0, 1, 0, 1, 2, 9, 2, 3, 3, 2, 3, 3, 1, 2, 1, 6], 5, 5)).toEqual([[0, 1, 0, 1]]);
    expect(validChunks([0, 5, 0, 5, 1], 5, 5)).toEqual([[0, 5, 0, 5]]);
  });

  it("clamps line marks to the document and reads an unknown kind as modified", () => {
    expect(lineMarks([0, 1, 0, 2, 9, 7], 3)).toEqual([
      { line: 0, kind: "removed" },
      { line: 2, kind: "modified" },
    ]);
  });

  it("keeps the engine's offsets after a CR, which is a character of its own", () => {
    const doc = (text: string) => EditorState.create({ doc: text, extensions: EditorState.lineSeparator.of("\n") }).doc;
    const a = doc("{\r\n  \"id\": 1,\r\n  \"name\": \"old\"\r\n}");
    const b = doc("{\r\n  \"id\": 1,\r\n  \"name\": \"new\"\r\n}");
    const from = a.toString().indexOf("old");
    expect(a.toString().length).toBe(33);
    const [chunk] = engineChunks([[from, from + 3, from, from + 3]], a, b);
    expect(chunk.changes.map((c) => a.sliceString(chunk.fromA + c.fromA, chunk.fromA + c.toA))).toEqual(["old"]);
    expect(chunk.changes.map((c) => b.sliceString(chunk.fromB + c.fromB, chunk.fromB + c.toB))).toEqual(["new"]);
    expect(a.lineAt(chunk.fromA).number).toBe(3);
  });
});
