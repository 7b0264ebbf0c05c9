import { describe, expect, it } from "vitest";
import casesText from "../../../tests/fixtures/chain_tokens/cases.json?raw";
import { findRefs } from "../editor/template_refs";
import { chainAgeText, chainPillLabel, chainSummary, chainToken, parseChainToken, policySentence, type ChainSelection } from "./chain_token";

const { cases } = JSON.parse(casesText) as { cases: { selection: ChainSelection; token: string; max_age_secs: number }[] };

describe("chain token writer", () => {
  it.each(cases)("writes $token", ({ selection, token, max_age_secs }) => {
    expect(chainToken(selection)).toBe(token);
    // The field's own scan sees one reference over the whole token, and it reads back.
    const refs = findRefs(`a ${token} b`);
    expect(refs).toHaveLength(1);
    expect(refs[0].to - refs[0].from).toBe(token.length);
    const read = parseChainToken(refs[0].name);
    expect(read).toEqual({ ...selection, maxAgeSecs: max_age_secs });
  });
});

describe("chain token reader", () => {
  const table: [string, Partial<ChainSelection> | undefined][] = [
    ['$chain("r", "body", "$.a")', { policy: "last_response", maxAgeSecs: 300 }],
    [' $chain ( "r" , "cookie" , "sid" , "" ) ', { source: "cookie", policy: "last_response", maxAgeSecs: 300 }],
    ['$chain("r", "body", "$.a", "always_run", "60")', { policy: "always_run", maxAgeSecs: 60 }],
    ['$chain("r", "body", "$.a", "last_response", 0)', { maxAgeSecs: 0 }],
    ['$chain("r", "body", "$.a", "last_response", "0")', { maxAgeSecs: 300 }],
    ['$chain("r", "body", "$.a", "last_response", "soon")', { maxAgeSecs: 300 }],
    ['$chain("r", "headers", "X")', undefined],
    ['$chain("r", "Body", "$.a")', undefined],
    ['$chain(" ", "body", "$.a")', undefined],
    ['$chain("r", "body", " ")', undefined],
    ['$chain("r", "body", "$.a", "sometimes")', undefined],
    ["$chain('r', 'body', '$.a')", undefined],
    ['$chain("r", "body", "$.a",)', undefined],
    ['$chain "r", "body", "$.a"', undefined],
    ["$chain", undefined],
    ["$chainX()", undefined],
  ];
  it.each(table)("%s", (inner, expected) => {
    const read = parseChainToken(inner);
    if (expected === undefined) expect(read).toBeUndefined();
    else expect(read).toMatchObject(expected);
  });
});

describe("chain texts", () => {
  it.each([
    [59, "59s"],
    [90, "2 min"],
    [5400, "2 h"],
    [129600, "2 d"],
    [0, "0s"],
  ])("age %d reads %s", (secs, text) => expect(chainAgeText(secs)).toBe(text));

  it("summary, label and policy sentence", () => {
    const body: ChainSelection = { requestId: "r", source: "body", path: "$.token", policy: "if_missing_or_expired", maxAgeSecs: 90 };
    const header: ChainSelection = { ...body, source: "header", path: "Authorization", policy: "last_response" };
    expect(chainSummary(body)).toBe("$.token");
    expect(chainSummary(header)).toBe("header Authorization");
    expect(chainPillLabel(body, "Login")).toBe("Login · $.token");
    expect(chainPillLabel(body, undefined)).toBe("missing request · $.token");
    expect(chainPillLabel(undefined, "Login")).toBe("invalid chained value");
    expect(policySentence(body)).toBe("Runs it first if missing or older than 2 min");
    expect(policySentence(header)).toBe("Uses its last response");
  });
});
