import { describe, expect, it } from "vitest";
import { parseResolveOverride } from "./resolve_override";

describe("parseResolveOverride", () => {
  const cases: [string, ReturnType<typeof parseResolveOverride>][] = [
    ["--resolve api.local:443:10.0.0.5", { host: "api.local", port: 443, ip: "10.0.0.5" }],
    ["  --resolve   api.local:443:10.0.0.5  ", { host: "api.local", port: 443, ip: "10.0.0.5" }],
    ["api.local:*:127.0.0.1", { host: "api.local", port: 0, ip: "127.0.0.1" }],
    ["api.local::127.0.0.1", { host: "api.local", port: 0, ip: "127.0.0.1" }],
    ["api.local -> 127.0.0.1", { host: "api.local", port: 0, ip: "127.0.0.1" }],
    ["api.local->127.0.0.1", { host: "api.local", port: 0, ip: "127.0.0.1" }],
    ["api.local:8443 -> ::1", { host: "api.local", port: 8443, ip: "::1" }],
    ["api.local:* -> 10.1.2.3", { host: "api.local", port: 0, ip: "10.1.2.3" }],
    ["api.local:443:fe80::1", { host: "api.local", port: 443, ip: "fe80::1" }],
    ["api.local:443:[::1]", { host: "api.local", port: 443, ip: "[::1]" }],
    ["api.local:70000:10.0.0.5", { host: "api.local", port: 65535, ip: "10.0.0.5" }],
    ["api.local:abc:10.0.0.5", { host: "api.local", port: 0, ip: "10.0.0.5" }],
    ["api.local:443", null],
    ["api.local", null],
    ["", null],
    ["--resolve", null],
    [":443:10.0.0.5", null],
    ["api.local:443:", null],
    ["api local -> 10.0.0.5", null],
  ];
  it.each(cases)("%j", (text, expected) => {
    expect(parseResolveOverride(text)).toEqual(expected);
  });
});
