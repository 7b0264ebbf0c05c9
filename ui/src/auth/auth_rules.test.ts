import { describe, expect, it } from "vitest";
import type { EnvironmentDetail, OAuth2TokenRecord } from "../gen/commands";
import { fillEnvironmentRefs } from "../editor/template_refs";
import { authDefaults } from "../workbench/tab_defaults";
import {
  applyAuthEdit,
  currentOAuthToken,
  deleteTokenQuestion,
  expiresInFromInput,
  isHmacAlgorithm,
  isKeychainReference,
  isTokenExpired,
  localDateTime,
  newestFirst,
  oauthRowsFor,
  openBrowserMessage,
  tokenReceivedMessage,
  tokenRefreshedMessage,
} from "./auth_rules";

function record(fields: Partial<OAuth2TokenRecord> & { audience?: string; username?: string } = {}): OAuth2TokenRecord {
  const { audience = "", username = "", ...rest } = fields;
  const base = {
    key: "oauth2-0000000000000000",
    label: 'Request "Orders"',
    grant_type: "client_credentials",
    token_url: "http://127.0.0.1:9/token",
    auth_url: "",
    client_id: "app",
    scope: "read",
    token_type: "Bearer",
    obtained_at: "2026-01-01T10:00:00Z",
    expires_at: null,
    has_refresh_token: false,
    access_token_preview: "eyJhbGciOiJI…",
    ...rest,
  } as OAuth2TokenRecord;
  base.config = { ...authDefaults().oauth2, grant_type: base.grant_type, token_url: base.token_url, auth_url: base.auth_url, client_id: base.client_id, scope: base.scope, audience, username };
  return base;
}

describe("auth edits", () => {
  it("keeps every scheme's fields across scheme switches", () => {
    let auth = applyAuthEdit(authDefaults("basic"), { kind: "field", section: "basic", field: "username", value: "ann" });
    auth = applyAuthEdit(auth, { kind: "field", section: "basic", field: "password", value: "s3cret" });
    auth = applyAuthEdit(auth, { kind: "type", type: "bearer" });
    auth = applyAuthEdit(auth, { kind: "field", section: "bearer", field: "token", value: "tok" });
    auth = applyAuthEdit(auth, { kind: "type", type: "basic" });
    expect(auth.basic).toEqual({ username: "ann", password: "s3cret" });
    expect(auth.bearer.token).toBe("tok");
  });

  it("leaves the given auth untouched", () => {
    const before = authDefaults("jwt");
    applyAuthEdit(before, { kind: "field", section: "jwt", field: "algorithm", value: "RS256" });
    expect(before.jwt.algorithm).toBe("HS256");
  });

  it("recognises keychain references only by their prefix", () => {
    expect(isKeychainReference("$keychain:auth:abc:password")).toBe(true);
    expect(isKeychainReference("{{PASSWORD}}")).toBe(false);
    expect(isKeychainReference(" $keychain:x")).toBe(false);
    expect(isKeychainReference(undefined)).toBe(false);
  });
});

describe("rows per choice", () => {
  it.each([
    ["authorization_code", { authUrl: true, tokenUrl: true, clientSecret: true, resourceOwner: false, redirectUri: true, pkce: true, clientAuth: true }],
    ["implicit", { authUrl: true, tokenUrl: false, clientSecret: false, resourceOwner: false, redirectUri: true, pkce: false, clientAuth: false }],
    ["password", { authUrl: false, tokenUrl: true, clientSecret: true, resourceOwner: true, redirectUri: false, pkce: false, clientAuth: true }],
    ["client_credentials", { authUrl: false, tokenUrl: true, clientSecret: true, resourceOwner: false, redirectUri: false, pkce: false, clientAuth: true }],
  ] as const)("%s", (grant, rows) => {
    expect(oauthRowsFor(grant)).toEqual(rows);
  });

  it("signs HS algorithms with a secret and the others with a PEM key", () => {
    expect(["HS256", "HS384", "HS512"].every((a) => isHmacAlgorithm(a as never))).toBe(true);
    expect(["RS256", "PS256", "ES384"].some((a) => isHmacAlgorithm(a as never))).toBe(false);
  });

  it.each([
    ["300", 300],
    ["0", 0],
    ["-5", 0],
    ["abc", 0],
    ["", 0],
    ["12.9", 12],
    ["1e12", 4294967295],
  ])('"exp in" %j stores %d', (typed, stored) => {
    expect(expiresInFromInput(typed)).toBe(stored);
  });
});

