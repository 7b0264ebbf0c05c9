// The request tab as the interface builds it: every tab that enters the store passes
// through normaliseTab, each missing field taking its default.

import type {
  AuthConfig,
  AuthType,
  DnsOverride as WireDnsOverride,
  KeyValueRow,
  NetworkSettings as WireNetworkSettings,
} from "../gen/commands";
import type { FormDataField, NetworkSettings, RequestTabState, TabInput } from "./tab_types";
import { makeId } from "../lib/ids";
import { paramsFromUrl } from "./url_params";

export const UNTITLED_REQUEST = "Untitled Request";

export function networkDefaults(): NetworkSettings {
  return {
    resolve_overrides: [],
    dns_servers: [],
    allow_insecure_tls: false,
    ca_bundle_path: "",
    client_cert_path: "",
    client_key_path: "",
    client_cert_passphrase: "",
    http_version: "auto",
    proxy_mode: "none",
    proxy_url: "",
    timeout_ms: 30000,
    follow_redirects: true,
    max_redirects: 10,
    decompress: true,
    use_cookie_jar: true,
  };
}

export function authDefaults(type: AuthType = "inherit"): AuthConfig {
  return {
    type,
    basic: { username: "", password: "" },
    bearer: { token: "", prefix: "Bearer" },
    api_key: { key: "", value: "", location: "header" },
    digest: { username: "", password: "" },
    jwt: {
      algorithm: "HS256",
      secret: "",
      secret_base64: false,
      payload: "",
      extra_headers: "",
      auto_iat: true,
      expires_in_secs: 0,
      placement: "header",
      header_prefix: "Bearer",
      query_param: "",
    },
    aws: { access_key: "", secret_key: "", session_token: "", region: "", service: "" },
    oauth2: {
      grant_type: "authorization_code",
      auth_url: "",
      token_url: "",
      client_id: "",
      client_secret: "",
      scope: "",
      redirect_uri: "",
      use_pkce: true,
      pkce_method: "S256",
      username: "",
      password: "",
      audience: "",
      client_auth: "basic_header",
      header_prefix: "Bearer",
      auto_refresh: true,
    },
  };
}

export const AUTH_TYPE_LABELS: Record<AuthType, string> = {
  inherit: "Inherit auth from parent",
  none: "No Auth",
  basic: "Basic Auth",
  bearer: "Bearer Token",
  api_key: "API Key",
  digest: "Digest Auth",
  jwt: "JWT Bearer",
  aws_sigv4: "AWS Signature",
  oauth2: "OAuth 2.0",
};

export function newKvRow(fields: Partial<KeyValueRow> = {}): KeyValueRow {
  return { id: makeId("kv"), key: "", value: "", description: "", enabled: true, ...fields };
}

export function newFormField(fields: Partial<FormDataField> = {}): FormDataField {
  return { id: makeId("fd"), key: "", value: "", is_file: false, description: "", enabled: true, ...fields };
}

type Section = Record<string, unknown>;
const overlay = <T>(defaults: T, given: unknown): T =>
  given && typeof given === "object" ? { ...defaults, ...(given as Section) } : defaults;

/**
 * The one way an `AuthConfig` from the engine becomes whole. The engine leaves out every
 * scheme section that holds its defaults (and may leave out `type` or a section's
 * fields); the interface works with all seven sections present, so every auth that
 * arrives (a request tab, a collection, a folder, a saved request) passes through here.
 */
export function authWithDefaults(given: Partial<AuthConfig> | null | undefined): AuthConfig {
  const base = authDefaults(given?.type ?? "inherit");
  if (!given) return base;
  const out = { ...base } as unknown as Section;
  for (const key of Object.keys(base) as (keyof AuthConfig)[]) {
    if (key === "type") continue;
    out[key] = overlay(base[key], given[key]);
  }
  return out as unknown as AuthConfig;
}

/** Network settings from the engine (a tab's, a folder's, a collection's, the global
 *  ones) with every field present; a DNS row without its id, port or switch takes ""
 *  (no id), 0 (any port) and on. */
