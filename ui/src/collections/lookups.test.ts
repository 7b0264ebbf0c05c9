import { describe, expect, it } from "vitest";
import type { AuthConfig } from "../gen/commands";
import type { NetworkSettings } from "../workbench/tab_types";
import { networkDefaults, authWithDefaults } from "../workbench/tab_defaults";
import { collection, folder, request } from "./fixtures.test_support";
import { effectiveAuth, effectiveNetwork, requestLocation, savedRequestOfTab } from "./lookups";

const net = (timeout_ms: number) => ({ ...networkDefaults(), timeout_ms }) as NetworkSettings;
const auth = (type: AuthConfig["type"], token = "") => authWithDefaults({ type, bearer: { token, prefix: "Bearer" } } as Partial<AuthConfig>);

const withSettings = collection(
  "c1",
  "Payments",
  [
    folder("a", { network: net(1000), auth: auth("bearer", "A") }),
    folder("a/b", { auth: auth("inherit") }),
    folder("a/b/c"),
    folder("plain"),
  ],
  [request("same", "In c1", null)],
  { network: net(5000), auth: auth("basic") },
);
const bare = collection("c2", "Bare", [folder("x")], [request("same", "In c2", null), request("only2", "Only", "x")]);
const global = net(30000);

describe("the saved request of a tab", () => {
  it.each([
    ["the tab's own collection first", "same", "c2", "In c2"],
    ["else the first collection that has it", "same", null, "In c1"],
    ["a collection id that does not hold it", "only2", "c1", "Only"],
    ["not saved anywhere", "nowhere", "c1", undefined],
  ])("%s", (_what, tabId, collectionId, name) => {
    expect(savedRequestOfTab([withSettings, bare], tabId, collectionId)?.name).toBe(name);
  });
});

describe("effective network settings", () => {
  it.each([
    ["a folder's own settings", "c1", "a", 1000, 'Folder "a"', "folder", "a"],
    ["the nearest parent folder with settings", "c1", "a/b/c", 1000, 'Folder "a"', "folder", "a"],
    ["a folder without settings falls to the collection", "c1", "plain", 5000, 'Collection "Payments"', "collection"],
    ["the collection root", "c1", null, 5000, 'Collection "Payments"', "collection"],
    ["nothing set anywhere: the global settings", "c2", "x", 30000, "Global", "global"],
    ["an unknown collection: the global settings", "gone", null, 30000, "Global", "global"],
  ])("%s", (_what, collectionId, path, timeout, source, scope, providerPath?: string) => {
    const found = effectiveNetwork([withSettings, bare], global, collectionId, path);
    expect([found.settings.timeout_ms, found.source, found.scope, found.folderPath]).toEqual([timeout, source, scope, providerPath]);
  });

  it("a folder's partial settings are overlaid on the defaults", () => {
    const partial = collection("c3", "P", [folder("f", { network: { timeout_ms: 7 } as NetworkSettings })], []);
    expect(effectiveNetwork([partial], global, "c3", "f").settings).toEqual({ ...networkDefaults(), timeout_ms: 7 });
  });
});

describe("effective auth", () => {
  it.each([
    ["a folder that inherits passes to its parent", "c1", "a/b/c", "bearer", 'Folder "a"'],
    ["the collection's auth below a folder without one", "c1", "plain", "basic", 'Collection "Payments"'],
    ["no auth anywhere", "c2", "x", "none", "None"],
  ])("%s", (_what, collectionId, path, type, source) => {
    const found = effectiveAuth([withSettings, bare], collectionId, path);
    expect([found.auth.type, found.source]).toEqual([type, source]);
  });

  it("the found auth is normalised: missing sections take their defaults", () => {
    const thin = collection("c4", "T", [folder("f", { auth: { type: "bearer", bearer: { token: "t" } } as unknown as AuthConfig })], []);
    const found = effectiveAuth([thin], "c4", "f").auth;
    expect(found.bearer).toEqual({ token: "t", prefix: "Bearer" });
    expect(found.oauth2.grant_type).toBe("authorization_code");
  });
});

describe("the location of a tab's saved request", () => {
  const nested = collection("c3", "C", [folder("a", { name: "A" }), folder("a/b", { name: "B" })], [
    request("deep", "Deep", "a/b", { collection_id: "c3" }),
    request("loose", "Loose", "a/x/", { collection_id: "c3" }),
    request("root", "Root", null, { collection_id: "c3" }),
  ]);
  it.each([
    ["two nested folders by their names", "deep", "c3", { collectionName: "C", folders: ["A", "B"] }],
    ["a segment without a folder record keeps its own text", "loose", null, { collectionName: "C", folders: ["A", "x"] }],
    ["the collection's root: no folders", "root", "c3", { collectionName: "C", folders: [] }],
    ["the tab's own collection first", "same", "c2", { collectionName: "Bare", folders: [] }],
    ["else the first collection that holds it", "same", null, { collectionName: "Payments", folders: [] }],
    ["not saved anywhere", "nowhere", "c3", undefined],
    ["another collection's request of the id is not the tab's", "deep", "c2", undefined],
    ["nor is it for a tab of a collection no longer listed", "same", "c9", undefined],
  ])("%s", (_what, tabId, collectionId, expected) => {
    expect(requestLocation([withSettings, bare, nested], { id: tabId, collection_id: collectionId })).toEqual(expected);
  });
});