describe("the token these settings use", () => {
  const settings = { ...authDefaults().oauth2, grant_type: "client_credentials" as const, token_url: "http://127.0.0.1:9/token", client_id: "app", scope: "read" };

  it("picks the record of the settings' scope, not just any of the same client", () => {
    const read = record({ key: "k-read", scope: "read", obtained_at: "2026-01-01T10:00:00Z" });
    const write = record({ key: "k-write", scope: "write", obtained_at: "2026-01-01T11:00:00Z" });
    expect(currentOAuthToken([read, write], settings)?.key).toBe("k-read");
    expect(currentOAuthToken([read, write], { ...settings, scope: "write" })?.key).toBe("k-write");
    expect(currentOAuthToken([read, write], { ...settings, scope: "admin" })).toBeUndefined();
  });

  it("shows an editor of a collection only the records its own requests obtained", () => {
    const own = record({ key: "k", owner: { collection_id: "col-real" } });
    const unrecorded = record({ key: "k" });
    const scratch = record({ key: "k", owner: { collection_id: "" } });
    const cases: [OAuth2TokenRecord, string | null | undefined, boolean][] = [
      [own, "col-real", true],
      [own, "col-crafted", false],
      [own, null, false],
      [own, undefined, true],
      [unrecorded, "col-crafted", true],
      [scratch, null, true],
      [scratch, "col-real", false],
    ];
    for (const [token, collection, shown] of cases) {
      expect(currentOAuthToken([token], settings, undefined, collection) !== undefined).toBe(shown);
    }
  });

  it("compares trimmed fields, audience and username from the record's settings", () => {
    const token = record({ audience: "https://api", username: "ann" });
    expect(currentOAuthToken([token], { ...settings, client_id: " app ", audience: "https://api ", username: "ann" })?.key).toBe(token.key);
    expect(currentOAuthToken([token], { ...settings, audience: "https://other", username: "ann" })).toBeUndefined();
    expect(currentOAuthToken([token], { ...settings, audience: "https://api", username: "bob" })).toBeUndefined();
    expect(currentOAuthToken([token], { ...settings, grant_type: "password", audience: "https://api", username: "ann" })).toBeUndefined();
  });

  it("fills in the settings' environment variables before comparing, as the grant and the send do", () => {
    const token = record({ token_url: "http://127.0.0.1:9/token", client_id: "app", scope: "read" });
    const env = {
      variables: [
        { key: "ISSUER", value: "http://127.0.0.1:9", enabled: true },
        { key: "CLIENT", value: "app", enabled: true },
      ],
    } as unknown as EnvironmentDetail;
    const written = { ...settings, token_url: "{{ISSUER}}/token", client_id: " {{CLIENT}} " };
    const fill = (text: string) => fillEnvironmentRefs(text, env);
    expect(currentOAuthToken([token], written, fill)?.key).toBe(token.key);
    expect(currentOAuthToken([token], written)).toBeUndefined();
    expect(currentOAuthToken([token], { ...written, client_id: "{{OTHER}}" }, fill)).toBeUndefined();
  });

  it("takes the newest of equal records", () => {
    const older = record({ key: "a", obtained_at: "2026-01-01T10:00:00Z" });
    const newer = record({ key: "b", obtained_at: "2026-01-02T10:00:00Z" });
    expect(currentOAuthToken([newer, older], settings)?.key).toBe("b");
    expect(newestFirst([older, newer]).map((r) => r.key)).toEqual(["b", "a"]);
  });

  it("is expired only with an expiry in the past", () => {
    const now = Date.parse("2026-01-01T12:00:00Z");
    expect(isTokenExpired(null, now)).toBe(false);
    expect(isTokenExpired("2026-01-01T11:59:59Z", now)).toBe(true);
    expect(isTokenExpired("2026-01-01T12:00:01Z", now)).toBe(false);
  });
});

describe("toast texts", () => {
  it("names the token, its keychain and its expiry", () => {
    expect(tokenReceivedMessage(record())).toBe("Bearer token eyJhbGciOiJI… stored in the OS keychain.");
    const expiring = record({ expires_at: "2026-01-01T11:00:00Z" });
    expect(tokenReceivedMessage(expiring)).toBe(
      `Bearer token eyJhbGciOiJI… stored in the OS keychain, expires ${localDateTime("2026-01-01T11:00:00Z")}.`,
    );
    expect(tokenRefreshedMessage(record())).toBe("New token eyJhbGciOiJI…");
    expect(openBrowserMessage("https://id.example/authorize?x=1", "Cannot start xdg-open: No such file")).toBe(
      "https://id.example/authorize?x=1 (Cannot start xdg-open: No such file)",
    );
    expect(deleteTokenQuestion('Request "Orders"')).toBe('Delete the token used by Request "Orders"? It is removed from the OS keychain.');
  });
});
