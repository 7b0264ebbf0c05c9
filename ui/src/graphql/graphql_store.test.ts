import { afterEach, describe, expect, it } from "vitest";
import type { CommandReply, GraphqlSchemaInfo, GraphqlValidation } from "../gen/commands";
import { normaliseTab } from "../workbench/tab_defaults";
import {
  fetchGraphqlSchema,
  graphqlSchemaKey,
  graphqlSchemaState,
  graphqlSchemasVersion,
  graphqlValidation,
  PREVIEW_SCHEMA_MESSAGE,
  rekeyGraphql,
  releaseGraphql,
  selectedOperationKind,
  setGraphqlStoreEnv,
} from "./graphql_store";

function schemaInfo(key: string): GraphqlSchemaInfo {
  return {
    key,
    source: `Introspection of ${key}`,
    schema: { query_type: "Query", mutation_type: null, subscription_type: null, types: [], directives: [] },
    type_count: 1,
    field_count: 1,
    warnings: [],
  };
}

function validation(selected: number | null, kinds: ("query" | "mutation" | "subscription")[]): GraphqlValidation {
  return {
    diagnostics: [],
    operations: kinds.map((kind, i) => ({ name: `Op${i}`, kind, line: i + 1, variables: [] })),
    selected,
    syntax_ok: true,
    schema_checked: false,
    error_count: 0,
    warning_count: 0,
  };
}

/** An engine whose schema fetches answer from `answers` in order. */
function engine(answers: CommandReply<GraphqlSchemaInfo>[]) {
  const seen: string[] = [];
  setGraphqlStoreEnv({
    desktop: () => true,
    fetchSchema: async (tab) => {
      seen.push(tab.id);
      return answers.shift()!;
    },
  });
  return seen;
}

afterEach(() => setGraphqlStoreEnv());

describe("selectedOperationKind", () => {
  it.each([
    ["no validation", undefined, null],
    ["nothing selected", validation(null, ["query", "subscription"]), null],
    ["a query", validation(0, ["query", "subscription"]), "query"],
    ["a subscription", validation(1, ["query", "subscription"]), "subscription"],
    ["a mutation", validation(0, ["mutation"]), "mutation"],
    ["an index past the list", validation(3, ["query"]), null],
  ] as const)("%s", (_, value, expected) => {
    const id = `kind-${expected}-${Math.random()}`;
    if (value) graphqlValidation(id)[1](value as GraphqlValidation);
    expect(selectedOperationKind(id)).toBe(expected);
  });
});

describe("fetchGraphqlSchema", () => {
  it("keeps the loaded schema and sets the error when a refresh fails", async () => {
    engine([
      { status: "ok", data: schemaInfo("k1") },
      { status: "error", error: { kind: "NetworkError", message: "connection refused" } },
    ]);
    const tab = normaliseTab({ id: "tab-refresh", protocol: "graphql", url: "http://127.0.0.1:1/graphql" });
    expect(graphqlSchemaState(tab.id)).toEqual({ info: null, loading: false, error: null });
    const first = await fetchGraphqlSchema(tab);
    expect(first?.key).toBe("k1");
    expect(graphqlSchemaKey(tab.id)).toBe("k1");
    const pending = fetchGraphqlSchema(tab);
    expect(graphqlSchemaState(tab.id)).toMatchObject({ loading: true, error: null });
    expect(await pending).toBeNull();
    const state = graphqlSchemaState(tab.id);
    expect(state.info?.key).toBe("k1");
    expect(state).toMatchObject({ loading: false, error: "connection refused" });
    releaseGraphql(tab.id);
  });

  it("keeps the schema as a frozen value", async () => {
    engine([{ status: "ok", data: schemaInfo("k2") }]);
    const tab = normaliseTab({ id: "tab-frozen", protocol: "graphql" });
    await fetchGraphqlSchema(tab);
    const info = graphqlSchemaState(tab.id).info!;
    expect(Object.isFrozen(info)).toBe(true);
    expect(Object.isFrozen(info.schema.types)).toBe(true);
    releaseGraphql(tab.id);
  });

  it("a thrown call is kept as the error", async () => {
    setGraphqlStoreEnv({ desktop: () => true, fetchSchema: () => Promise.reject(new Error("bridge gone")) });
    const tab = normaliseTab({ id: "tab-throw", protocol: "graphql" });
    expect(await fetchGraphqlSchema(tab)).toBeNull();
    expect(graphqlSchemaState(tab.id)).toEqual({ info: null, loading: false, error: "bridge gone" });
    releaseGraphql(tab.id);
  });

  it("says in preview mode that the desktop application is needed", async () => {
    const seen = engine([]);
    setGraphqlStoreEnv({ desktop: () => false });
    const tab = normaliseTab({ id: "tab-preview", protocol: "graphql" });
    expect(await fetchGraphqlSchema(tab)).toBeNull();
    expect(graphqlSchemaState(tab.id)).toEqual({ info: null, loading: false, error: PREVIEW_SCHEMA_MESSAGE });
    expect(seen).toEqual([]);
    releaseGraphql(tab.id);
  });
});

describe("rekeyGraphql and releaseGraphql", () => {
  it.each([
    ["moves both entries to the new id", "old-a", "new-a", true],
    ["leaves both entries for the same id", "same-b", "same-b", false],
  ])("%s", async (_, oldId, newId, moved) => {
    engine([{ status: "ok", data: schemaInfo(`key-${oldId}`) }]);
    await fetchGraphqlSchema(normaliseTab({ id: oldId, protocol: "graphql" }));
    graphqlValidation(oldId)[1](validation(0, ["subscription"]));
    const before = graphqlSchemasVersion();
    rekeyGraphql(oldId, newId);
    expect(graphqlSchemasVersion() > before).toBe(moved);
    expect(graphqlSchemaKey(newId)).toBe(`key-${oldId}`);
    expect(selectedOperationKind(newId)).toBe("subscription");
    if (moved) {
      expect(graphqlSchemaKey(oldId)).toBeNull();
      expect(selectedOperationKind(oldId)).toBeNull();
    }
    releaseGraphql(newId);
    expect(graphqlSchemaKey(newId)).toBeNull();
    expect(selectedOperationKind(newId)).toBeNull();
  });

  it("an id without entries changes nothing", () => {
    const before = graphqlSchemasVersion();
    rekeyGraphql("none-x", "none-y");
    releaseGraphql("none-y");
    expect(graphqlSchemasVersion()).toBe(before);
  });
});
