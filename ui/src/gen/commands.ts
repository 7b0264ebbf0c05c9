// Generated from the engine's command table by corvanite_gen_bindings; do not edit.
// Regenerate with: build/default/corvanite_gen_bindings ui/src/gen

import { invoke, toReply, type CommandReply } from "../bridge/invoke";

export type { CommandReply, CoreError, CoreErrorKind } from "../bridge/invoke";

export interface DnsOverride {
  id: string;
  host: string;
  port: number;
  ip: string;
  enabled: boolean;
}

/**
 * Overall backend engine health and local server telemetry shown in the status bar.
 */
export interface EngineHealthReport {
  status: string;
  version: string;
  engine_runtime: string;
  uptime_secs: number;
  active_environment: EnvironmentSummary | null;
  environments: EnvironmentSummary[];
  proxy_server: LocalServerStatus;
  mock_server: LocalServerStatus;
  webhook_server: LocalServerStatus;
  sqlite_wal_enabled: boolean;
}

/**
 * Full environment record including variables and keychain references.
 */
export interface EnvironmentDetail {
  id: string;
  workspace_id: string;
  name: string;
  is_active: boolean;
  variables: EnvironmentVariable[];
  updated_at: string;
  color: string | null;
}

/**
 * Summary of a workspace environment (e.g., Local, Staging, Production).
 */
export interface EnvironmentSummary {
  id: string;
  name: string;
  is_active: boolean;
  variable_count: number;
  /**
   * Hex color (`#rrggbb`) shown in the switcher and as the workbench accent strip.
   */
  color: string | null;
}

/**
 * A single environment variable, supporting OS Keychain (`$keychain:<secret_id>`) secret storage.
 */
export interface EnvironmentVariable {
  id: string;
  key: string;
  /**
   * Resolved value (fetched from OS Keychain when `is_secret` is true).
   */
  value: string;
  /**
   * Raw persisted representation in SQLite/YAML (`$keychain:<secret_id>` when `is_secret` is true).
   */
  storage_value: string;
  is_secret: boolean;
  enabled: boolean;
  description: string;
}

/**
 * History execution entry stored in SQLite (`history_entries` + `history_fts`), with >256 KB offload.
 */
export interface HistoryEntryRecord {
  id: string;
  workspace_id: string;
  method: HttpMethod;
  url: string;
  status_code: number;
  duration_ms: number;
  request_headers: KeyValueRow[];
  request_body: string;
  response_headers: KeyValueRow[];
  response_snippet: string;
  is_offloaded: boolean;
  offloaded_body_path: string | null;
  offloaded_size_bytes: number;
  offloaded_sha256: string | null;
  created_at: string;
}

/**
 * Result of an `FTS5` search over `history_fts` including query latency in microseconds.
 */
export interface HistorySearchResult {
  entries: HistoryEntryRecord[];
  total_indexed: number;
  elapsed_us: number;
}

export type HttpMethod = "GET" | "POST" | "PUT" | "PATCH" | "DELETE" | "HEAD" | "OPTIONS";

export type HttpVersionPref = "auto" | "http1" | "http2";

export interface KeyValueRow {
  id: string;
  key: string;
  value: string;
  description: string;
  enabled: boolean;
}

/**
 * Status of an embedded local background server (Proxy, Mock/Chaos, Webhook).
 */
export interface LocalServerStatus {
  name: string;
  port: number;
  running: boolean;
  active_connections: number;
  requests_handled: number;
}

export interface NetworkSettings {
  resolve_overrides: DnsOverride[];
  dns_servers: string[];
  allow_insecure_tls: boolean;
  ca_bundle_path: string;
  client_cert_path: string;
  client_key_path: string;
  client_cert_passphrase: string;
  http_version: HttpVersionPref;
  proxy_mode: ProxyMode;
  proxy_url: string;
  timeout_ms: number;
  follow_redirects: boolean;
  max_redirects: number;
  decompress: boolean;
  use_cookie_jar: boolean;
}

export type ProxyMode = "none" | "http" | "socks5";

/**
 * Diagnostic inspection of a secret variable showing both the raw SQLite/YAML placeholder and OS Keychain value.
 */
export interface SecretInspectionReport {
  secret_id: string;
  raw_sqlite_or_yaml_value: string;
  resolved_keychain_value: string;
  stored_in_os_keychain: boolean;
  keychain_service: string;
}

