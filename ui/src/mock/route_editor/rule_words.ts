// Route rules as the user composes them: the targets and operators offered, placeholders,
// a new rule and condition, a rule in words, and the advisory checks under a condition.
// The engine evaluates rules; nothing here decides what a request gets.

import type { MockPredicate, MockPredicateOp, MockPredicateTarget, MockResponse, MockRoute, MockRule } from "../../gen/commands";
import { defaultIndex, responseLabel } from "./route_model";
import { pathVariables } from "./route_paths";

export const TARGETS: readonly [MockPredicateTarget, string][] = [
  ["path", "Path variable"],
  ["query", "Query param"],
  ["header", "Header"],
  ["json", "JSON body field"],
  ["body", "Body text"],
  ["state", "Shared state"],
];

export const OPERATORS: readonly [MockPredicateOp, string][] = [
  ["equals", "equals"],
  ["not_equals", "does not equal"],
  ["greater_than", "is greater than (>)"],
  ["greater_or_equal", "is at least (≥)"],
  ["less_than", "is less than (<)"],
  ["less_or_equal", "is at most (≤)"],
  ["contains", "contains"],
  ["not_contains", "does not contain"],
  ["one_of", "is one of (a, b, c)"],
  ["regex", "matches regex"],
  ["exists", "exists"],
  ["missing", "is missing"],
];

const NUMERIC = new Set<MockPredicateOp>(["greater_than", "greater_or_equal", "less_than", "less_or_equal"]);

export function isNumericOp(op: MockPredicateOp): boolean {
  return NUMERIC.has(op);
}

export function takesValue(op: MockPredicateOp): boolean {
  return op !== "exists" && op !== "missing";
}

const KEY_PLACEHOLDERS: Record<MockPredicateTarget, string> = {
  json: "user.active",
  header: "X-Role",
  state: "lastCard.id",
  body: "—",
  path: "id",
  query: "page",
};

export function keyPlaceholder(target: MockPredicateTarget): string {
  return KEY_PLACEHOLDERS[target];
}

export function valuePlaceholder(op: MockPredicateOp): string {
  if (isNumericOp(op)) return "100";
  if (op === "one_of") return "admin, owner";
  if (op === "regex") return "^\\d+$";
  if (!takesValue(op)) return "";
  return "true";
}

const label = <T extends string>(table: readonly [T, string][], id: T) => table.find(([k]) => k === id)?.[1] ?? id;

/** The condition a new rule or "Add condition" starts with. */
export function defaultCondition(route: Pick<MockRoute, "path" | "method">): MockPredicate {
  const variables = pathVariables(route.path);
  if (variables.length) return { target: "path", key: variables[0], op: "equals", value: "" };
  const withBody = ["POST", "PUT", "PATCH"].includes(route.method);
  return { target: withBody ? "json" : "query", key: "", op: "equals", value: "" };
}

/** A new rule sending the first response that is not the default (or the first one). */
export function newRule(route: MockRoute): MockRule {
  const fallback = defaultIndex(route);
  const other = route.responses.find((_, i) => i !== fallback) ?? route.responses[0];
  return { id: "", name: "", enabled: true, mode: "all", conditions: [defaultCondition(route)], response_id: other?.id ?? "" };
}

/** "path variable id is greater than (>) 100" */
export function conditionWords(condition: MockPredicate): string {
  const words = [label(TARGETS, condition.target).toLowerCase()];
  if (condition.target !== "body") words.push(condition.key.trim() || "?");
  words.push(label(OPERATORS, condition.op));
  if (takesValue(condition.op)) words.push(condition.value.trim() || '""');
  return words.join(" ");
}

export function responseOption(response: Pick<MockResponse, "name" | "status">): string {
  return `${response.status} · ${responseLabel(response)}`;
}

/** "if path variable id is greater than (>) 100 → 404 · Not Found" */
export function ruleWords(rule: MockRule, responses: readonly MockResponse[]): string {
  const any = rule.mode === "any";
  const conditions = rule.conditions.map(conditionWords).join(any ? " or " : " and ");
  const sent = responses.find((r) => r.id === rule.response_id);
  return `${any ? "if any: " : "if "}${conditions} → ${sent ? responseOption(sent) : "?"}`;
}

function compiles(pattern: string): boolean {
  try {
    new RegExp(pattern);
    return true;
  } catch {
    return false;
  }
}

export type ConditionCheck = { message: string; onValue: boolean };

/** The first advisory problem of a condition, or null. `onValue` marks the value input. */
export function conditionCheck(condition: MockPredicate, path: string): ConditionCheck | null {
  const key = condition.key.trim();
  if (!key && condition.target !== "body") return { message: "Fill in the name", onValue: false };
  if (condition.target === "path") {
    const variables = pathVariables(path);
    if (!variables.includes(key)) {
      const message = variables.length ? `The path has no :${key} (it has ${variables.map((v) => `:${v}`).join(", ")})` : "The path has no variables";
      return { message, onValue: false };
    }
  }
  const value = condition.value.trim();
  if (isNumericOp(condition.op) && (value === "" || !Number.isFinite(Number(value)))) return { message: "Needs a number", onValue: true };
  if (condition.op === "regex" && !compiles(condition.value)) return { message: "Not a valid regex", onValue: true };
  return null;
}

/** A condition after its target changed: a path target takes a path variable, a body target no key. */
export function withTarget(condition: MockPredicate, target: MockPredicateTarget, path: string): MockPredicate {
  if (target === "body") return { ...condition, target, key: "" };
  if (target === "path") {
    const variables = pathVariables(path);
    return { ...condition, target, key: variables.includes(condition.key) ? condition.key : (variables[0] ?? "") };
  }
  return { ...condition, target };
}
