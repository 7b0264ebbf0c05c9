import { describe, expect, it } from "vitest";
import { holdsKeychainReference, markedFieldsStillStored, proxyUrlPasswordReference, urlWithoutPassword } from "./stored_secret_forms";

// The engine's stored form of a proxy password: the reference, every byte but the
// unreserved ones percent-encoded.
const encoded = "%24keychain%3Anetproxy%3Afolder%3Acol-authc%3Af1";
const reference = "$keychain:netproxy:folder:col-authc:f1";

describe("a keychain reference in a stored network value", () => {
  it.each([
    ["a whole-value reference", "$keychain:netcert:folder:col-authc:f1", null, true],
    ["a proxy URL whose password is a percent-encoded reference", `http://alice:${encoded}@127.0.0.1:8888`, reference, true],
    ["lower-case escapes", `http://alice:${encoded.toLowerCase()}@127.0.0.1:8888`, "$keychain:netproxy:folder:col-authc:f1", true],
    ["a SOCKS5 URL with a path after the host", `socks5://bob:${encoded}@proxy.local:1080/x`, reference, true],
    ["a URL without a scheme", `alice:${encoded}@127.0.0.1:8888`, reference, true],
    ["a plain password", "http://alice:s3cret@127.0.0.1:8888", null, false],
    ["a reference in the user name only", `http://${encoded}@127.0.0.1:8888`, null, false],
    ["a reference after the host (not user information)", `http://127.0.0.1:8888/?p=${encoded}@x`, null, false],
    ["an empty password", "http://alice:@127.0.0.1:8888", null, false],
    ["a broken escape stays as typed", "http://alice:%zz%24keychain%3Ax@h:1", null, false],
    ["the prefix in capitals", "http://alice:%24KEYCHAIN%3Ax@h:1", null, false],
    ["no URL at all", "", null, false],
  ] as [string, string, string | null, boolean][])("%s", (_what, value, password, holds) => {
    expect(proxyUrlPasswordReference(value)).toBe(password);
    expect(holdsKeychainReference(value)).toBe(holds);
  });

  it.each([
    ["the user name stays", `http://alice:${encoded}@127.0.0.1:8888`, "http://alice@127.0.0.1:8888"],
    ["no user name: no user information left", `http://:${encoded}@127.0.0.1:8888/p`, "http://127.0.0.1:8888/p"],
    ["a URL without a password is unchanged", "http://127.0.0.1:8888", "http://127.0.0.1:8888"],
  ])("Replace of a proxy password: %s", (_what, url, left) => {
    expect(urlWithoutPassword(url)).toBe(left);
    expect(holdsKeychainReference(left)).toBe(false);
  });

  it("a mark applies while the form still shows the stored value", () => {
    const stored = { proxy_url: `http://alice:${encoded}@127.0.0.1:8888`, client_cert_passphrase: "$keychain:netcert:folder:col-authc:f1" };
    const fields = ["proxy_url", "client_cert_passphrase"];
    expect(markedFieldsStillStored(fields, { ...stored }, stored)).toEqual(fields);
    // A copy of other settings (the inherited ones), or a value typed since, is not the marked one.
    expect(markedFieldsStillStored(fields, { ...stored, proxy_url: "http://alice@127.0.0.1:8888" }, stored)).toEqual(["client_cert_passphrase"]);
    expect(markedFieldsStillStored(fields, { ...stored, client_cert_passphrase: "typed" }, stored)).toEqual(["proxy_url"]);
    expect(markedFieldsStillStored(fields, stored, null)).toEqual([]);
    expect(markedFieldsStillStored(["dns_servers"], stored, stored)).toEqual([]);
  });
});
