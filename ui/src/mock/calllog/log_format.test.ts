import { describe, expect, it } from "vitest";
import type { ChaosAction, ChaosLogEntry } from "../../gen/commands";
import { actionPill, filterCallLog, hasChaos, noResponseLabel, responseText, rowTime, steppedIndex } from "./log_format";

function row(fields: Partial<ChaosLogEntry>): ChaosLogEntry {
  return {
    id: "r",
    seq: 1,
    at: "2026-01-01T00:00:00.000Z",
    source: "mock",
    method: "GET",
    url: "http://127.0.0.1:1/",
    path: "/",
    server_id: "s1",
    route_id: null,
    route_name: null,
    response_name: null,
    status: 200,
    duration_ms: 1,
    outcome: "responded",
    chaos: [],
    client_ip: "127.0.0.1",
    request_size: 0,
    response_size: 0,
    note: null,
    ...fields,
  };
}

describe("call log texts", () => {
  it("labels each chaos action with its tone", () => {
    const cases: [ChaosAction, string, string][] = [
      [{ kind: "error", status: 503 }, "503 injected", "rose"],
      [{ kind: "latency", ms: 812 }, "+812 ms", "yellow"],
      [{ kind: "reset" }, "connection reset", "orange"],
      [{ kind: "hang", ms: 1500 }, "hung 1.5 s", "orange"],
      [{ kind: "hang", ms: 30000 }, "hung 30 s", "orange"],
      [{ kind: "truncate", original: 2048, kept: 700 }, "cut to 700/2048 B", "purple"],
      [{ kind: "corrupt", bytes: 120 }, "120 B corrupted", "purple"],
      [{ kind: "skipped", fault: "corrupt", reason: "no body" }, "corrupt skipped", "neutral"],
    ];
    for (const [action, label, tone] of cases) expect(actionPill(action)).toEqual({ label, tone });
  });

  it("a row whose actions were all skipped has no chaos", () => {
    expect(hasChaos(row({ chaos: [] }))).toBe(false);
    expect(hasChaos(row({ chaos: [{ kind: "skipped", fault: "error", reason: "x" }] }))).toBe(false);
    expect(hasChaos(row({ chaos: [{ kind: "skipped", fault: "error", reason: "x" }, { kind: "reset" }] }))).toBe(true);
  });

  it("names what a row answered", () => {
    expect(responseText(row({ outcome: "unmatched", response_name: "x", note: "No route for GET /x" }))).toBe("no route (404)");
    expect(responseText(row({ response_name: "Success", note: "n" }))).toBe("Success");
    expect(responseText(row({ note: "connection reset (chaos)" }))).toBe("connection reset (chaos)");
    expect(responseText(row({}))).toBe("");
    expect(noResponseLabel(row({ outcome: "hung" }))).toBe("Hung");
    expect(noResponseLabel(row({ outcome: "reset" }))).toBe("Reset");
  });

  it("shows a row time as local hh:mm:ss.mmm and other text as it is", () => {
    const at = new Date(2026, 0, 2, 9, 5, 7, 42).toISOString();
    expect(rowTime(at)).toBe("09:05:07.042");
    expect(rowTime("soon")).toBe("soon");
  });

  it("filters one server's rows by path, route name or status prefix", () => {
    const log = [
      row({ id: "a", path: "/users", status: 404 }),
      row({ id: "b", path: "/orders/42", status: 200 }),
      row({ id: "c", path: "/x", route_name: "List v4", status: 200 }),
      row({ id: "d", path: "/y", status: 204 }),
      row({ id: "e", path: "/y", status: null }),
      row({ id: "f", path: "/users", status: 404, server_id: "other" }),
    ];
    const ids = (text: string) => filterCallLog(log, "s1", text).map((r) => r.id);
    expect(ids("")).toEqual(["a", "b", "c", "d", "e"]);
    expect(ids(" 4 ")).toEqual(["a", "b", "c"]);
    expect(ids("USERS")).toEqual(["a"]);
    expect(ids("20")).toEqual(["b", "c", "d"]);
  });

  it("arrow keys step through the rows and hold at the ends", () => {
    const ids = ["a", "b", "c"];
    const cases: [string | null, 1 | -1, number][] = [
      [null, 1, 0],
      [null, -1, 2],
      ["a", 1, 1],
      ["c", 1, 2],
      ["a", -1, 0],
      ["gone", 1, 0],
    ];
    for (const [selected, step, index] of cases) expect(steppedIndex(ids, selected, step)).toBe(index);
    expect(steppedIndex([], null, 1)).toBe(-1);
  });
});
