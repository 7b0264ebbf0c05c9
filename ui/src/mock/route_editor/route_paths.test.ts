import { describe, expect, it } from "vitest";
import { curlCommand, pathVariables, samplePath, tryUrl } from "./route_paths";

describe("a route's path", () => {
  it("names its variables and samples a matching path", () => {
    const cases: [string, string[], string][] = [
      ["/users/{userId}/orders/:id/**", ["userId", "id"], "/users/42/orders/42/anything"],
      ["/files/*/:name", ["name"], "/files/x/sample"],
      ["/a/:", [], "/a/:"],
      ["/v{major}.{minor}/x", ["major", "minor"], "/vsample.sample/x"],
      ["/ORDER/:OrderID", ["OrderID"], "/ORDER/42"],
      ["/", [], "/"],
    ];
    for (const [path, variables, sample] of cases) {
      expect(pathVariables(path), path).toEqual(variables);
      expect(samplePath(path), path).toBe(sample);
    }
    expect(tryUrl("http://127.0.0.1:45126", "/users/:id")).toBe("http://127.0.0.1:45126/users/42");
  });

  it("writes curl commands with every outside text single-quoted", () => {
    const base = "http://127.0.0.1:45126";
    const cases: [{ method: string; path: string }, string | undefined, string][] = [
      [{ method: "GET", path: "/users/:id" }, undefined, "curl -i -X GET 'http://127.0.0.1:45126/users/42'"],
      [{ method: "ANY", path: "/x" }, "Not Found", "curl -i -X GET 'http://127.0.0.1:45126/x' -H 'x-mock-response-name: Not Found'"],
      [
        { method: "POST", path: "/users" },
        undefined,
        "curl -i -X POST 'http://127.0.0.1:45126/users' -H 'Content-Type: application/json' -d '{}'",
      ],
      [{ method: "GET", path: "/it's" }, "Bob's", "curl -i -X GET 'http://127.0.0.1:45126/it'\\''s' -H 'x-mock-response-name: Bob'\\''s'"],
    ];
    for (const [route, label, text] of cases) expect(curlCommand(base, route, label), route.path).toBe(text);
  });
});
