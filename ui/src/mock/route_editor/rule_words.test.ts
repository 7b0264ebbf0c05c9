import { describe, expect, it } from "vitest";
import type { MockPredicate, MockResponse, MockRoute } from "../../gen/commands";
import { newRouteTemplate } from "./route_model";
import { conditionCheck, conditionWords, defaultCondition, newRule, ruleWords, withTarget } from "./rule_words";
import { bodyVariables, scriptFromExample, SCRIPT_EXAMPLES } from "./script_examples";

const when = (target: MockPredicate["target"], key: string, op: MockPredicate["op"], value = ""): MockPredicate => ({ target, key, op, value });
const responses: MockResponse[] = [
  { id: "ok", name: "Success", status: 200, headers: [], body: "", delay_ms: 0 },
  { id: "nf", name: "Not Found", status: 404, headers: [], body: "", delay_ms: 0 },
];

describe("route rules", () => {
  it("read as words", () => {
    const cases: [MockPredicate, string][] = [
      [when("path", "id", "greater_than", "100"), "path variable id is greater than (>) 100"],
      [when("header", "X-Role", "exists", "ignored"), "header X-Role exists"],
      [when("body", "", "contains", "x"), "body text contains x"],
      [when("json", " ", "equals", ""), 'json body field ? equals ""'],
    ];
    for (const [condition, words] of cases) expect(conditionWords(condition)).toBe(words);
    const rule = { id: "", name: "", enabled: true, mode: "all" as const, conditions: [when("path", "id", "greater_than", "100")], response_id: "nf" };
    expect(ruleWords(rule, responses)).toBe("if path variable id is greater than (>) 100 → 404 · Not Found");
    const any = { ...rule, mode: "any" as const, conditions: [when("query", "a", "equals", "1"), when("query", "b", "missing")], response_id: "gone" };
    expect(ruleWords(any, responses)).toBe("if any: query param a equals 1 or query param b is missing → ?");
  });

  it("checks a condition against the path, numbers and regexes, first problem first", () => {
    const cases: [MockPredicate, string, string | null][] = [
      [when("json", "", "equals", "1"), "/x", "Fill in the name"],
      [when("body", "", "contains", "x"), "/x", null],
      [when("path", "userId", "equals", "1"), "/users/:id", "The path has no :userId (it has :id)"],
      [when("path", "id", "equals", "1"), "/users", "The path has no variables"],
      [when("path", "id", "greater_or_equal", "abc"), "/users/:id", "Needs a number"],
      [when("query", "n", "less_than", " "), "/", "Needs a number"],
      [when("query", "n", "less_than", "1e3"), "/", null],
      [when("header", "h", "regex", "("), "/", "Not a valid regex"],
      [when("header", "h", "regex", "(?<=a)b"), "/", null],
      [when("path", "a", "equals", "1"), "/{a}/:b", null],
    ];
    for (const [condition, path, message] of cases) expect(conditionCheck(condition, path)?.message ?? null, `${condition.key} ${condition.op} ${condition.value}`).toBe(message);
    expect(conditionCheck(when("query", "n", "regex", "("), "/")?.onValue).toBe(true);
  });

  it("start from the route: a path variable, a JSON field for bodies, a query otherwise", () => {
    const route = (method: string, path: string, rs = responses, fallback = "ok"): MockRoute => ({ ...newRouteTemplate(), method, path, responses: rs, default_response_id: fallback });
    expect(defaultCondition(route("GET", "/users/:id"))).toEqual(when("path", "id", "equals"));
    expect(defaultCondition(route("POST", "/users"))).toEqual(when("json", "", "equals"));
    expect(defaultCondition(route("GET", "/users"))).toEqual(when("query", "", "equals"));
    expect(newRule(route("GET", "/", responses, "ok")).response_id).toBe("nf");
    expect(newRule(route("GET", "/", responses, "nf")).response_id).toBe("ok");
    expect(newRule(route("GET", "/", [responses[0]])).response_id).toBe("ok");
    expect(withTarget(when("query", "page", "equals"), "path", "/u/:id")).toEqual(when("path", "id", "equals"));
    expect(withTarget(when("query", "id", "equals"), "path", "/u/:id/:x").key).toBe("id");
    expect(withTarget(when("query", "page", "equals"), "body", "/")).toEqual(when("body", "", "equals"));
  });

  it("a blank script takes an example and a line break; a script with text inserts it at the cursor", () => {
    expect(scriptFromExample("  \n", SCRIPT_EXAMPLES[1].text)).toBe(
      "// /cardProduct/:id: ids above 100 do not exist\nif (Number(req.params.id) > 100) {\n  return 404; // the route's 404 response (or an empty 404)\n}\n",
    );
    expect(scriptFromExample("return 1;", SCRIPT_EXAMPLES[1].text)).toBeNull();
    expect(bodyVariables(["id"]).slice(0, 2)).toEqual(["{{request.path.id}}", "{{request.query.page}}"]);
  });
});
