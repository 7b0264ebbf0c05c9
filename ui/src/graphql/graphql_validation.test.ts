import { createRoot, createSignal } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CommandReply, GraphqlSchemaInfo, GraphqlValidation } from "../gen/commands";
import type { RequestTabState } from "../workbench/tab_types";
import { fetchGraphqlSchema, graphqlValidation, releaseGraphql, setGraphqlStoreEnv } from "./graphql_store";
import { createValidation, VALIDATION_DELAY_MS, type ValidationInput } from "./graphql_validation";

const validation = (query: string, fields: Partial<GraphqlValidation> = {}): GraphqlValidation => ({
  diagnostics: [{ message: query, severity: "error", target: "query", line: 1, column: 1, from: 0, to: 0 }],
  operations: [],
  selected: null,
  syntax_ok: true,
  schema_checked: false,
  error_count: 1,
  warning_count: 0,
  ...fields,
});

const schemaInfo = (key: string): GraphqlSchemaInfo => ({
  key,
  source: key,
  schema: { query_type: "Query", mutation_type: null, subscription_type: null, types: [], directives: [] },
  type_count: 1,
  field_count: 1,
  warnings: [],
});

/** A validation run on a signal of inputs; each engine call waits until `answer(i)` resolves it. */
function harness() {
  const calls: { key: string | null; query: string; resolve: (r: CommandReply<GraphqlValidation>) => void }[] = [];
  const chosen: [string, string][] = [];
  let setInput!: (v: ValidationInput) => void;
  const dispose = createRoot((dispose) => {
    const [input, set] = createSignal<ValidationInput>({ tabId: "val-tab", query: "a", variables: "", operationName: "" });
    setInput = set;
    createValidation(
      input,
      (tabId, name) => chosen.push([tabId, name]),
      (key, query) => new Promise((resolve) => calls.push({ key, query, resolve })),
      () => true,
    );
    return dispose;
  });
  const type = (query: string, operationName = "") => setInput({ tabId: "val-tab", query, variables: "", operationName });
  const current = () => graphqlValidation("val-tab")[0]();
  return { calls, chosen, type, current, dispose };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  setGraphqlStoreEnv();
  releaseGraphql("val-tab");
});

describe("createValidation", () => {
  it("asks 200 ms after the last change", async () => {
    const h = harness();
    await vi.advanceTimersByTimeAsync(VALIDATION_DELAY_MS - 1);
    h.type("ab");
    await vi.advanceTimersByTimeAsync(VALIDATION_DELAY_MS - 1);
    expect(h.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.calls.map((c) => c.query)).toEqual(["ab"]);
    h.dispose();
  });

  it("asks again only when the input or the loaded schema changes", async () => {
    const h = harness();
    await vi.advanceTimersByTimeAsync(VALIDATION_DELAY_MS);
    h.type("a");
    await vi.advanceTimersByTimeAsync(VALIDATION_DELAY_MS);
    expect(h.calls.map((c) => c.query)).toEqual(["a"]);
    // Each load answers a new schema under the same key; its loading flag asks nothing.
    setGraphqlStoreEnv({ desktop: () => true, fetchSchema: async () => ({ status: "ok", data: schemaInfo("k") }) });
    for (let i = 0; i < 2; i++) {
      await fetchGraphqlSchema({ id: "val-tab" } as RequestTabState);
      await vi.advanceTimersByTimeAsync(VALIDATION_DELAY_MS);
    }
    expect(h.calls.map((c) => [c.key, c.query])).toEqual([[null, "a"], ["k", "a"], ["k", "a"]]);
    h.dispose();
  });

  it("keeps only the newest answer; an error reply clears the validation", async () => {
    const h = harness();
    await vi.advanceTimersByTimeAsync(VALIDATION_DELAY_MS);
    h.type("second");
    await vi.advanceTimersByTimeAsync(VALIDATION_DELAY_MS);
    expect(h.calls.map((c) => c.query)).toEqual(["a", "second"]);
    h.calls[1].resolve({ status: "ok", data: validation("second") });
    await vi.advanceTimersByTimeAsync(0);
    h.calls[0].resolve({ status: "ok", data: validation("a") });
    await vi.advanceTimersByTimeAsync(0);
    expect(h.current()?.diagnostics[0].message).toBe("second");
    h.type("third");
    await vi.advanceTimersByTimeAsync(VALIDATION_DELAY_MS);
    h.calls[2].resolve({ status: "error", error: { kind: "Internal", message: "x" } });
    await vi.advanceTimersByTimeAsync(0);
    expect(h.current()).toBeNull();
    h.dispose();
  });

  it("chooses the first named operation when several are unselected", async () => {
    const h = harness();
    await vi.advanceTimersByTimeAsync(VALIDATION_DELAY_MS);
    const operations = [
      { name: "A", kind: "query" as const, line: 1, variables: [] },
      { name: "B", kind: "subscription" as const, line: 1, variables: [] },
    ];
    h.calls[0].resolve({ status: "ok", data: validation("a", { operations }) });
    await vi.advanceTimersByTimeAsync(0);
    expect(h.chosen).toEqual([["val-tab", "A"]]);
    h.dispose();
  });
});
