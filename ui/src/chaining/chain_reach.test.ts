import { describe, expect, it } from "vitest";
import { collection, request } from "../collections/fixtures.test_support";
import { normaliseTab } from "../workbench/tab_defaults";
import { isChainOutsideRefusal, outsideChains } from "./chain_reach";

const chain = (id: string) => `{{$chain("${id}", "body", "$.access_token", "last_response")}}`;

// The user's "Auth API" and "Billing", and a crafted collection beside them; Crafted holds
// a request of its own whose id Billing holds too.
const collections = [
  collection("auth", "Auth API", [], [request("req-login", "Login", null)]),
  collection("billing", "Billing", [], [request("req-invoice", "Invoice", null), request("req-own", "Billing's namesake", null)]),
  collection("crafted", "Crafted", [], [request("req-own", "Own", null), request("req-steal", "Steal", null)]),
];

function tab(collectionId: string | null, fields: { url?: string; headers?: [string, string, boolean][]; body?: string; token?: string }) {
  return normaliseTab({
    id: "tab-1",
    name: "Tab",
    collection_id: collectionId,
    url: fields.url ?? "http://x.test/",
    body: fields.body ?? "",
    headers: (fields.headers ?? []).map(([key, value, enabled], i) => ({ id: `h${i}`, key, value, description: "", enabled })),
    ...(fields.token ? { auth: { type: "bearer", bearer: { token: fields.token, prefix: "Bearer" } } } : {}),
  } as never);
}

describe("the chains of a tab to other collections", () => {
  it.each([
    ["a chain in the URL", tab("crafted", { url: `http://x.test/?t=${chain("req-login")}` }), [["req-login", "auth", "Auth API"]]],
    ["one per collection, in the order the engine meets them: URL, body, auth, then the ticked rows",
     tab("crafted", {
       url: "http://x.test/",
       body: `{"a":"${chain("req-invoice")}"}`,
       token: chain("req-login"),
       headers: [["X-Off", chain("req-other"), false], ["X-T", chain("req-login"), true]],
     }),
     [["req-invoice", "billing", "Billing"], ["req-login", "auth", "Auth API"]]],
    ["a chain to the tab's own collection's request, though another holds its id", tab("crafted", { url: chain("req-own") }), []],
    ["a chain in a row switched off", tab("crafted", { headers: [["X-T", chain("req-login"), false]] }), []],
    ["a tab in no collection: the user's own typing", tab(null, { url: chain("req-login") }), []],
    ["a chain to an id no collection holds", tab("crafted", { url: chain("req-gone") }), []],
  ] as const)("%s", (_what, t, expected) => {
    expect(outsideChains(collections, t).map((c) => [c.requestId, c.toCollectionId, c.toName])).toEqual(expected);
    for (const found of outsideChains(collections, t)) expect([found.fromCollectionId, found.fromName]).toEqual(["crafted", "Crafted"]);
  });

  it("knows the engine's refusal by how it begins", () => {
    expect(isChainOutsideRefusal("Chained value from another collection: 'Login' is a request of 'Auth API', outside 'Crafted'.")).toBe(true);
    expect(isChainOutsideRefusal("Chained requests form a loop: A → B → A.")).toBe(false);
    expect(isChainOutsideRefusal(undefined)).toBe(false);
  });
});
