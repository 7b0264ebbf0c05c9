import { describe, expect, it } from "vitest";
import type { AuthConfig } from "../gen/commands";
import type { NetworkSettings } from "../workbench/tab_types";
import { collection, folder } from "../collections/fixtures.test_support";
import { authWithDefaults, networkDefaults } from "../workbench/tab_defaults";
import { authDraft, authToSave, networkDraft, scopeInfo } from "./settings_scope";
import type { SettingsTarget } from "./settings_store";

const net = (timeout_ms: number) => ({ ...networkDefaults(), timeout_ms }) as NetworkSettings;
const bearer = authWithDefaults({ type: "bearer" } as Partial<AuthConfig>);
const global = net(30000);
const tree = collection(
  "c1",
  "Payments",
  [folder("outer", { name: "Outer API", network: { timeout_ms: 1500 } as NetworkSettings, auth: bearer }), folder("outer/inner"), folder("outer/inner/deep")],
  [],
);
const withOwn = collection("c2", "Own", [folder("f", { network: net(700) })], [], { network: net(9000), auth: bearer });
const list = [tree, withOwn];
const at = (target: SettingsTarget) => scopeInfo(list, global, target);

describe("the settings view's target", () => {
  it.each([
    ["global", { kind: "global" }, true, "Global", [], "Global", 30000],
    ["a collection inherits the global settings", { kind: "collection", collectionId: "c1" }, true, "Payments", ["Payments"], "Global", 30000],
    ["a folder under a folder with settings", { kind: "folder", collectionId: "c1", folderPath: "outer/inner" }, true, "inner", ["Payments", "Outer API", "inner"], 'Folder "Outer API"', 1500],
    ["a folder two levels below them", { kind: "folder", collectionId: "c1", folderPath: "outer/inner/deep" }, true, "deep", ["Payments", "Outer API", "inner", "deep"], 'Folder "Outer API"', 1500],
    ["a top folder of a collection with settings", { kind: "folder", collectionId: "c2", folderPath: "f" }, true, "f", ["Own", "f"], 'Collection "Own"', 9000],
    ["a removed collection", { kind: "collection", collectionId: "gone" }, false, "Not found", [], "Global", 30000],
    ["a removed folder", { kind: "folder", collectionId: "c1", folderPath: "nope" }, false, "Not found", [], "Global", 30000],
  ] as [string, SettingsTarget, boolean, string, string[], string, number][])("%s", (_what, target, exists, title, crumbs, source, timeout) => {
    const info = at(target);
    expect([info.exists, info.title, info.crumbs, info.parentNetwork.source, info.parentNetwork.settings.timeout_ms]).toEqual([exists, title, crumbs, source, timeout]);
  });

  it("the network copy: own settings over the defaults, else the parent's, inheriting", () => {
    const own = networkDraft({ kind: "folder", collectionId: "c1", folderPath: "outer" }, at({ kind: "folder", collectionId: "c1", folderPath: "outer" }));
    expect(own).toEqual({ inherit: false, value: { ...networkDefaults(), timeout_ms: 1500 } });
    const below = { kind: "folder", collectionId: "c1", folderPath: "outer/inner" } as const;
    expect(networkDraft(below, at(below))).toEqual({ inherit: true, value: { ...networkDefaults(), timeout_ms: 1500 } });
    expect(networkDraft({ kind: "global" }, at({ kind: "global" })).inherit).toBe(false);
  });

  it.each([
    ["a folder without auth starts on inherit", { kind: "folder", collectionId: "c1", folderPath: "outer/inner" }, "inherit"],
    ["a collection without auth starts on none", { kind: "collection", collectionId: "c1" }, "none"],
    ["own auth is kept", { kind: "collection", collectionId: "c2" }, "bearer"],
  ] as [string, SettingsTarget, string][])("%s", (_what, target, type) => {
    expect(authDraft(target, at(target)).type).toBe(type);
  });

  it.each([
    ["inherit on a folder", "folder", "inherit", null],
    ["none on a collection removes its auth", "collection", "none", null],
    ["none on a folder is a real auth", "folder", "none", "none"],
    ["a scheme is saved", "collection", "bearer", "bearer"],
  ] as const)("saving %s", (_what, kind, type, sent) => {
    const target: SettingsTarget = kind === "folder" ? { kind, collectionId: "c1", folderPath: "outer" } : { kind, collectionId: "c1" };
    expect(authToSave(target, authWithDefaults({ type } as Partial<AuthConfig>))?.type ?? null).toBe(sent);
  });
});
