// Marks of a code editor's lint gutter, as callers give them.

import type { Diagnostic } from "@codemirror/lint";

export interface EditorDiagnostic {
  from: number;
  to: number;
  severity: "error" | "warning";
  message: string;
}

/** Ranges are clamped to the document; a range that starts past its end is dropped. */
export function clampDiagnostics(list: readonly EditorDiagnostic[], length: number): Diagnostic[] {
  return list
    .filter((d) => d.from <= length)
    .map((d) => ({ from: d.from, to: Math.min(Math.max(d.to, d.from), length), severity: d.severity, message: d.message }));
}
