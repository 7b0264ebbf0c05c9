import { describe, expect, it } from "vitest";
import type { GraphqlDiagnostic, GraphqlValidation } from "../gen/commands";
import { automaticOperation, diagnosticLine, marksFor, operationLabel, validationSummary } from "./graphql_texts";

function validation(fields: Partial<GraphqlValidation>): GraphqlValidation {
  return { diagnostics: [], operations: [], selected: null, syntax_ok: true, schema_checked: false, error_count: 0, warning_count: 0, ...fields };
}

const diagnostic = (fields: Partial<GraphqlDiagnostic>): GraphqlDiagnostic => ({
  message: "m", severity: "error", target: "query", line: 1, column: 1, from: 0, to: 0, ...fields,
});

describe("validationSummary", () => {
  it.each([
    ["nothing before the first validation", null, []],
    ["checked against a schema", validation({ schema_checked: true }), ["✓ Valid"]],
    ["syntax only", validation({}), ["✓ Syntax OK"]],
    ["two errors", validation({ error_count: 2 }), ["2 errors"]],
    ["one error", validation({ error_count: 1, schema_checked: true }), ["1 error"]],
    ["one warning", validation({ warning_count: 1 }), ["1 warning"]],
    ["errors and warnings", validation({ error_count: 1, warning_count: 3 }), ["1 error", "3 warnings"]],
  ])("%s", (_, value, texts) => {
    expect(validationSummary(value).map((p) => p.text)).toEqual(texts);
  });

  it("gives the tones and tooltips", () => {
    expect(validationSummary(validation({ schema_checked: true }))[0]).toEqual({ text: "✓ Valid", tone: "ok", title: "Checked against the schema" });
    expect(validationSummary(validation({}))[0].title).toBe("Syntax only: fetch the schema to check fields and types");
    expect(validationSummary(validation({ error_count: 1, warning_count: 1 })).map((p) => p.tone)).toEqual(["error", "warning"]);
  });
});

describe("marksFor", () => {
  it("keeps one target and spans at least one character", () => {
    const v = validation({
      diagnostics: [
        diagnostic({ from: 4, to: 4, message: "empty range" }),
        diagnostic({ from: 2, to: 9, severity: "warning" }),
        diagnostic({ target: "variables", from: 0, to: 3 }),
      ],
    });
    expect(marksFor(v, "query")).toEqual([
      { from: 4, to: 5, severity: "error", message: "empty range" },
      { from: 2, to: 9, severity: "warning", message: "m" },
    ]);
    expect(marksFor(v, "variables")).toEqual([{ from: 0, to: 3, severity: "error", message: "m" }]);
    expect(marksFor(null, "query")).toEqual([]);
  });

  it("writes the list line as line:column message", () => {
    expect(diagnosticLine(diagnostic({ line: 1, column: 3, message: "Cannot query field" }))).toBe("1:3 Cannot query field");
  });
});

describe("automaticOperation", () => {
  const ops = (names: (string | null)[]) => names.map((name, i) => ({ name, kind: "query" as const, line: i + 1, variables: [] }));
  it.each([
    ["the first named of several", validation({ operations: ops([null, "A", "B"]) }), "A"],
    ["nothing when one is selected", validation({ operations: ops(["A", "B"]), selected: 1 }), null],
    ["nothing for a single operation", validation({ operations: ops(["A"]) }), null],
    ["nothing when none has a name", validation({ operations: ops([null, null]) }), null],
    ["nothing when the syntax is wrong", validation({ operations: ops(["A", "B"]), syntax_ok: false }), null],
  ])("%s", (_, value, expected) => {
    expect(automaticOperation(value)).toBe(expected);
  });

  it("labels an operation by kind and name", () => {
    expect(operationLabel({ name: "B", kind: "subscription", line: 1, variables: [] })).toBe("subscription B");
  });
});