export const commands = {
  /**
   * The UI has rendered with its styles: show the main window (it starts hidden so the
   * page is never seen unstyled).
   */
  appReady: (): Promise<CommandReply<null>> =>
    toReply(invoke<null>("app_ready")),
  /**
   * Retrieve the current Corvanite engine health report, active environment, and local server status.
   */
  getEngineHealth: (): Promise<CommandReply<EngineHealthReport>> =>
    toReply(invoke<EngineHealthReport>("get_engine_health")),
  /**
   * Set the active workspace environment by ID (`env-local`, `env-staging`, `env-prod`, or custom).
   */
  setActiveEnvironment: (envId: string): Promise<CommandReply<EngineHealthReport>> =>
    toReply(invoke<EngineHealthReport>("set_active_environment", { envId })),
  /**
   * Toggle one of the built-in local servers (`proxy`, `mock`, `webhook`).
   */
  toggleLocalServer: (serverKind: string): Promise<CommandReply<EngineHealthReport>> =>
    toReply(invoke<EngineHealthReport>("toggle_local_server", { serverKind })),
  /**
   * List all environments with hydrated variables and `$keychain:<secret_id>` storage references.
   */
  listEnvironmentDetails: (): Promise<CommandReply<EnvironmentDetail[]>> =>
    toReply(invoke<EnvironmentDetail[]>("list_environment_details")),
  /**
   * Create or update an environment, persisting secret variables in the OS Keychain (`libsecret`) and `$keychain:<secret_id>` in SQLite.
   * `color` is an optional `#rrggbb` accent shown in the switcher and the workbench.
   */
  upsertEnvironment: (envId: string | null, name: string, isActive: boolean, variables: EnvironmentVariable[], color: string | null): Promise<CommandReply<EnvironmentDetail>> =>
    toReply(invoke<EnvironmentDetail>("upsert_environment", { envId, name, isActive, variables, color })),
  /**
   * Delete an environment by ID and remove its associated secrets from the OS Keychain.
   */
  deleteEnvironment: (envId: string): Promise<CommandReply<EnvironmentDetail[]>> =>
    toReply(invoke<EnvironmentDetail[]>("delete_environment", { envId })),
  /**
   * Inspect a secret variable in both raw SQLite/YAML (`$keychain:<secret_id>`) and Windows Credential Manager (`libsecret`).
   */
  inspectEnvironmentSecret: (envId: string, varKey: string): Promise<CommandReply<SecretInspectionReport>> =>
    toReply(invoke<SecretInspectionReport>("inspect_environment_secret", { envId, varKey })),
  /**
   * Read the raw `variables_json` column stored in SQLite for an environment to verify zero plaintext secrets on disk.
   */
  getRawEnvironmentSqliteJson: (envId: string): Promise<CommandReply<string>> =>
    toReply(invoke<string>("get_raw_environment_sqlite_json", { envId })),
  /**
   * Full-text search (`FTS5`) over `history_fts` indexing URL, method, status, headers, and response text snippets.
   */
  searchHistory: (query: string, limit: number): Promise<CommandReply<HistorySearchResult>> =>
    toReply(invoke<HistorySearchResult>("search_history", { query, limit })),
  /**
   * Delete one history entry (and its offloaded response file). `false` when it no longer existed.
   */
  deleteHistoryEntry: (entryId: string): Promise<CommandReply<boolean>> =>
    toReply(invoke<boolean>("delete_history_entry", { entryId })),
  /**
   * Delete all request history. Returns the number of entries removed.
   */
  clearHistory: (): Promise<CommandReply<number>> =>
    toReply(invoke<number>("clear_history")),
  /**
   * Global network settings (used when no request / folder / collection overrides them).
   */
  getGlobalNetworkSettings: (): Promise<CommandReply<NetworkSettings>> =>
    toReply(invoke<NetworkSettings>("get_global_network_settings")),
  /**
   * Save the global network settings (a client-cert passphrase goes to the OS keychain).
   */
  setGlobalNetworkSettings: (network: NetworkSettings): Promise<CommandReply<NetworkSettings>> =>
    toReply(invoke<NetworkSettings>("set_global_network_settings", { network })),
};
