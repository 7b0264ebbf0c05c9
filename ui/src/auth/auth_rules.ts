// The pure rules of the auth editor and its companions: which rows a scheme and grant
// show, how an edit lands in an `AuthConfig`, which stored token the settings use, and
// the texts of the token toasts.

import type { AuthConfig, AuthType, JwtAlgorithm, OAuth2Auth, OAuth2GrantType, OAuth2TokenRecord } from "../gen/commands";

/** The scheme sections of an `AuthConfig` (everything but `type`). */
export type AuthSectionName = Exclude<keyof AuthConfig, "type">;

/** One change the editor makes: the scheme in use, or one field of one section. */
export type AuthEdit =
  | { kind: "type"; type: AuthType }
  | { kind: "field"; section: AuthSectionName; field: string; value: unknown };

/** The auth after one edit; the given auth is left as it was. */
export function applyAuthEdit(auth: AuthConfig, edit: AuthEdit): AuthConfig {
  if (edit.kind === "type") return { ...auth, type: edit.type };
  return { ...auth, [edit.section]: { ...auth[edit.section], [edit.field]: edit.value } };
}

/** A value the engine keeps in the OS keychain: the field holds only the reference. */
export const KEYCHAIN_PREFIX = "$keychain:";
export function isKeychainReference(value: string | null | undefined): boolean {
  return typeof value === "string" && value.startsWith(KEYCHAIN_PREFIX);
}

/** The OAuth 2.0 rows that depend on the grant. */
export interface OAuthGrantRows {
  authUrl: boolean;
  tokenUrl: boolean;
  clientSecret: boolean;
  resourceOwner: boolean;
  redirectUri: boolean;
  pkce: boolean;
  clientAuth: boolean;
}

export function oauthRowsFor(grant: OAuth2GrantType): OAuthGrantRows {
  const browser = grant === "authorization_code" || grant === "implicit";
  return {
    authUrl: browser,
    tokenUrl: grant !== "implicit",
    clientSecret: grant !== "implicit",
    resourceOwner: grant === "password",
    redirectUri: browser,
    pkce: grant === "authorization_code",
    clientAuth: grant !== "implicit",
  };
}

/** The grants whose tokens need the browser: without a refresh token they cannot be
 *  renewed from the manager. */
export function grantNeedsBrowser(grant: OAuth2GrantType): boolean {
  return grant === "authorization_code" || grant === "implicit";
}

export const OAUTH_GRANT_LABELS: Record<OAuth2GrantType, string> = {
  authorization_code: "Authorization Code",
  client_credentials: "Client Credentials",
  password: "Password Credentials",
  implicit: "Implicit",
};

/** The grant names of the token manager's table. */
export const OAUTH_GRANT_SHORT_LABELS: Record<OAuth2GrantType, string> = {
  authorization_code: "Authorization Code",
  client_credentials: "Client Credentials",
  password: "Password",
  implicit: "Implicit",
};

export const JWT_ALGORITHMS: JwtAlgorithm[] = ["HS256", "HS384", "HS512", "RS256", "RS384", "RS512", "PS256", "ES256", "ES384"];

/** HMAC algorithms sign with a shared secret; the others with a PEM private key. */
export function isHmacAlgorithm(algorithm: JwtAlgorithm | undefined): boolean {
  return (algorithm ?? "HS256").startsWith("HS");
}

/** The largest "exp in" the engine accepts (seconds, an unsigned 32-bit number). */
export const MAX_EXPIRES_IN_SECS = 4294967295;

/** The "exp in" seconds stored for what was typed: the whole number typed, never below 0
 *  nor above what the engine accepts; anything that is not a number stores 0. */
export function expiresInFromInput(text: string): number {
  const trimmed = text.trim();
  const value = trimmed === "" ? NaN : Number(trimmed);
  if (!Number.isFinite(value) || value <= 0) return 0;
  return Math.min(Math.trunc(value), MAX_EXPIRES_IN_SECS);
}

/** The fields of the engine's token key, trimmed as the engine trims them. A send uses a
 *  stored token only when every one of them matches. */
function tokenKeyFields(grant: string, config: Partial<OAuth2Auth>, fill: (text: string) => string = (t) => t): string[] {
  const text = (value: string | undefined) => fill(value ?? "").trim();
  return [
    grant,
    text(config.token_url),
    text(config.auth_url),
    text(config.client_id),
    text(config.scope),
    text(config.audience),
    text(config.username),
  ];
}

/** The stored token that these settings use: the newest record whose key fields (grant,
 *  token and auth URL, client id, scope, audience, username) equal the settings'. A record
 *  holds the fields as the grant sent them, its variables filled in, so the settings'
 *  fields are compared after `fill` has filled in theirs. With `collectionId` (null: the
 *  tabs of no collection), a record another collection's requests obtained is not theirs. */
export function currentOAuthToken(
  tokens: readonly OAuth2TokenRecord[],
  settings: OAuth2Auth,
  fill: (text: string) => string = (t) => t,
  collectionId?: string | null,
): OAuth2TokenRecord | undefined {
  const wanted = tokenKeyFields(settings.grant_type ?? "authorization_code", settings, fill).join("\u0000");
  let best: OAuth2TokenRecord | undefined;
  for (const record of tokens) {
    if (collectionId !== undefined && record.owner && record.owner.collection_id !== (collectionId ?? "")) continue;
    const fields = tokenKeyFields(record.grant_type, {
      ...record.config,
      token_url: record.token_url,
      auth_url: record.auth_url,
      client_id: record.client_id,
      scope: record.scope,
    }).join("\u0000");
    if (fields !== wanted) continue;
    if (!best || Date.parse(record.obtained_at) >= Date.parse(best.obtained_at)) best = record;
  }
  return best;
}

/** A token is expired when it has an expiry and that moment has passed. */
export function isTokenExpired(expiresAt: string | null | undefined, now: number = Date.now()): boolean {
  if (!expiresAt) return false;
  const at = Date.parse(expiresAt);
  return Number.isFinite(at) && at <= now;
}

/** A moment in the user's local date and time. */
export function localDateTime(rfc3339: string): string {
  const at = new Date(rfc3339);
  return Number.isNaN(at.getTime()) ? rfc3339 : at.toLocaleString();
}

/** Token records newest first. */
export function newestFirst(tokens: readonly OAuth2TokenRecord[]): OAuth2TokenRecord[] {
  return [...tokens].sort((a, b) => (Date.parse(b.obtained_at) || 0) - (Date.parse(a.obtained_at) || 0));
}

export function tokenReceivedMessage(record: OAuth2TokenRecord): string {
  const expiry = record.expires_at ? `, expires ${localDateTime(record.expires_at)}` : "";
  return `${record.token_type} token ${record.access_token_preview} stored in the OS keychain${expiry}.`;
}

export function tokenRefreshedMessage(record: OAuth2TokenRecord): string {
  return `New token ${record.access_token_preview}`;
}

export function openBrowserMessage(url: string, failure: string): string {
  return `${url} (${failure})`;
}

export function deleteTokenQuestion(label: string): string {
  return `Delete the token used by ${label}? It is removed from the OS keychain.`;
}

export type AuthOwnerKind = "Request" | "Folder" | "Collection";

/** The label stored OAuth 2.0 tokens carry: who obtained them. */
export function authOwnerLabel(kind: AuthOwnerKind, name: string): string {
  return `${kind} "${name}"`;
}
