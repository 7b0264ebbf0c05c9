import { beforeEach, describe, expect, it } from "vitest";
import type { CommandReply, MockImportResult, MockRoute } from "../gen/commands";
import { setToastState, toastState } from "../workbench/toast_store";
import { importCollectionRoutes, importedMessage, importOpenApiRoutes, setMockImportEnv, syncCollectionRoutes, type MockImportEnv } from "./mock_imports";
import { mockState, setMockState, setMockStoreEnv } from "./mock_store";

function route(id: string): MockRoute {
  return { id, path: `/${id}` } as MockRoute;
}

/** A scripted engine answering every import with `reply`, recording what was asked. */
function fakeImports(reply: CommandReply<MockImportResult>, picked: string | null = "/tmp/api.yaml") {
  const asked: string[] = [];
  setMockImportEnv({
    pickFile: async () => picked,
    commands: {
      mockImportCollection: async (server: string, collection: string) => (asked.push(`collection ${server} ${collection}`), reply),
      mockSyncCollection: async (server: string) => (asked.push(`sync ${server}`), reply),
      mockImportOpenapi: async (server: string, path: string) => (asked.push(`openapi ${server} ${path}`), reply),
    } as MockImportEnv["commands"],
  });
  return asked;
}

const toasts = () => toastState.toasts.map((t) => [t.kind, t.title, t.message]);

describe("adding routes to a mock server", () => {
  beforeEach(() => {
    setMockStoreEnv({ desktop: () => true });
    setToastState("toasts", []);
    setMockState("routes", "m1", [route("old")]);
  });

  it("words what was added and replaced", () => {
    const cases: [number, number, string][] = [
      [1, 0, "1 route added."],
      [1, 1, "1 route added, 1 replaced."],
      [3, 2, "3 routes added, 2 replaced."],
      [0, 4, "0 routes added, 4 replaced."],
      [1204, 0, "1,204 routes added."],
    ];
    for (const [added, replaced, text] of cases) expect(importedMessage(added, replaced), `${added}/${replaced}`).toBe(text);
  });

  it("each import takes the engine's route list, toasts the source and three of the notes", async () => {
    const notes = ["n1", "n2", "n3", "n4", "n5"];
    const reply: CommandReply<MockImportResult> = { status: "ok", data: { routes: [route("old"), route("new")], added: 3, replaced: 2, source_label: "Shop API", notes } };
    const runs: [string, () => Promise<boolean>, string][] = [
      ["collection", () => importCollectionRoutes("m1", "c1"), "collection m1 c1"],
      ["sync", () => syncCollectionRoutes("m1"), "sync m1"],
      ["openapi", () => importOpenApiRoutes("m1"), "openapi m1 /tmp/api.yaml"],
    ];
    for (const [what, run, call] of runs) {
      setToastState("toasts", []);
      const asked = fakeImports(reply);
      expect(await run(), what).toBe(true);
      expect(asked, what).toEqual([call]);
      expect(mockState.routes.m1.map((r) => r.id), what).toEqual(["old", "new"]);
      expect(toasts(), what).toEqual([
        ["success", "Routes from Shop API", "3 routes added, 2 replaced."],
        ["info", "Shop API", "n1"],
        ["info", "Shop API", "n2"],
        ["info", "Shop API", "n3"],
      ]);
    }
  });

  it("a refusal keeps the routes and names what failed; a cancelled pick asks nothing", async () => {
    const refused: CommandReply<MockImportResult> = { status: "error", error: { kind: "NotFound", message: "Collection 'c9' is not loaded" } };
    const runs: [() => Promise<boolean>, string][] = [
      [() => importCollectionRoutes("m1", "c9"), "Import failed"],
      [() => syncCollectionRoutes("m1"), "Sync failed"],
      [() => importOpenApiRoutes("m1"), "Import failed"],
    ];
    for (const [run, title] of runs) {
      setToastState("toasts", []);
      fakeImports(refused);
      expect(await run()).toBe(false);
      expect(mockState.routes.m1.map((r) => r.id)).toEqual(["old"]);
      expect(toasts()).toEqual([["error", title, "Collection 'c9' is not loaded"]]);
    }
    setToastState("toasts", []);
    const asked = fakeImports(refused, null);
    expect(await importOpenApiRoutes("m1")).toBe(false);
    expect([asked, toasts()]).toEqual([[], []]);
  });
});
