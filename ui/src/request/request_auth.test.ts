import { describe, expect, it } from "vitest";
import type { AuthConfig, AuthType } from "../gen/commands";
import { authWithDefaults } from "../workbench/tab_defaults";
import { collection, folder, request } from "../collections/fixtures.test_support";
import { authSectionMark, inheritedAuthOfTab, sentAuthType } from "./request_auth";

const auth = (type: AuthType) => authWithDefaults({ type, bearer: { token: "t", prefix: "Bearer" } } as Partial<AuthConfig>);

const collections = [
  collection(
    "c1",
    "Payments",
    [folder("f1", { name: "F1", auth: auth("bearer") }), folder("f1/inner", { auth: auth("inherit") }), folder("bare")],
    [request("in-f1", "In F1", "f1"), request("deeper", "Deeper", "f1/inner"), request("in-bare", "In bare", "bare")],
  ),
  collection("c2", "Signed", [], [request("at-root", "At root", null)], { auth: auth("digest") }),
  collection("c3", "Basic", [folder("open", { auth: auth("none") })], [request("in-open", "In open", "open")], {
    auth: auth("basic"),
  }),
];

describe("the Auth section's mark", () => {
  it.each([
    ["inherits a folder's Bearer Token", "in-f1", "inherit", true, "Sends Bearer Token"],
    ["inherits through a folder that inherits", "deeper", "inherit", true, "Sends Bearer Token"],
    ["inherits the collection's scheme", "at-root", "inherit", true, "Sends Digest Auth"],
    ["inherits where nothing above sets auth", "in-bare", "inherit", false, "No auth"],
    ["a tab saved nowhere inherits nothing", "nowhere", "inherit", false, "No auth"],
    ["its own scheme over the folder's", "in-f1", "basic", true, "Sends Basic Auth"],
    ["its own none over the folder's", "in-f1", "none", false, "No auth"],
  ] as const)("%s", (_what, id, own, dot, title) => {
    const inherited = inheritedAuthOfTab(collections, { id, collection_id: null });
    expect(authSectionMark(sentAuthType(own, inherited))).toEqual({ dot, title });
  });

  // An unsaved tab under a collection (opened there, or whose saved request was deleted)
  // inherits the collection's own auth, as the send does; where its collection holds its
  // request, the request's folders come first.
  it.each([
    ["an unsaved tab under a collection's Basic auth", "deleted", "c3", true, "Sends Basic Auth", 'Collection "Basic"'],
    ["an unsaved tab under a collection that sets none", "deleted", "c1", false, "No auth", "None"],
    ["a saved tab of its collection, in a folder that sets none", "in-open", "c3", false, "No auth", 'Folder "open"'],
    ["a tab whose collection does not hold it, saved in another", "at-root", "c3", true, "Sends Basic Auth", 'Collection "Basic"'],
    ["a tab whose collection is gone, saved in another", "at-root", "gone", true, "Sends Digest Auth", 'Collection "Signed"'],
    ["a tab whose collection is gone, saved nowhere", "deleted", "gone", false, "No auth", null],
  ] as const)("%s", (_what, id, collection_id, dot, title, source) => {
    const inherited = inheritedAuthOfTab(collections, { id, collection_id });
    expect(authSectionMark(sentAuthType("inherit", inherited))).toEqual({ dot, title });
    expect(inherited?.source ?? null).toBe(source);
  });

  it("names the source the editor names", () => {
    expect(inheritedAuthOfTab(collections, { id: "deeper", collection_id: "c1" })?.source).toBe('Folder "F1"');
    expect(sentAuthType(undefined, null)).toBe("none");
  });
});