export function networkWithDefaults(given: Partial<WireNetworkSettings> | null | undefined): NetworkSettings {
  const network = overlay(networkDefaults(), given);
  const rows: WireDnsOverride[] = given?.resolve_overrides ?? [];
  network.resolve_overrides = rows.map((row) => ({ ...row, id: row.id ?? "", port: row.port ?? 0, enabled: row.enabled ?? true }));
  return network;
}

const kvRows = (rows: KeyValueRow[] | undefined): KeyValueRow[] =>
  (rows ?? []).map((row) => newKvRow({ ...row, id: row.id || makeId("kv") }));

/** A full tab from any partial one: missing fields take their defaults. */
export function normaliseTab(given: TabInput = {}): RequestTabState {
  const tab: RequestTabState = {
    id: given.id || makeId("tab"),
    name: given.name ?? UNTITLED_REQUEST,
    method: given.method ?? "GET",
    url: given.url ?? "",
    params: kvRows(given.params),
    headers: kvRows(given.headers),
    body: given.body ?? "",
    body_mode: given.body_mode ?? "none",
    raw_language: given.raw_language ?? "json",
    form_data: (given.form_data ?? []).map((f) => newFormField({ ...f, id: f.id || makeId("fd") })),
    url_encoded: kvRows(given.url_encoded),
    network: networkWithDefaults(given.network),
    network_inherit: given.network_inherit ?? true,
    disabled_json_paths: given.disabled_json_paths ?? [],
    graphql_variables: given.graphql_variables ?? "",
    disabled_variable_paths: given.disabled_variable_paths ?? [],
    auth: authWithDefaults(given.auth),
    pre_request_script: given.pre_request_script ?? "",
    test_script: given.test_script ?? "",
    protocol: given.protocol ?? "http",
    websocket: overlay(
      {
        subprotocols: [],
        templates: [],
        draft: "",
        draft_format: "json",
        auto_ping_secs: 0,
        reconnect: "off",
        max_message_mb: 0,
        hide_control_frames: false,
        disabled_draft_paths: [],
      },
      given.websocket,
    ),
    grpc: overlay(
      {
        source: "reflection",
        proto_files: [],
        import_paths: [],
        service: "",
        method: "",
        message: "",
        deadline_ms: 0,
        disabled_message_paths: [],
      },
      given.grpc,
    ),
    graphql: overlay(
      {
        operation_name: "",
        subscription_url: "",
        connection_params: "",
        schema_source: "introspection",
        schema_file: "",
        disabled_connection_paths: [],
      },
      given.graphql,
    ),
    mqtt: overlay(
      {
        client_id: "",
        keep_alive_secs: 60,
        clean_session: true,
        username: "",
        will_topic: "",
        will_payload: "",
        will_qos: 0,
        will_retain: false,
        subscriptions: [],
        publish_topic: "",
        publish_payload: "",
        publish_format: "text",
        publish_qos: 0,
        publish_retain: false,
        disabled_publish_paths: [],
      },
      given.mqtt,
    ),
    socketio: overlay(
      {
        path: "",
        namespace: "",
        version: "v4",
        auth_payload: "",
        listeners: [],
        event_name: "",
        payload: "",
        payload_format: "json",
        spread_args: false,
        request_ack: false,
        ack_timeout_ms: 10000,
        disabled_payload_paths: [],
        disabled_auth_paths: [],
      },
      given.socketio,
    ),
    dirty: given.dirty ?? false,
    collection_id: given.collection_id ?? null,
    omit_default_headers: given.omit_default_headers ?? false,
    opened_revision: given.opened_revision ?? "",
    saved_id: given.saved_id ?? "",
  };
  tab.websocket.templates = tab.websocket.templates.map((t) => ({ ...t, id: t.id || makeId("wst") }));
  tab.mqtt.subscriptions = tab.mqtt.subscriptions.map((s) => ({ ...s, id: s.id || makeId("sub") }));
  return tab;
}

/** A new HTTP tab: the caller's fields over the preset; a URL without given parameters
 *  fills them from its query. */
export function newHttpTab(fields: Partial<RequestTabState> = {}): RequestTabState {
  const tab = normaliseTab({ name: UNTITLED_REQUEST, ...fields, protocol: "http" });
  if (tab.url && !fields.params) tab.params = paramsFromUrl(tab.url, []);
  return tab;
}
