import { describe, expect, it } from "vitest";
import type { MockRoute } from "../../gen/commands";
import { newResponse, newRouteTemplate } from "./route_model";
import { tryTabFields } from "./route_try";

describe("Try it", () => {
  it("aims a request tab at the route, asking by name only for a response other than the default", () => {
    const route: MockRoute = { ...newRouteTemplate(), id: "rt-1" };
    route.responses.push(newResponse(404));
    const cases: [Partial<MockRoute>, number | undefined, [string, string, string, string[]]][] = [
      [{}, undefined, ["Mock: GET /users/:id", "GET", "http://127.0.0.1:45126/users/42", []]],
      [{}, 0, ["Mock: GET /users/:id", "GET", "http://127.0.0.1:45126/users/42", []]],
      [{ name: "User", method: "ANY" }, 1, ["Mock: User", "GET", "http://127.0.0.1:45126/users/42", ["x-mock-response-name: Not Found"]]],
      [{ method: "POST", path: "/files/*/:name" }, 1, ["Mock: POST /files/*/:name", "POST", "http://127.0.0.1:45126/files/x/sample", ["x-mock-response-name: Not Found"]]],
    ];
    for (const [fields, index, [name, method, url, headers]] of cases) {
      const tab = tryTabFields("http://127.0.0.1:45126", { ...route, ...fields }, index);
      expect([tab.name, tab.method, tab.url, tab.headers!.map((h) => `${h.key}: ${h.value}`)], `${fields.method ?? "GET"} ${index}`).toEqual([name, method, url, headers]);
      expect(tab.headers!.every((h) => h.enabled && h.description === "Pick this mock response")).toBe(true);
    }
  });
});
