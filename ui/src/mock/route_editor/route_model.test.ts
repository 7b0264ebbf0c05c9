import { describe, expect, it } from "vitest";
import type { MockResponse, MockRoute, MockRule } from "../../gen/commands";
import { sameContent } from "./route_canonical";
import {
  defaultIndex,
  duplicateRoute,
  movedRoutes,
  newResponse,
  newRouteTemplate,
  pickHeaderLabel,
  responseLabel,
  routeMatches,
  rulesSending,
  savedMessage,
  withDuplicatedResponse,
  withoutResponse,
} from "./route_model";

function response(id: string, status: number, name = ""): MockResponse {
  return { id, name, status, headers: [], body: "", delay_ms: 0 };
}

function rule(id: string, responseId: string, enabled = true): MockRule {
  return { id, name: "", enabled, mode: "all", conditions: [], response_id: responseId };
}

function route(fields: Partial<MockRoute> = {}): MockRoute {
  return { ...newRouteTemplate(), id: "rt-1", responses: [response("a", 200, "Success"), response("b", 404), response("c", 299)], default_response_id: "a", ...fields };
}

describe("the route editor's working copy", () => {
  it("labels responses and finds the default and the rules that send each", () => {
    expect([responseLabel(response("x", 404)), responseLabel(response("x", 299)), responseLabel(response("x", 200, "  Fine "))]).toEqual(["404 Not Found", "299", "Fine"]);
    expect(defaultIndex(route({ default_response_id: "b" }))).toBe(1);
    expect(defaultIndex(route({ default_response_id: "gone" }))).toBe(0);
    const r = route({ rules: [rule("1", "b"), rule("2", "c"), rule("3", "b", false), rule("4", "b")] });
    expect([rulesSending(r, "b"), rulesSending(r, "a")]).toEqual([[1, 4], []]);
    expect([pickHeaderLabel(r, undefined), pickHeaderLabel(r, 0), pickHeaderLabel(r, 1)]).toEqual([undefined, undefined, "404 Not Found"]);
  });

  it("deleting a response drops the rules that sent it and, for the default, makes the first left the default", () => {
    const cases: [string, number, string[], string, string[]][] = [
      // default, deleted index, responses left, default after, rules left
      ["a", 0, ["b", "c"], "b", ["r-b", "r-c"]],
      ["b", 0, ["b", "c"], "b", ["r-b", "r-c"]],
      ["c", 2, ["a", "b"], "a", ["r-a", "r-b"]],
      ["b", 1, ["a", "c"], "a", ["r-a", "r-c"]],
    ];
    for (const [fallback, index, left, after, rules] of cases) {
      const before = route({ default_response_id: fallback, rules: [rule("r-a", "a"), rule("r-b", "b"), rule("r-c", "c")] });
      const next = withoutResponse(before, index);
      expect([next.responses.map((r) => r.id), next.default_response_id, next.rules.map((r) => r.id)], `${fallback} ${index}`).toEqual([left, after, rules]);
    }
    const single = route({ responses: [response("a", 200)] });
    expect(withoutResponse(single, 0)).toBe(single);
  });

  it("new responses, copies and duplicates carry fresh ids and the worded names", () => {
    const cases: [number, string, string][] = [
      [204, "No Content", ""],
      [404, "Not Found", '{\n  "error": "Not Found"\n}'],
      [418, "", '{\n  "error": "Error"\n}'],
      [201, "Created", '{\n  "ok": true\n}'],
    ];
    for (const [status, name, body] of cases) {
      const made = newResponse(status);
      expect([made.name, made.body, made.headers.map((h) => `${h.key}: ${h.value}`)], String(status)).toEqual([name, body, ["Content-Type: application/json"]]);
      expect(made.id).toMatch(/^rs-[0-9a-z]+-\d+$/);
    }
    const copied = withDuplicatedResponse(route(), 1);
    expect(copied.responses.map((r) => r.name)).toEqual(["Success", "", "404 Not Found (copy)", ""]);
    expect(new Set(copied.responses.map((r) => r.id)).size).toBe(4);
    const dup = duplicateRoute(route({ name: "", origin: "openapi", origin_id: "/x.yaml", origin_label: "Pets", rules: [rule("r1", "b")] }));
    expect([dup.id, dup.name, dup.origin, dup.origin_id, dup.origin_label, dup.rules[0].id]).toEqual(["", "/users/:id (copy)", "manual", null, "", ""]);
  });

  it("compares content with keys in any order and hit counts ignored", () => {
    const stored = route();
    const reordered = JSON.parse(JSON.stringify({ ...stored, hits: 12 }, Object.keys(stored).sort().reverse()));
    expect(sameContent(stored, { ...reordered, responses: stored.responses })).toBe(true);
    expect(sameContent(stored, { ...stored, hits: 99 })).toBe(true);
    expect(sameContent(stored, { ...stored, responses: [...stored.responses].reverse() })).toBe(false);
    expect(sameContent(stored, { ...stored, path: "/users/:userId" })).toBe(false);
  });

  it("words a save and filters and moves rows", () => {
    expect(savedMessage(newRouteTemplate())).toBe("GET /users/:id · default Success");
    expect(savedMessage(route({ default_response_id: "b", rules: [rule("1", "b"), rule("2", "b")], script: "return 404;" }))).toBe(
      "GET /users/:id · default 404 Not Found · 2 rules · script",
    );
    const rows = [
      { method: "GET", path: "/users", name: "", origin_label: "" },
      { method: "POST", path: "/budget", name: "", origin_label: "" },
      { method: "POST", path: "/x", name: "Forget me", origin_label: "" },
      { method: "PUT", path: "/y", name: "", origin_label: "Target API" },
      { method: "DELETE", path: "/z", name: "", origin_label: "" },
    ];
    expect(rows.filter((r) => routeMatches(r, " Get ")).map((r) => r.path)).toEqual(["/users", "/budget", "/x", "/y"]);
    expect(rows.filter((r) => routeMatches(r, "")).length).toBe(5);
    expect([movedRoutes([1, 2, 3], 0, -1), movedRoutes([1, 2, 3], 2, 1), movedRoutes([1, 2, 3], 0, 1), movedRoutes([1, 2, 3], 2, -1)]).toEqual([null, null, [2, 1, 3], [1, 3, 2]]);
  });
});
