import { describe, expect, it } from "vitest";
import {
  callStatus,
  catalogSummary,
  codeTone,
  connectPhases,
  deadlineText,
  endNotice,
  exampleReplaces,
  formatDeadline,
  gapText,
  grpcEntryPasses,
  grpcLogFilter,
  MAX_DEADLINE_MS,
  methodOption,
  parseDeadline,
  preciseTime,
  protocolText,
  responseEmptyText,
  rowSummary,
  rowTooltip,
  shortDuration,
  streamEmptyText,
  streamFooter,
  type CallState,
  type StreamEntry,
} from "./grpc_texts";

describe("deadline field", () => {
  it("parses typed deadlines to milliseconds, or refuses them", () => {
    const cases: [string, number | null][] = [
      ["", 0],
      ["  none ", 0],
      ["0", 0],
      ["2m", 120_000],
      ["250ms", 250],
      ["30", 30_000],
      ["90 s", 90_000],
      ["1.5 m", 90_000],
      ["1.5 M", 90_000],
      ["10 secs", 10_000],
      ["3 minutes", 180_000],
      ["0.0004 s", 0],
      ["0.0006 s", 1],
      ["abc", null],
      ["5 h", null],
      ["-5", null],
      ["1e3", null],
      ["5 m s", null],
      [".5", null],
      // The engine takes at most 4,294,967,295 ms: more does not parse.
      ["99999999 m", null],
      ["4294967295 ms", MAX_DEADLINE_MS],
      ["4294967296 ms", null],
      ["4294967.296", null],
      ["4294967.295", MAX_DEADLINE_MS],
    ];
    for (const [typed, ms] of cases) expect(parseDeadline(typed), typed).toBe(ms);
  });

  it("shows stored deadlines in the largest whole unit", () => {
    const cases: [number, string][] = [
      [0, ""],
      [120_000, "2 m"],
      [250, "250 ms"],
      [30_000, "30 s"],
      [90_000, "90 s"],
      [60_000, "1 m"],
      [1_500, "1500 ms"],
      [MAX_DEADLINE_MS, "4294967295 ms"],
    ];
    for (const [ms, shown] of cases) expect(formatDeadline(ms), String(ms)).toBe(shown);
  });

  it("reads back what it shows", () => {
    for (const ms of [1, 250, 1000, 59_000, 60_000, 90_000, 3_600_000, MAX_DEADLINE_MS]) {
      expect(parseDeadline(formatDeadline(ms))).toBe(ms);
    }
  });
});

describe("status tones and labels", () => {
  it("gives each code its tone", () => {
    const amber = [1, 3, 5, 6, 7, 9, 11, 16];
    for (let code = 0; code <= 17; code++) {
      expect(codeTone(code), String(code)).toBe(code === 0 ? "green" : amber.includes(code) ? "amber" : "red");
    }
    expect(codeTone(-1)).toBe("red");
  });

  it("labels the call from connecting to its end", () => {
    const base: CallState = { status: "open", clientStreams: false, halfClosed: true, streamingOutput: false, failure: null, result: null };
    const cases: [CallState | null, ReturnType<typeof callStatus>][] = [
      [null, null],
      [{ ...base, status: "connecting" }, { tone: "amber", label: "Connecting…", active: true }],
      [{ ...base, clientStreams: true, halfClosed: false, streamingOutput: true }, { tone: "green", label: "Stream open", active: true }],
      [{ ...base, clientStreams: true, halfClosed: true, streamingOutput: true }, { tone: "green", label: "Streaming…", active: true }],
      [{ ...base, streamingOutput: true }, { tone: "green", label: "Streaming…", active: true }],
      [base, { tone: "green", label: "Waiting…", active: true }],
      [{ ...base, status: "closed", failure: { kind: "Cancelled", message: "x" } }, { tone: "red", label: "Cancelled", active: false }],
      [{ ...base, status: "closed", failure: { kind: "NetworkError", message: "x" } }, { tone: "red", label: "Failed", active: false }],
      [{ ...base, status: "closed", result: { code: 0, name: "OK" } }, { tone: "green", label: "OK (0)", active: false }],
      [{ ...base, status: "closed", result: { code: 5, name: "NOT_FOUND" } }, { tone: "amber", label: "NOT_FOUND (5)", active: false }],
      [{ ...base, status: "closed", result: { code: 14, name: "UNAVAILABLE" } }, { tone: "red", label: "UNAVAILABLE (14)", active: false }],
      [{ ...base, status: "closed" }, { tone: "idle", label: "Ended", active: false }],
    ];
    for (const [call, expected] of cases) expect(callStatus(call)).toEqual(expected);
  });
});

