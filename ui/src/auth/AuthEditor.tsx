// The auth editor: the scheme in use and every scheme's settings side by side, so that
// switching the scheme never loses what was typed for another. Request tabs, folders and
// collections share it; it keeps no auth of its own and reports every edit to its owner.

import { Lock } from "lucide-solid";
import { For, Match, Show, Switch } from "solid-js";
import type {
  ApiKeyLocation,
  AuthConfig,
  AuthType,
  JwtAlgorithm,
  JwtPlacement,
  OAuth2ClientAuth,
  OAuth2GrantType,
  PkceMethod,
} from "../gen/commands";
import { TemplatedInput } from "../editor/TemplatedInput";
import type { JwtPreviewOwner } from "../workbench/auth_actions";
import { AUTH_TYPE_LABELS } from "../workbench/tab_defaults";
import type { RequestTabState } from "../workbench/tab_types";
import {
  applyAuthEdit,
  expiresInFromInput,
  isHmacAlgorithm,
  JWT_ALGORITHMS,
  OAUTH_GRANT_LABELS,
  oauthRowsFor,
  type AuthEdit,
  type AuthSectionName,
} from "./auth_rules";
import { AuthNote, AuthRow } from "./AuthRow";
import { JwtTools } from "./JwtTools";
import { OAuthTokenPanel } from "./OAuthTokenPanel";
import { SecretField, type SecretFieldKind } from "./SecretField";

export type { AuthEdit } from "./auth_rules";

/** The auth an inheriting owner would use, and where it comes from. */
export interface InheritedAuth {
  auth: AuthConfig;
  /** `Folder "x"`, `Collection "y"`, or "None" when nothing above sets auth. */
  source: string;
}

export interface AuthEditorProps {
  /** The auth being edited, every scheme section present (see `authWithDefaults`). */
  auth: AuthConfig;
  /** Called after each edit with the whole new auth and the edit itself (the scheme, or
   *  one field of one section). The editor shows whatever `auth` the owner passes back. */
  onChange: (next: AuthConfig, edit: AuthEdit) => void;
  /** Whether "Inherit auth from parent" is offered (requests and folders; not collections). */
  allowInherit: boolean;
  /** What inheriting would use; null or a "none" auth when nothing above sets auth. */
  inherited: InheritedAuth | null;
  /** Who stored OAuth 2.0 tokens belong to: `Request "x"`, `Folder "x"` or `Collection "x"`. */
  ownerLabel: string;
  /** Shows the settings without letting them change. */
  readOnly?: boolean;
  /** Secret fields ("basic.password", "aws.secret_key") whose keychain reference names a
   *  secret of another owner: shown as not readable here, with Replace. */
  otherOwnerFields?: readonly string[];
  /** Why each of them is not read here ("basic.password" -> the engine's sentence). */
  notReadableReasons?: Readonly<Record<string, string>>;
  /** The request tab being edited, if it is one: a revealed secret is its own entry. */
  revealTab?: RequestTabState;
  /** Whose auth this is, for the keychain reads of the JWT preview and Get New Access Token. */
  previewOwner?: JwtPreviewOwner;
}

const SCHEME_ORDER: AuthType[] = ["inherit", "none", "basic", "bearer", "api_key", "digest", "jwt", "aws_sigv4", "oauth2"];

const AWS_REGIONS = [
  "us-east-1", "us-east-2", "us-west-1", "us-west-2", "eu-west-1", "eu-west-2", "eu-central-1", "ap-south-1",
  "ap-southeast-1", "ap-southeast-2", "ap-northeast-1", "sa-east-1", "ca-central-1",
];
const AWS_SERVICES = ["s3", "execute-api", "dynamodb", "sts", "lambda", "sqs", "sns", "es", "iam", "ec2"];

let editorCount = 0;

