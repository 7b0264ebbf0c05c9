import { describe, expect, it } from "vitest";
import type { LiveEntry } from "../gen/commands";
import { liveEntry } from "./live_entry_fixture";
import { LogFilterIndex } from "./log_filter_index";
import {
  connectedForText,
  entryBody,
  kindColour,
  liveLogFilter,
  livePasses,
  payloadCell,
  type LiveFilter,
} from "./live_texts";

const ALL: LiveFilter = { direction: "", showControl: true, highlightOnly: false, keyword: "" };

describe("connected-for time", () => {
  it.each([
    [3_725_000, "1h 02m"],
    [75_000, "1m 15s"],
    [4_200, "4.2s"],
    [0, "0.0s"],
    [-5, "0.0s"],
  ])("%d ms reads %s", (ms, text) => {
    expect(connectedForText(ms)).toBe(text);
  });
});

describe("live log filter", () => {
  const listened = (e: LiveEntry) => e.kind === "event" && e.name === "news";
  it.each([
    ["control hidden", { ...ALL, showControl: false }, liveEntry({ control: true, kind: "puback" }), false],
    ["control shown", ALL, liveEntry({ control: true, kind: "puback" }), true],
    ["other direction", { ...ALL, direction: "sent" }, liveEntry(), false],
    ["keyword in the name", { ...ALL, keyword: "room" }, liveEntry({ name: "home/Room1" }), true],
    ["keyword in the data", { ...ALL, keyword: "hi" }, liveEntry(), true],
    ["keyword in the hex", { ...ALL, keyword: "de ad" }, liveEntry({ data: "", hex: "de ad be ef" }), true],
    ["keyword nowhere", { ...ALL, keyword: "zz" }, liveEntry(), false],
    ["only listened, listened", { ...ALL, highlightOnly: true }, liveEntry({ kind: "event", name: "news" }), true],
    ["only listened, other", { ...ALL, highlightOnly: true }, liveEntry({ kind: "event", name: "alert" }), false],
  ] as [string, LiveFilter, LiveEntry, boolean][])("%s", (_what, f, entry, shown) => {
    expect(livePasses(entry, f, listened)).toBe(shown);
  });

  it("recounts on every pass while only highlighted entries are shown", () => {
    const log = { entries: [liveEntry({ kind: "event", name: "a" }), liveEntry({ kind: "event", name: "b" })], base: 3, epoch: 0 };
    const names = new Set(["a"]);
    const rule = (e: LiveEntry) => names.has(e.name);
    const index = new LogFilterIndex<LiveEntry>();
    const rowFilter = liveLogFilter({ ...ALL, highlightOnly: true }, rule)!;
    expect(index.update(1, log, rowFilter)).toEqual([3]);
    names.add("b");
    expect(index.update(1, log, rowFilter)).toEqual([3, 4]);
    expect(liveLogFilter(ALL, rule)).toBeNull();
    expect(liveLogFilter({ ...ALL, showControl: false }, rule)?.rescan).toBe(false);
  });
});

describe("live log cells", () => {
  it.each([
    [liveEntry({ direction: "info", kind: "error" }), "yellow"],
    [liveEntry({ kind: "ack_timeout" }), "rose"],
    [liveEntry({ kind: "puback", control: true }), "neutral"],
    [liveEntry({ kind: "ack" }), "teal"],
    [liveEntry({ kind: "event" }), "purple"],
  ])("%j has a %s kind pill", (entry, colour) => {
    expect(kindColour(entry)).toBe(colour);
  });

  it.each([
    [liveEntry({ data: "a\n\t b" }), { text: "a b", muted: false }],
    [liveEntry({ data: "x".repeat(401) }), { text: `${"x".repeat(400)}…`, muted: false }],
    [liveEntry({ data: "", hex: "de ad" }), { text: "de ad", muted: false }],
    [liveEntry({ data: "", note: "Acknowledged after 3 ms" }), { text: "Acknowledged after 3 ms", muted: true }],
  ])("%j shows %j", (entry, cell) => {
    expect(payloadCell(entry)).toEqual(cell);
  });

  it.each([
    ['{"id":12345678901234567890}', true, '{\n  "id": 12345678901234567890\n}'],
    ["{bad", true, "{bad"],
    ["plain", false, "plain"],
    ["", false, "(no payload)"],
  ])("the details of %s (json %s) read %j", (data, isJson, body) => {
    expect(entryBody(liveEntry({ data, is_json: isJson }))).toBe(body);
  });
});
