import { describe, expect, it } from "vitest";
import { blankStarterRow, draftName, draftSource, namePlaceholder, starterRows, starterStatus } from "./mock_draft";

describe("the create page's draft", () => {
  it("makes one route per starter row with a path, each with its one response", () => {
    const rows = [...starterRows(), blankStarterRow(), { method: "DELETE", path: " /users/:id ", status: 204, body: " " }];
    const source = draftSource({ kind: "scratch", rows, collectionId: null, openapiPath: null });
    if (source?.kind !== "blank") throw new Error("expected a blank source");
    expect(source.routes.map((r) => `${r.method} ${r.path}`)).toEqual(["GET /users", "GET /users/:id", "POST /users", "DELETE /users/:id"]);
    const [first, , post, remove] = source.routes;
    expect(first.responses[0]).toMatchObject({ name: "OK", status: 200, delay_ms: 0 });
    expect(first.responses[0].headers.map((h) => [h.key, h.value, h.enabled])).toEqual([["Content-Type", "application/json", true]]);
    expect(post.responses[0].name).toBe("Created");
    expect(remove.responses[0].headers).toEqual([]);
    expect(first).toMatchObject({ id: "", enabled: true, origin: "manual", origin_id: null, rules: [], hits: 0 });
    expect(draftSource({ kind: "scratch", rows: [], collectionId: null, openapiPath: null })).toEqual({ kind: "blank", routes: [] });
  });

  it("needs a collection or a file for those sources", () => {
    const base = { rows: [], collectionId: null, openapiPath: null };
    expect(draftSource({ ...base, kind: "collection" })).toBeNull();
    expect(draftSource({ ...base, kind: "openapi" })).toBeNull();
    expect(draftSource({ ...base, kind: "collection", collectionId: "c1" })).toEqual({ kind: "collection", collection_id: "c1" });
    expect(draftSource({ ...base, kind: "openapi", openapiPath: "/tmp/p.json" })).toEqual({ kind: "openapi", path: "/tmp/p.json" });
  });

  it("sends the shown placeholder as the name, except for an OpenAPI file, whose title the engine takes", () => {
    expect(namePlaceholder("scratch", 0, null, false)).toBe("My mock server");
    expect(namePlaceholder("scratch", 2, null, false)).toBe("Mock server 3");
    expect(namePlaceholder("collection", 0, "Demo", false)).toBe("Demo");
    expect(namePlaceholder("openapi", 0, null, true)).toBe("Name from the spec title");
    expect(draftName("scratch", "  ", "My mock server")).toBe("My mock server");
    expect(draftName("scratch", " Orders ", "My mock server")).toBe("Orders");
    expect(draftName("openapi", "", "Name from the spec title")).toBe("");
  });

  it("reads a status field's text, with no number or 0 as 200", () => {
    expect(["404", "abc", "0", ""].map(starterStatus)).toEqual([404, 200, 200, 200]);
  });
});