export function AuthEditor(props: AuthEditorProps) {
  // Ids of the suggestion lists, unique per editor on the page.
  const listId = `auth-editor-${++editorCount}`;
  const type = (): AuthType => props.auth.type ?? "inherit";
  const schemes = () => SCHEME_ORDER.filter((id) => id !== "inherit" || props.allowInherit || type() === "inherit");

  const edit = (change: AuthEdit) => {
    if (props.readOnly) return;
    props.onChange(applyAuthEdit(props.auth, change), change);
  };
  const setField = (section: AuthSectionName, field: string) => (value: unknown) =>
    edit({ kind: "field", section, field, value });

  const templated = (section: AuthSectionName, field: string, ariaLabel: string, placeholder: string) => (
    <TemplatedInput
      variant="url"
      value={String((props.auth[section] as Record<string, unknown>)[field] ?? "")}
      onChange={setField(section, field)}
      ariaLabel={ariaLabel}
      placeholder={placeholder}
      readOnly={props.readOnly}
    />
  );
  const plain = (section: AuthSectionName, field: string, ariaLabel: string, placeholder: string, extra = "", list?: string) => (
    <input
      class={`field w-full text-md ${extra}`}
      list={list}
      aria-label={ariaLabel}
      placeholder={placeholder}
      spellcheck={false}
      autocomplete="off"
      readOnly={props.readOnly}
      value={String((props.auth[section] as Record<string, unknown>)[field] ?? "")}
      onInput={(e) => setField(section, field)(e.currentTarget.value)}
    />
  );
  const otherOwner = (section: AuthSectionName, field: string) => props.otherOwnerFields?.includes(`${section}.${field}`) ?? false;
  // The value is read inside the field's props, so the field is made once and follows it.
  const secret = (section: AuthSectionName, field: string, kind: SecretFieldKind, ariaLabel: string, placeholder: string, chainButton = false) => (
    <SecretField
      kind={kind}
      value={String((props.auth[section] as Record<string, unknown>)[field] ?? "")}
      onChange={setField(section, field)}
      ariaLabel={ariaLabel}
      placeholder={placeholder}
      readOnly={props.readOnly}
      chainButton={chainButton}
      otherOwner={otherOwner(section, field)}
      notReadableTitle={props.notReadableReasons?.[`${section}.${field}`]}
      revealTab={props.revealTab}
    />
  );
  const checkbox = (section: AuthSectionName, field: string, label: string) => (
    <label class="inline-flex items-center gap-2 text-md">
      <input
        type="checkbox"
        disabled={props.readOnly}
        checked={Boolean((props.auth[section] as Record<string, unknown>)[field])}
        onChange={(e) => setField(section, field)(e.currentTarget.checked)}
      />
      {label}
    </label>
  );

  const oauth = () => props.auth.oauth2;
  const grant = (): OAuth2GrantType => oauth().grant_type ?? "authorization_code";
  const oauthRows = () => oauthRowsFor(grant());
  const jwtHmac = () => isHmacAlgorithm(props.auth.jwt.algorithm);

  return (
    <div class="max-w-3xl space-y-3" data-testid="auth-editor" data-auth-type={type()}>
      <AuthRow label="Auth type">
        <select
          class="field w-64 text-md"
          aria-label="Auth type"
          disabled={props.readOnly}
          value={type()}
          onChange={(e) => edit({ kind: "type", type: e.currentTarget.value as AuthType })}
        >
          <For each={schemes()}>{(id) => <option value={id}>{AUTH_TYPE_LABELS[id]}</option>}</For>
        </select>
      </AuthRow>

      <Switch>
        <Match when={type() === "inherit"}>
          <InheritCard inherited={props.inherited} />
        </Match>
        <Match when={type() === "none"}>
          <div class="rounded-panel border border-subtle bg-panel p-3 text-md text-secondary" data-testid="auth-card">
            This request is sent without authentication, even if a folder or the collection sets auth.
          </div>
        </Match>

        <Match when={type() === "basic"}>
          <AuthRow label="Username">{templated("basic", "username", "Basic username", "admin")}</AuthRow>
          <AuthRow label="Password">
            {secret("basic", "password", "password", "Basic password", "password or {{PASSWORD}}")}
          </AuthRow>
          <AuthNote>
            Sends <code class="font-mono">Authorization: Basic base64(username:password)</code>.
          </AuthNote>
        </Match>

        <Match when={type() === "bearer"}>
          <AuthRow label="Token" hint="Use {{variables}} or the 🔗 button to chain a token from another request's response.">
            {secret("bearer", "token", "templated", "Bearer token", "eyJhbGciOiJIUzI1NiIs… or {{ACCESS_TOKEN}}", true)}
          </AuthRow>
          <AuthRow label="Prefix">{plain("bearer", "prefix", "Bearer prefix", "Bearer")}</AuthRow>
        </Match>

        <Match when={type() === "api_key"}>
          <AuthRow label="Key">{templated("api_key", "key", "API key name", "X-API-Key")}</AuthRow>
          <AuthRow label="Value">
            {secret("api_key", "value", "templated", "API key value", "sk_live_4eC39HqLyjWDarjtT1zdp7dc or {{API_KEY}}", true)}
          </AuthRow>
          <AuthRow label="Add to">
            <select
              class="field w-48 text-md"
              aria-label="API key location"
              disabled={props.readOnly}
              value={props.auth.api_key.location ?? "header"}
              onChange={(e) => setField("api_key", "location")(e.currentTarget.value as ApiKeyLocation)}
            >
              <option value="header">Header</option>
              <option value="query">Query Params</option>
              <option value="cookie">Cookie</option>
            </select>
          </AuthRow>
        </Match>

        <Match when={type() === "digest"}>
          <AuthRow label="Username">{templated("digest", "username", "Digest username", "admin")}</AuthRow>
          <AuthRow label="Password">
            {secret("digest", "password", "password", "Digest password", "password")}
          </AuthRow>
          <AuthNote>
            The first request goes out without credentials. When the server answers <code class="font-mono">401</code> with a{" "}
            <code class="font-mono">WWW-Authenticate: Digest</code> challenge (MD5 / SHA-256, qop auth / auth-int), Corvanite
            answers it and retries <b>once</b>. Both round-trips show in the Timeline.
          </AuthNote>
        </Match>

        <Match when={type() === "jwt"}>
          <AuthRow label="Algorithm">
            <select
              class="field w-40 text-md"
              aria-label="JWT algorithm"
              disabled={props.readOnly}
              value={props.auth.jwt.algorithm ?? "HS256"}
              onChange={(e) => setField("jwt", "algorithm")(e.currentTarget.value as JwtAlgorithm)}
            >
              <For each={JWT_ALGORITHMS}>{(alg) => <option value={alg}>{alg}</option>}</For>
            </select>
          </AuthRow>
          <AuthRow
            label={jwtHmac() ? "Secret" : "Private key (PEM)"}
            hint={jwtHmac() ? undefined : "PKCS#8 / PKCS#1 PEM. Stored in the OS keychain when saved."}
          >
            <SecretField
              kind={jwtHmac() ? "password" : "textarea"}
              value={props.auth.jwt.secret ?? ""}
              onChange={setField("jwt", "secret")}
              ariaLabel="JWT signing key"
              placeholder={jwtHmac() ? "my-256-bit-signing-secret" : "-----BEGIN PRIVATE KEY-----"}
              readOnly={props.readOnly}
              otherOwner={otherOwner("jwt", "secret")}
              notReadableTitle={props.notReadableReasons?.["jwt.secret"]}
              revealTab={props.revealTab}
            />
          </AuthRow>
          <Show when={jwtHmac()}>
            <AuthRow>{checkbox("jwt", "secret_base64", "Secret is base64 encoded")}</AuthRow>
          </Show>
          <AuthRow label="Payload (claims)" hint="JSON object; {{variables}} are resolved before signing.">
            <textarea
              class="field !h-28 w-full resize-y py-2 font-mono text-code"
              aria-label="JWT payload"
              placeholder={'{\n  "sub": "1234567890",\n  "name": "Jane Doe"\n}'}
              spellcheck={false}
              readOnly={props.readOnly}
              value={props.auth.jwt.payload ?? ""}
              onInput={(e) => setField("jwt", "payload")(e.currentTarget.value)}
            />
          </AuthRow>
          <AuthRow label="Extra header fields">{plain("jwt", "extra_headers", "JWT extra header fields", '{"kid": "key-1"}', "font-mono text-code")}</AuthRow>
          <AuthRow label="Claims added">
            {checkbox("jwt", "auto_iat", "iat (issued now)")}
            <span class="ml-3 text-md">exp in</span>
            <input
              type="number"
              min="0"
              class="field !h-8 w-28 text-md"
              aria-label="exp in"
              readOnly={props.readOnly}
              value={props.auth.jwt.expires_in_secs ?? 0}
              onInput={(e) => setField("jwt", "expires_in_secs")(expiresInFromInput(e.currentTarget.value))}
              // Leaving the field shows what was stored.
              onChange={(e) => (e.currentTarget.value = String(props.auth.jwt.expires_in_secs ?? 0))}
            />
            <span class="text-md text-secondary">seconds (0 = none)</span>
          </AuthRow>
          <AuthRow label="Add token to">
            <select
              class="field w-48 text-md"
              aria-label="JWT placement"
              disabled={props.readOnly}
              value={props.auth.jwt.placement ?? "header"}
              onChange={(e) => setField("jwt", "placement")(e.currentTarget.value as JwtPlacement)}
            >
              <option value="header">Authorization header</option>
              <option value="query">Query param</option>
            </select>
            <Show
              when={(props.auth.jwt.placement ?? "header") === "header"}
              fallback={plain("jwt", "query_param", "JWT query parameter", "token", "!w-40")}
            >
              {plain("jwt", "header_prefix", "JWT header prefix", "Bearer", "!w-40")}
            </Show>
          </AuthRow>
          <JwtTools auth={props.auth} owner={props.previewOwner} />
        </Match>

        <Match when={type() === "aws_sigv4"}>
          <AuthRow label="Access Key">{templated("aws", "access_key", "AWS access key", "AKIAIOSFODNN7EXAMPLE or {{AWS_ACCESS_KEY_ID}}")}</AuthRow>
          <AuthRow label="Secret Key">
            {secret("aws", "secret_key", "password", "AWS secret key", "wJalrXUtnFEMI/K7MDENG…")}
          </AuthRow>
          <AuthRow label="Session Token" hint="Optional (temporary STS credentials).">
            {secret("aws", "session_token", "password", "AWS session token", "optional")}
          </AuthRow>
          <AuthRow label="Region">
            {plain("aws", "region", "AWS region", "us-east-1", "", `${listId}-regions`)}
            <datalist id={`${listId}-regions`}>
              <For each={AWS_REGIONS}>{(region) => <option value={region} />}</For>
            </datalist>
          </AuthRow>
          <AuthRow label="Service">
            {plain("aws", "service", "AWS service", "s3, execute-api, dynamodb…", "", `${listId}-services`)}
            <datalist id={`${listId}-services`}>
              <For each={AWS_SERVICES}>{(service) => <option value={service} />}</For>
            </datalist>
          </AuthRow>
          <AuthNote>
            Signed with AWS4-HMAC-SHA256 over the final URL, <code class="font-mono">host</code>,{" "}
            <code class="font-mono">x-amz-*</code> headers and the exact body bytes. For <code class="font-mono">s3</code> the{" "}
            <code class="font-mono">X-Amz-Content-Sha256</code> header is added too.
          </AuthNote>
        </Match>

        <Match when={type() === "oauth2"}>
          <AuthRow label="Grant type">
            <select
              class="field w-64 text-md"
              aria-label="OAuth 2.0 grant type"
              disabled={props.readOnly}
              value={grant()}
              onChange={(e) => setField("oauth2", "grant_type")(e.currentTarget.value as OAuth2GrantType)}
            >
              <For each={Object.entries(OAUTH_GRANT_LABELS)}>{([id, label]) => <option value={id}>{label}</option>}</For>
            </select>
          </AuthRow>
          <Show when={oauthRows().authUrl}>
            <AuthRow label="Auth URL">{templated("oauth2", "auth_url", "Auth URL", "https://auth.example.com/oauth/authorize")}</AuthRow>
          </Show>
          <Show when={oauthRows().tokenUrl}>
            <AuthRow label="Access Token URL">{templated("oauth2", "token_url", "Access token URL", "https://auth.example.com/oauth/token")}</AuthRow>
          </Show>
          <AuthRow label="Client ID">{templated("oauth2", "client_id", "Client ID", "{{CLIENT_ID}}")}</AuthRow>
          <Show when={oauthRows().clientSecret}>
            <AuthRow label="Client Secret" hint="Leave empty for public clients (PKCE).">
              {secret("oauth2", "client_secret", "password", "Client secret", "client secret")}
            </AuthRow>
          </Show>
          <Show when={oauthRows().resourceOwner}>
            <AuthRow label="Username">{templated("oauth2", "username", "Resource owner username", "user@example.com")}</AuthRow>
            <AuthRow label="Password">
              {secret("oauth2", "password", "password", "Resource owner password", "password")}
            </AuthRow>
          </Show>
          <AuthRow label="Scope">{templated("oauth2", "scope", "Scope", "openid profile read:orders")}</AuthRow>
          <Show when={oauthRows().redirectUri}>
            <AuthRow
              label="Redirect URI"
              hint="Corvanite listens on this localhost address for the browser redirect. Register the exact URL with your provider."
            >
              {plain("oauth2", "redirect_uri", "Redirect URI", "http://127.0.0.1:53682/callback", "font-mono text-code")}
            </AuthRow>
          </Show>
          <Show when={oauthRows().pkce}>
            <AuthRow label="PKCE">
              {checkbox("oauth2", "use_pkce", "Use PKCE")}
              <Show when={oauth().use_pkce}>
                <select
                  class="field ml-2 w-48 text-md"
                  aria-label="PKCE method"
                  disabled={props.readOnly}
                  value={oauth().pkce_method ?? "S256"}
                  onChange={(e) => setField("oauth2", "pkce_method")(e.currentTarget.value as PkceMethod)}
                >
                  <option value="S256">SHA-256 (S256)</option>
                  <option value="plain">Plain</option>
                </select>
              </Show>
            </AuthRow>
          </Show>
          <AuthRow label="Audience" hint="Optional (Auth0 and similar providers).">
            {templated("oauth2", "audience", "Audience", "https://api.example.com")}
          </AuthRow>
          <Show when={oauthRows().clientAuth}>
            <AuthRow label="Client authentication">
              <select
                class="field w-72 text-md"
                aria-label="Client authentication"
                disabled={props.readOnly}
                value={oauth().client_auth ?? "basic_header"}
                onChange={(e) => setField("oauth2", "client_auth")(e.currentTarget.value as OAuth2ClientAuth)}
              >
                <option value="basic_header">Send as Basic Auth header</option>
                <option value="request_body">Send client credentials in body</option>
              </select>
            </AuthRow>
          </Show>
          <AuthRow label="Header prefix">{plain("oauth2", "header_prefix", "OAuth 2.0 header prefix", "Bearer")}</AuthRow>
          <AuthRow label="Token refresh">
            {checkbox(
              "oauth2",
              "auto_refresh",
              oauthRows().authUrl ? "Refresh expired tokens on Send" : "Refresh or re-request expired tokens on Send",
            )}
          </AuthRow>
          <OAuthTokenPanel auth={props.auth} ownerLabel={props.ownerLabel} owner={props.previewOwner} />
        </Match>
      </Switch>

      <Show when={type() !== "inherit" && type() !== "none"}>
        <p class="flex items-center gap-1.5 border-t border-subtle pt-3 text-sm text-muted" data-testid="keychain-footer">
          <Lock size={12} aria-hidden="true" /> Passwords, tokens, client secrets and keys are saved to the OS keychain, never to the
          YAML/TOML file.
        </p>
      </Show>
    </div>
  );
}

function InheritCard(props: { inherited: InheritedAuth | null }) {
  const used = () => {
    const inherited = props.inherited;
    return inherited && (inherited.auth.type ?? "inherit") !== "none" && inherited.auth.type !== "inherit" ? inherited : null;
  };
  return (
    <div class="rounded-panel border border-subtle bg-panel p-3 text-md text-secondary" data-testid="auth-card">
      <Show
        when={used()}
        fallback={
          <p>
            Nothing above this sets auth, so <b class="text-primary">no auth</b> is sent. Set auth on a folder or the collection (… menu →
            Settings) and every request inside that inherits uses it.
          </p>
        }
      >
        {(inherited) => (
          <>
            <p>
              Uses <b class="text-primary">{AUTH_TYPE_LABELS[inherited().auth.type ?? "none"]}</b> from{" "}
              <b class="text-primary">{inherited().source}</b>.
            </p>
            <p class="mt-1">Lookup order: Request → Folder → Parent folders → Collection. Pick another type to override it.</p>
          </>
        )}
      </Show>
    </div>
  );
}
