// Texts and small decisions of the GraphQL panel that do not need the page: the validation
// summary, the editor marks, the operation picker and the automatic choice of an operation.

import type { GraphqlDiagnostic, GraphqlDiagnosticTarget, GraphqlOperationInfo, GraphqlValidation } from "../gen/commands";
import type { EditorDiagnostic } from "../editor/diagnostics";

export interface SummaryPart {
  text: string;
  tone: "ok" | "error" | "warning";
  title?: string;
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

/** The validation summary at the right of the query toolbar; nothing before the first validation. */
export function validationSummary(validation: GraphqlValidation | null): SummaryPart[] {
  if (!validation) return [];
  const { error_count: errors, warning_count: warnings } = validation;
  if (errors + warnings === 0) {
    return validation.schema_checked
      ? [{ text: "✓ Valid", tone: "ok", title: "Checked against the schema" }]
      : [{ text: "✓ Syntax OK", tone: "ok", title: "Syntax only: fetch the schema to check fields and types" }];
  }
  const parts: SummaryPart[] = [];
  if (errors > 0) parts.push({ text: plural(errors, "error"), tone: "error" });
  if (warnings > 0) parts.push({ text: plural(warnings, "warning"), tone: "warning" });
  return parts;
}

/** The marks of one editor: each diagnostic spans at least one character. */
export function marksFor(validation: GraphqlValidation | null, target: GraphqlDiagnosticTarget): EditorDiagnostic[] {
  return diagnosticsFor(validation, target).map((d) => ({
    from: d.from,
    to: Math.max(d.to, d.from + 1),
    severity: d.severity,
    message: d.message,
  }));
}

export function diagnosticsFor(validation: GraphqlValidation | null, target: GraphqlDiagnosticTarget): GraphqlDiagnostic[] {
  return validation?.diagnostics.filter((d) => d.target === target) ?? [];
}

/** A query diagnostic's line in the list under the editor: "line:column message". */
export function diagnosticLine(d: GraphqlDiagnostic): string {
  return `${d.line}:${d.column} ${d.message}`;
}

/** The operation name a new validation should choose by itself: the first named operation,
 *  when the document parsed, holds several operations and none of them is selected. */
export function automaticOperation(validation: GraphqlValidation): string | null {
  if (!validation.syntax_ok || validation.operations.length < 2 || validation.selected != null) return null;
  return validation.operations.find((o) => o.name)?.name ?? null;
}

/** The picker's label of an operation: its kind, a space and its name. */
export function operationLabel(operation: GraphqlOperationInfo): string {
  return `${operation.kind} ${operation.name ?? ""}`;
}

export const KIND_COLOURS = { subscription: "purple", mutation: "yellow", query: "blue" } as const;
