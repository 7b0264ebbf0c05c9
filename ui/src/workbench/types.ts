// Records of the workbench store that the generated bindings leave open.

import type { CoreError } from "../gen/commands";

export type { StreamTelemetryEvent } from "../gen/commands";

export type MainViewMode =
  | "request" | "environment" | "settings" | "webhook" | "proxy" | "mock_chaos" | "chaos" | "flows" | "runner"
  | "schedules" | "load_test";

export type SectionId =
  | "collections" | "history" | "environments" | "flows" | "proxy" | "webhook" | "mock_chaos" | "chaos"
  | "load_test" | "schedules";

/** A reply's error as a CoreError: a call refused before its body ran answers a text. */
export function asCoreError(error: CoreError | string): CoreError {
  return typeof error === "string" ? { kind: "Internal", message: error } : error;
}