describe("end notice", () => {
  it("says how the call ended, naming a local end once", () => {
    const r = (code: number, message: string, local = false) => ({ code, message, local });
    const cases: [Parameters<typeof endNotice>, ReturnType<typeof endNotice>][] = [
      [[null, null], null],
      [[{ message: "connection refused" }, null], { text: "connection refused", tone: "red" }],
      [[null, r(0, "fine")], null],
      [[null, r(5, "")], null],
      [[null, r(5, "Failing on purpose with NOT_FOUND")], { text: "Failing on purpose with NOT_FOUND", tone: "amber" }],
      [[null, r(1, "Cancelled by you", true)], { text: "Cancelled by you (ended by Corvanite)", tone: "amber" }],
      [[null, r(1, "", true)], { text: "Ended by Corvanite", tone: "amber" }],
      // The local deadline's message already says it: not a second time.
      [[null, r(4, "Deadline of 1 s exceeded (ended by Corvanite)", true)], { text: "Deadline of 1 s exceeded (ended by Corvanite)", tone: "red" }],
      [[null, r(14, "upstream gone")], { text: "upstream gone", tone: "red" }],
    ];
    for (const [args, expected] of cases) expect(endNotice(...args)).toEqual(expected);
  });
});

describe("time and size texts", () => {
  it("formats gaps, short durations and precise times", () => {
    expect(gapText(0)).toBe("+0 ms");
    expect(gapText(12.4)).toBe("+12 ms");
    expect(gapText(9_999.4)).toBe("+9999 ms");
    expect(gapText(10_000)).toBe("+10.0 s");
    expect(gapText(12_345)).toBe("+12.3 s");
    expect(shortDuration(0.256)).toBe("0.26 ms");
    expect(shortDuration(12.34)).toBe("12.3 ms");
    expect(shortDuration(1_234)).toBe("1.23 s");
    const at = new Date(2026, 0, 2, 9, 5, 7, 42).getTime();
    expect(preciseTime(at)).toBe("09:05:07.042");
  });

  it("summarises rows and their tooltips", () => {
    const entry = (fields: Partial<StreamEntry> = {}): StreamEntry => ({
      seq: 3, direction: "received", kind: "message", at_ms: new Date(2026, 0, 2, 9, 5, 7, 42).getTime(), delta_ms: 12,
      size: 2048, json: '{\n  "reply": "hello"\n}', decode_error: null, hex: "", note: null, ...fields,
    });
    expect(rowSummary(entry())).toBe('{ "reply": "hello" }');
    expect(rowSummary(entry({ kind: "end_of_stream", direction: "sent" }))).toBe("End of stream (client finished sending)");
    expect(rowSummary(entry({ decode_error: "bad wire type", hex: "0a ff" }))).toBe("bad wire type · 0a ff");
    expect(rowSummary(entry({ json: "x".repeat(401) }))).toBe(`${"x".repeat(400)}…`);
    const bytes = (n: number) => `${n} B`;
    expect(rowTooltip(entry(), bytes)).toBe("Received at 09:05:07.042 · 2048 B");
    expect(rowTooltip(entry({ direction: "sent", kind: "end_of_stream", note: "by you" }), bytes)).toBe("Sent at 09:05:07.042 · by you");
  });

  it("reads the Stream footer from the call state", () => {
    const stats = { sent_messages: 1, received_messages: 10_000 };
    expect(streamFooter("connecting", false, true, stats)).toBe("Connecting…");
    expect(streamFooter("open", true, false, stats)).toBe("Stream open · half-closed by client: no");
    expect(streamFooter("open", true, true, stats)).toBe("Stream open · half-closed by client: yes");
    expect(streamFooter("open", false, true, stats)).toBe("Stream open");
    expect(streamFooter("closed", false, true, stats)).toBe("Stream closed · 1 sent · 10,000 received");
    expect(streamFooter("closed", false, true, null)).toBe("Stream closed · 0 sent · 0 received");
  });

  it("describes the connection", () => {
    expect(protocolText(null)).toBe("HTTP/2 (h2c)");
    expect(protocolText({ protocol_version: "TLSv1.3", alpn: "h2" })).toBe("HTTP/2 over TLSv1.3 (ALPN h2)");
    expect(protocolText({ protocol_version: "TLSv1.2", alpn: null })).toBe("HTTP/2 over TLSv1.2 (ALPN none)");
    const timing = { dns_lookup_us: 1, tcp_connect_us: 2, proxy_tunnel_us: 0, tls_handshake_us: 3, h2_handshake_us: 4 };
    const us = (n: number) => `${n}us`;
    expect(connectPhases(timing, false, us)).toBe("DNS 1us · TCP 2us · HTTP/2 4us");
    expect(connectPhases({ ...timing, proxy_tunnel_us: 9 }, true, us)).toBe("DNS 1us · TCP 2us · Proxy 9us · TLS 3us · HTTP/2 4us");
    expect(deadlineText(0)).toBe("None");
    expect(deadlineText(10_000)).toBe("10,000 ms (grpc-timeout)");
  });

  it("picks the empty texts", () => {
    expect(responseEmptyText(null, null)).toBe("The decoded response message appears here.");
    expect(responseEmptyText("closed", 0)).toBe("The call finished without a response message.");
    expect(responseEmptyText("closed", 5)).toBe("No response message.");
    expect(responseEmptyText("closed", null)).toBe("No response message.");
    expect(responseEmptyText("open", null)).toBe("Waiting for the response…");
    expect(streamEmptyText(null, false)).toBe("Messages you send and receive appear here.");
    expect(streamEmptyText("closed", true)).toBe("No messages match the filter.");
    expect(streamEmptyText("closed", false)).toBe("No messages.");
    expect(streamEmptyText("connecting", false)).toBe("Waiting for messages…");
  });
});

