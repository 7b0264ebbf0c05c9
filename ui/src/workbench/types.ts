// Records of the workbench store that the generated bindings leave open.

import type { ActivitySection, CoreError } from "../gen/commands";

export type { StreamTelemetryEvent } from "../gen/commands";

export type MainViewMode =
  | "request" | "environment" | "settings" | "webhook" | "proxy" | "mock_chaos" | "chaos" | "flows" | "runner"
  | "schedules" | "load_test";

/** The activity rail's sections, as the bindings name them. */
export type SectionId = ActivitySection;

/** A reply's error as a CoreError: a call refused before its body ran answers a text. */
export function asCoreError(error: CoreError | string): CoreError {
  return typeof error === "string" ? { kind: "Internal", message: error } : error;
}
