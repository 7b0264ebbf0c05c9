import { describe, expect, it } from "vitest";
import type { MockRoute } from "../gen/commands";
import { probeSuggestions, samplePath } from "./probe_paths";

describe("test run paths", () => {
  it("fills route variables and wildcards", () => {
    const cases: [string, string][] = [
      ["/users/{userId}/orders/:id/**", "/users/42/orders/42/anything"],
      ["/files/*/:name", "/files/x/sample"],
      ["/files/{name}.json", "/files/sample.json"],
      ["/", "/"],
    ];
    for (const [path, sample] of cases) expect(samplePath(path)).toBe(sample);
  });

  it("suggests enabled GET and ANY routes once each", () => {
    const route = (method: string, path: string, enabled = true) => ({ method, path, enabled }) as MockRoute;
    const routes = [route("GET", "/users/:id"), route("POST", "/users"), route("ANY", "/health"), route("GET", "/off", false), route("GET", "/users/:userId")];
    expect(probeSuggestions(routes)).toEqual(["/users/42", "/health"]);
    expect(probeSuggestions(undefined)).toEqual([]);
  });
});
