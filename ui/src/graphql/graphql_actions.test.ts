import { describe, expect, it } from "vitest";
import { createNewGraphqlTab } from "../workbench/tab_actions";
import { activeTab } from "../workbench/tabs_store";
import { sendsAsSubscription } from "./graphql_actions";
import { graphqlValidation, releaseGraphql } from "./graphql_store";

describe("createNewGraphqlTab", () => {
  it.each([
    ["the defaults", {}, { name: "Untitled GraphQL", method: "POST", body: "query {\n  __typename\n}\n", graphql_variables: "{}" }],
    ["given fields win, the mode stays GraphQL", { name: "Mine", body: "{ hello }", body_mode: "raw" as const }, { name: "Mine", body: "{ hello }" }],
  ])("%s", (_, fields, expected) => {
    const tab = createNewGraphqlTab(fields);
    expect(tab).toMatchObject({ ...expected, protocol: "graphql", body_mode: "graphql" });
    expect(activeTab()?.id).toBe(tab.id);
  });
});

describe("sendsAsSubscription", () => {
  it.each([
    ["no validation yet", null, false],
    ["a selected query", 0, false],
    ["a selected subscription", 1, true],
  ])("%s", (_, selected, expected) => {
    const id = `route-${String(selected)}`;
    if (selected !== null) {
      graphqlValidation(id)[1]({
        diagnostics: [],
        operations: [
          { name: "A", kind: "query", line: 1, variables: [] },
          { name: "B", kind: "subscription", line: 1, variables: [] },
        ],
        selected,
        syntax_ok: true,
        schema_checked: true,
        error_count: 0,
        warning_count: 0,
      });
    }
    expect(sendsAsSubscription(id)).toBe(expected);
    releaseGraphql(id);
  });
});
