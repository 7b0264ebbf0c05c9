import { describe, expect, it } from "vitest";
import { CompletionContext } from "@codemirror/autocomplete";
import { EditorState } from "@codemirror/state";
import { ASSERTION_WORDS, SCRIPT_MEMBERS, scriptCompletionSource, scriptCompletionsFor } from "./script_completions";

const labels = (before: string, explicit = false) => scriptCompletionsFor(before, explicit)?.options.map((o) => o.label) ?? [];

describe("script completions", () => {
  it("offers what the text before the caret asks for", () => {
    const assertionWords = ASSERTION_WORDS.map(([w]) => w);
    const cases: [string, string[]][] = [
      ["pm.response.to.be.", ["ok", "success", "json", "clientError", "serverError", "notFound", "unauthorized", "forbidden", "badRequest"]],
      ["pm.expect(x).to.", assertionWords],
      ["  pm.expect(pm.response.code).to.be.", assertionWords],
      ["pm.expect(pm.response.json().items).to.have.", assertionWords],
      ["expect(x).to.be.ab", ["above"]],
      ["foo.ba", []],
      ["cr", ["crypto", "CryptoJS"]],
      ["const sig = crypto.hm", ["hmacSha256", "hmacSha512", "hmacSha1"]],
      ["pm.", SCRIPT_MEMBERS.pm.map(([m]) => m)],
      ["pm.environment.", ["get", "set", "unset", "has", "toObject", "clear", "replaceIn", "name"]],
      ["pm.variables.", ["get", "set", "unset", "has", "toObject", "replaceIn"]],
      ["pm.iterationData.", ["get", "has", "toObject"]],
      ["pm.response.headers.up", ["upsert"]],
      ["CryptoJS.enc.", ["Hex", "Base64", "Base64url", "Utf8"]],
      ["console.", ["log", "info", "warn", "error", "debug"]],
      ['pm.test("Sta', []],
      ["pm.response.json().", []],
      ["x.pm.", []],
      ["pm.nosuch.", []],
      ["", []],
    ];
    for (const [before, expected] of cases) expect(labels(before), before).toEqual(expected);
    expect(SCRIPT_MEMBERS._).toHaveLength(50);
  });

  it("offers the globals on request with nothing typed, and none right after a word", () => {
    expect(labels("", true)).toEqual(["pm", "crypto", "CryptoJS", "_", "console", "require", "setTimeout", "atob", "btoa"]);
    expect(labels("foo(", true)).toHaveLength(9);
    expect(labels("x = ")).toEqual([]);
  });

  it("members with a call in their detail are methods, the others properties", () => {
    const types = Object.fromEntries(scriptCompletionsFor("pm.", false)!.options.map((o) => [o.label, o.type]));
    expect(types.test).toBe("method");
    expect(types.cookies).toBe("property");
    expect(types.execution).toBe("method");
    const global = scriptCompletionsFor("cr", false)!.options[0];
    expect(global).toEqual({ label: "crypto", type: "variable", detail: "Hashing, HMAC and base64, run by the engine" });
    expect(scriptCompletionsFor("at", false)!.options[0]).toEqual({ label: "atob", type: "variable" });
  });

  it("replaces the partial word in the editor's line", () => {
    const doc = "const a = 1;\n  pm.response.to.be.su";
    const state = EditorState.create({ doc });
    const result = scriptCompletionSource(new CompletionContext(state, doc.length, false))!;
    expect(result.from).toBe(doc.length - 2);
    expect(result.options.map((o) => o.label)).toEqual(["success"]);
    expect(result.options[0].detail).toBe("2xx");
  });
});
