import { describe, expect, it } from "vitest";
import { PRE_REQUEST_SNIPPETS, TEST_SNIPPETS } from "./script_snippets";

// Compiles a script as the sandbox runs it (top-level await allowed) without running it.
const AsyncFunction = Object.getPrototypeOf(async () => {}).constructor as new (body: string) => unknown;

describe("script snippets", () => {
  it("lists ten pre-request and nine test snippets, each valid JavaScript", () => {
    expect(PRE_REQUEST_SNIPPETS.map((s) => s.label)).toEqual([
      "Set a variable (this send)",
      "Set an environment variable",
      "Get an environment variable",
      "Set a global variable",
      "Set a collection variable",
      "HMAC-SHA256 signature",
      "Timestamp + nonce",
      "Add / replace a header",
      "Fetch a token (pm.sendRequest)",
      "Log to the console",
    ]);
    expect(TEST_SNIPPETS.map((s) => s.label)).toEqual([
      "Status code is 200",
      "Response time below 500 ms",
      "Body contains a string",
      "Check a JSON value",
      "Content-Type header is present",
      "Response is valid JSON",
      "Validate a JSON schema",
      "Save a value to the environment",
      "Log the response",
    ]);
    for (const s of [...PRE_REQUEST_SNIPPETS, ...TEST_SNIPPETS]) expect(() => new AsyncFunction(s.text), s.label).not.toThrow();
  });

  it("the one-line snippets insert their exact text", () => {
    const text = (label: string) => [...PRE_REQUEST_SNIPPETS, ...TEST_SNIPPETS].find((s) => s.label === label)!.text;
    expect(text("Add / replace a header")).toBe('pm.request.headers.upsert({ key: "X-Request-Id", value: crypto.uuid() });');
    expect(text("Response is valid JSON")).toBe('pm.test("Response is JSON", () => pm.response.to.be.json);');
    expect(text("Status code is 200")).toBe('pm.test("Status code is 200", () => {\n  pm.response.to.have.status(200);\n});');
  });
});
