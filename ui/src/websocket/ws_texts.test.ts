import { describe, expect, it } from "vitest";
import type { WsFrame } from "../gen/commands";
import type { SessionNote, WsLogEntry } from "./ws_session_store";
import {
  addSubprotocols,
  clampAutoPing,
  clampMaxMessage,
  connectedFor,
  defaultTemplateName,
  entryPasses,
  entrySummary,
  footerTotals,
  frameBody,
  hexToBase64,
  reusedDraft,
  saveTemplate,
  shownAutoPing,
  shownMaxMessage,
  wsLogFilter,
  type LogFilter,
} from "./ws_texts";

function frame(fields: Partial<WsFrame>): WsFrame {
  return {
    seq: 1, direction: "received", kind: "text", at_ms: 0, elapsed_ms: 0, delta_ms: 0, size: 0, data: "", data_truncated: false,
    is_json: false, hex: "", hex_truncated: false, close_code: null, note: null, rtt_us: null, ...fields,
  };
}
const note: SessionNote = { sys: true, tone: "info", text: "Reconnect is off. Click Connect.", at_ms: 0 };
const ALL: LogFilter = { direction: "", hideControl: false, keyword: "" };

describe("setting clamps", () => {
  it.each([
    ["5000", 3600, ""],
    ["30", 30, "30"],
    ["12.9", 12, "12"],
    ["-3", 0, ""],
    ["abc", 0, ""],
    ["", 0, ""],
  ])("auto ping %j stores %s and shows %j", (typed, stored, shown) => {
    expect(clampAutoPing(typed)).toBe(stored);
    if (stored !== 3600) expect(shownAutoPing(stored)).toBe(shown);
  });

  it.each([
    ["64", 0, "64"],
    ["2000", 1024, "1024"],
    ["16", 16, "16"],
    ["0", 0, "64"],
    ["x", 0, "64"],
  ])("max message size %j stores %s and shows %s", (typed, stored, shown) => {
    expect(clampMaxMessage(typed)).toBe(stored);
    expect(shownMaxMessage(stored)).toBe(shown);
  });
});

describe("templates", () => {
  it("replaces a template saved again under the same name, keeping its id", () => {
    const once = saveTemplate([], "ping", "text", "a");
    const twice = saveTemplate(once, " ping ", "json", "{}");
    expect(twice).toEqual([{ id: once[0].id, name: "ping", format: "json", payload: "{}" }]);
  });

  it.each([
    ["x".repeat(50), 0, "x".repeat(32)],
    ['  {"a":\n\t1}  ', 0, '{"a": 1}'],
    ["   ", 2, "Message 3"],
  ])("names a draft %j after its text", (draft, count, name) => {
    expect(defaultTemplateName(draft, count)).toBe(name);
    expect(saveTemplate(Array.from({ length: count }, (_, i) => ({ id: `w${i}`, name: `n${i}`, format: "text" as const, payload: "" })), "", "text", draft).at(-1)!.name).toBe(name);
  });
});

describe("subprotocols", () => {
  it("splits on commas and white space, skipping names already listed", () => {
    expect(addSubprotocols(["mqtt"], "chat,  mqtt  graphql-ws")).toEqual(["mqtt", "chat", "graphql-ws"]);
    expect(addSubprotocols([], " , ")).toEqual([]);
  });
});

describe("log filter", () => {
  const entries: WsLogEntry[] = [
    note,
    frame({ direction: "sent", kind: "text", data: "Hello" }),
    frame({ kind: "binary", hex: "de ad be ef" }),
    frame({ kind: "pong", hex: "" }),
    frame({ kind: "close", close_code: 1000 }),
  ];
  const shown = (f: Partial<LogFilter>) => entries.filter((e) => entryPasses(e, { ...ALL, ...f })).length;

  it.each([
    [{ direction: "sent" as const }, 1],
    [{ direction: "received" as const }, 3],
    [{ hideControl: true }, 3],
    [{ keyword: "de ad" }, 1],
    [{ keyword: "pong" }, 1],
    [{ keyword: "click" }, 1],
    [{ keyword: "hello" }, 1],
  ])("%j shows %s entries", (f, n) => {
    expect(shown(f)).toBe(n);
  });

  it("is no filter while nothing is hidden, and names each filter apart", () => {
    expect(wsLogFilter(ALL)).toBeNull();
    const keys = [{ direction: "sent" as const }, { hideControl: true }, { keyword: "a" }].map((f) => wsLogFilter({ ...ALL, ...f })!.key);
    expect(new Set(keys).size).toBe(3);
    expect(entries.filter(wsLogFilter({ ...ALL, hideControl: true })!.passes).length).toBe(3);
  });
});

describe("row and detail texts", () => {
  it.each([
    [frame({ kind: "close", close_code: null }), "close · 1005 No Status"],
    [frame({ kind: "close", close_code: 1001, data: "bye" }), "close · 1001 Going Away · bye"],
    [frame({ kind: "pong", rtt_us: 1500 }), "pong · 1.5 ms"],
    [frame({ kind: "text", data: "  a \n b " }), " a b "],
    [frame({ kind: "text", data: "" }), "(empty)"],
    [frame({ kind: "binary", hex: "" }), "(empty binary)"],
    [frame({ kind: "text", data: "y".repeat(700) }), `${"y".repeat(600)}…`],
  ])("%j reads %j", (f, text) => {
    expect(entrySummary(f)).toBe(text);
  });

  it("shows and reuses a JSON frame's numbers exactly", () => {
    const f = frame({ data: '{"id":12345678901234567890}', is_json: true });
    expect(frameBody(f)).toBe('{\n  "id": 12345678901234567890\n}');
    expect(reusedDraft(f)).toEqual({ format: "json", draft: '{\n  "id": 12345678901234567890\n}' });
    expect(reusedDraft(frame({ kind: "binary", hex: "de ad" }))).toEqual({ format: "hex", draft: "de ad" });
    expect(reusedDraft(frame({ data: "{nope", is_json: true }))).toEqual({ format: "json", draft: "{nope" });
  });

  it("formats totals, base64 and the connected-for time", () => {
    expect(footerTotals({ sent_frames: 1, received_frames: 0, sent_bytes: 5, received_bytes: 0, connected_ms: 0 })).toBe(
      "1 message · 1 sent · 0 received · 5 B",
    );
    expect(footerTotals({ sent_frames: 1200, received_frames: 3, sent_bytes: 2048, received_bytes: 0, connected_ms: 0 })).toBe(
      "1,203 messages · 1,200 sent · 3 received · 2.00 KB",
    );
    expect(hexToBase64("68 65 6c 6c 6f")).toBe("aGVsbG8=");
    expect(connectedFor(90_061_000)).toBe("25:01:01");
    expect(frameBody(frame({ kind: "close" }))).toBe("(no reason)");
    expect(frameBody(frame({ kind: "ping" }))).toBe("(empty payload)");
  });
});