describe("Stream filter", () => {
  it("matches by direction and by keyword in the JSON or the note", () => {
    const e = (direction: "sent" | "received", json: string, note: string | null = null) =>
      ({ seq: 1, direction, kind: "message", at_ms: 0, delta_ms: 0, size: 0, json, decode_error: null, hex: "", note }) as StreamEntry;
    const cases: [StreamEntry, "" | "sent" | "received", string, boolean][] = [
      [e("sent", "{}"), "", "", true],
      [e("sent", "{}"), "received", "", false],
      [e("received", '{"Reply": 1}'), "received", "reply", true],
      [e("received", "{}", "Template Ping"), "", "ping", true],
      [e("received", "{}"), "", "ping", false],
    ];
    for (const [entry, direction, keyword, passes] of cases) {
      expect(grpcEntryPasses(entry, { direction, keyword })).toBe(passes);
      expect(grpcLogFilter(direction, keyword)?.passes(entry) ?? true).toBe(passes);
    }
    expect(grpcLogFilter("", "")).toBeNull();
  });
});

describe("example message and answers", () => {
  it("replaces the composer only when asked, blank, {} or still the last example", () => {
    const cases: [string, string | null, boolean, boolean][] = [
      ['{"mine": 1}', null, true, true],
      ["", null, false, true],
      ["  {} \n", null, false, true],
      ['{"a": ""}', '{"a": ""}', false, true],
      ['{"a": "edited"}', '{"a": ""}', false, false],
      ['{"a": ""}', null, false, false],
    ];
    for (const [message, last, forced, replaces] of cases) expect(exampleReplaces(message, last, forced), message).toBe(replaces);
  });

  it("labels methods and the catalog", () => {
    expect(methodOption("CreateOrder", "unary")).toBe("CreateOrder (unary)");
    expect(methodOption("BidiHello", "bidi_streaming")).toBe("BidiHello (bidi streaming)");
    expect(catalogSummary("reflection", null)).toBe("Services come from gRPC Server Reflection. Change in Settings.");
    expect(catalogSummary("proto_files", null)).toBe("Services come from imported .proto files. Change in Settings.");
    expect(catalogSummary("reflection", { origin: "Server reflection (v1) at localhost:45124", services: [1], files: ["a.proto", "b.proto"] })).toBe(
      "Server reflection (v1) at localhost:45124\n1 service\n\na.proto\nb.proto",
    );
  });
});
