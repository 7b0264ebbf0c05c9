import { describe, expect, it } from "vitest";
import type { KeyValueRow } from "../gen/commands";
import { defaultProxyStatus } from "./proxy_store";
import { exchangeAsCurl, exchangeContentType, hostListChanged, parseHostList, proxyPort, sampleCurl } from "./proxy_texts";
import { body, detailOf, exchange } from "./proxy_fixtures.test_support";

const header = (key: string, value: string): KeyValueRow => ({ id: key, key, value, description: "", enabled: true });

describe("content type of an exchange", () => {
  it("classifies by the response's type, else the request's; CONNECT is always a tunnel", () => {
    const cases: [string, string, string, string][] = [
      ["CONNECT", "application/json", "text/html", "tunnel"],
      ["GET", "application/problem+json; charset=utf-8", "", "json"],
      ["GET", "text/html", "", "html"],
      ["GET", "application/atom+xml", "", "xml"],
      ["GET", "image/png", "", "image"],
      ["GET", "text/plain", "", "text"],
      ["GET", "application/javascript", "", "text"],
      ["GET", "TEXT/CSS", "", "text"],
      ["GET", "application/octet-stream", "", "other"],
      ["POST", "", "application/json", "json"],
      ["GET", "", "", "other"],
    ];
    for (const [method, response, request, type] of cases) {
      expect(exchangeContentType({ method, response_content_type: response, request_content_type: request }), `${method} ${response} ${request}`).toBe(type);
    }
  });
});

describe("curl texts", () => {
  const status = (decrypt: boolean, cert: string) => {
    const s = defaultProxyStatus();
    s.proxy_url = "http://127.0.0.1:9000";
    s.settings.https_decrypt = decrypt;
    s.ca.cert_path = cert;
    return s;
  };
  it("the sample trusts the CA only over https with decryption on", () => {
    expect(sampleCurl(status(false, ""), false)).toBe('curl -x http://127.0.0.1:9000 "http://httpbin.org/get?captured_by=corvanite" -H "X-App-Client: ZiridoZor"');
    expect(sampleCurl(status(true, "/d/ca.pem"), true)).toBe(
      'curl -x http://127.0.0.1:9000 --cacert "/d/ca.pem" "https://httpbin.org/get?captured_by=corvanite" -H "X-App-Client: ZiridoZor"',
    );
    expect(sampleCurl(status(true, ""), true)).toContain('--cacert "corvanite-root-ca.pem"');
    expect(sampleCurl(status(false, "/d/ca.pem"), true)).not.toContain("--cacert");
  });

  it("an exchange quotes every word, leaves out the client's own headers and sends only a whole text body", () => {
    const headers = ["Host", "content-length", "Connection", "Proxy-Connection", "Accept-Encoding", "Transfer-Encoding"].map((k) => header(k, "x"));
    const detail = detailOf(exchange(1, { method: "POST", url: "http://api.local/it's" }), {
      request_headers: [...headers, header("X-Note", "it's")],
      request_body: body({ size: 6, stored: 6, kind: "text", text: "it's" }),
    });
    expect(exchangeAsCurl(detail)).toBe(["curl -X POST 'http://api.local/it'\\''s'", "  -H 'X-Note: it'\\''s'", "  --data-raw 'it'\\''s'"].join(" \\\n"));
    const bodies = [body({ size: 10, truncated: true, text: "x" }), body({ size: 10, is_binary: true, text: "00" }), body({ size: 10, kind: "multipart", text: "--b" }), body()];
    for (const request_body of bodies) expect(exchangeAsCurl({ ...detail, request_body })).not.toContain("--data-raw");
  });
});

describe("host lists", () => {
  it("split at commas and line breaks, trimmed, empty entries dropped", () => {
    expect(parseHostList("host-a, host-b\nhost-c")).toEqual(["host-a", "host-b", "host-c"]);
    expect(parseHostList(" , \n\n")).toEqual([]);
  });
  it("count as changed only when the parsed list differs", () => {
    const stored = ["host-a", "host-b", "host-c"];
    const cases: [string, boolean][] = [
      ["host-a\nhost-b\nhost-c", false],
      ["  host-a ,host-b,\n\nhost-c  ", false],
      ["host-a,host-b,host-c,", false],
      ["host-a\nhost-c\nhost-b", true],
      ["host-a\nhost-b", true],
    ];
    for (const [text, changed] of cases) expect(hostListChanged(text, stored), JSON.stringify(text)).toBe(changed);
    expect(hostListChanged("", undefined)).toBe(false);
  });
});

describe("proxy port", () => {
  it("comes from the address, else the stored settings", () => {
    const s = defaultProxyStatus();
    s.settings.port = 0;
    s.proxy_url = "http://127.0.0.1:41234";
    expect(proxyPort(s)).toBe(41234);
    s.proxy_url = "";
    s.settings.port = 8888;
    expect(proxyPort(s)).toBe(8888);
  });
});
