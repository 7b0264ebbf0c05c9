// Generated from the engine's command table by corvanite_gen_bindings; do not edit.
// Regenerate with: build/default/corvanite_gen_bindings ui/src/gen

import { invoke, toReply, type CommandReply } from "../bridge/invoke";
import type { EventChannel } from "../bridge/channel";

export type { CommandReply, CoreError, CoreErrorKind } from "../bridge/invoke";

/**
 * Left activity rail sections in the Corvanite workbench.
 */
export type ActivitySection = "collections" | "history" | "environments" | "flows" | "proxy" | "webhook" | "mock_chaos" | "chaos" | "load_test" | "schedules";

export interface ApiKeyAuth {
  /**
   * Header / query parameter / cookie name, e.g. `X-API-Key`.
   */
  key?: string;
  /**
   * Secret: persisted as `$keychain:<id>`.
   */
  value?: string;
  location?: ApiKeyLocation;
}

/**
 * Where an API key is sent.
 */
export type ApiKeyLocation = "header" | "query" | "cookie";

/**
 * Authentication of a request, folder or collection.
 */
export interface AuthConfig {
  type?: AuthType;
  basic: BasicAuth;
  bearer: BearerAuth;
  api_key: ApiKeyAuth;
  digest: DigestAuth;
  jwt: JwtAuth;
  aws: AwsSigV4Auth;
  oauth2: OAuth2Auth;
}

/**
 * One extra round-trip made for authentication (e.g. the Digest `401` challenge).
 */
export interface AuthExchange {
  status_code: number;
  /**
   * The `WWW-Authenticate` header that was answered.
   */
  challenge: string;
  request_head: string;
  response_head: string;
  duration_us: number;
}

/**
 * What authentication did for one execution (shown above the response).
 */
export interface AuthReport {
  /**
   * e.g. `Basic Auth`.
   */
  scheme: string;
  /**
   * `Request`, `Folder "x"` or `Collection "y"`.
   */
  source: string;
  /**
   * Human-readable notes, e.g. `Authorization header added`, `Access token refreshed`.
   */
  notes: string[];
  exchanges: AuthExchange[];
}

/**
 * Which authentication scheme applies.
 */
export type AuthType = "inherit" | "none" | "basic" | "bearer" | "api_key" | "digest" | "jwt" | "aws_sigv4" | "oauth2";

export interface AwsSigV4Auth {
  access_key?: string;
  /**
   * Secret: persisted as `$keychain:<id>`.
   */
  secret_key?: string;
  /**
   * Optional STS session token. Secret: persisted as `$keychain:<id>`.
   */
  session_token?: string;
  /**
   * e.g. `us-east-1`.
   */
  region?: string;
  /**
   * e.g. `s3`, `execute-api`, `dynamodb`, `sts`.
   */
  service?: string;
}

export interface BasicAuth {
  username?: string;
  /**
   * Secret: persisted as `$keychain:<id>`.
   */
  password?: string;
}

export interface BearerAuth {
  /**
   * Secret: persisted as `$keychain:<id>` (unless it is only a `{{variable}}`).
   */
  token?: string;
  /**
   * Word before the token in `Authorization` (default `Bearer`).
   */
  prefix?: string;
}

export interface BodyDiff {
  mode: BodyDiffMode;
  identical: boolean;
  /**
   * Line counts of the text view (`modified` = lines in changed blocks present on both sides).
   */
  lines: DiffCounts;
  /**
   * JSON only: field counts (`ignored` = fields removed by ignore paths on both sides).
   */
  fields: DiffCounts | null;
  /**
   * JSON only: the first [`MAX_LISTED_CHANGES`] changed fields.
   */
  changes: StructuralChange[];
  changes_total: number;
  /**
   * Ignore paths that could not be parsed: `"<path>: <why>"`.
   */
  ignore_path_errors: string[];
  /**
   * Valid ignore paths that matched nothing on either side.
   */
  unmatched_ignore_paths: string[];
  /**
   * The text view holds only the first 4 MB of a side.
   */
  view_truncated: boolean;
  left_text_bytes: number;
  right_text_bytes: number;
  /**
   * Changed ranges for the merge view: `[fromA, toA, fromB, toB]*` in UTF-16 code units.
   */
  ranges: number[];
  /**
   * Changed lines of the left text: `[startLine, endLine (exclusive), kind]*`,
   * 0-based; kind `0` removed, `2` modified.
   */
  left_lines: number[];
  /**
   * Changed lines of the right text; kind `1` added, `2` modified.
   */
  right_lines: number[];
  /**
   * `false` when the time budget ran out and the diff is coarser than minimal.
   */
  precise: boolean;
  notes: string[];
}

export type BodyDiffMode = "json" | "xml" | "text" | "binary";

/**
 * Postman-style request body mode.
 */
export type BodyMode = "none" | "raw" | "form_data" | "url_encoded" | "binary" | "graphql";

export type CellOutcome = "pass" | "fail" | "error" | "skipped";

/**
 * Parsed X.509 certificate in the peer chain.
 */
export interface CertificateInfo {
  /**
   * `leaf`, `intermediate` or `root`.
   */
  position: string;
  /**
   * `server` (sent by the peer) or `trust_store` (root found locally).
   */
  source: string;
  common_name: string;
  subject: string;
  issuer: string;
  serial_number: string;
  not_before: string;
  not_after: string;
  days_until_expiry: number;
  /**
   * `valid`, `expiring_soon` (< 30 days), `expired` or `not_yet_valid`.
   */
  expiry_status: string;
  subject_alt_names: string[];
  sha256_fingerprint: string;
  public_key_algorithm: string;
  public_key_bits: number;
  signature_algorithm: string;
  is_ca: boolean;
  self_signed: boolean;
}

export type ChainSource = "body" | "header" | "cookie";

/**
 * What the "Chain from request" picker shows about a request's latest response.
 */
export interface ChainSourcePreview {
  request_id: string;
  recorded_at: string;
  age_secs: number;
  status_code: number;
  headers: KeyValueRow[];
  cookies: KeyValueRow[];
  /**
   * Body text, at most 256 KB (the picker builds its tree from this).
   */
  body_preview: string;
  body_is_json: boolean;
  /**
   * The preview is cut off; use JSONPath + "Test" for values further down.
   */
  body_preview_truncated: boolean;
  body_size_bytes: number;
}

/**
 * One chained value used by a request: where it came from and whether the upstream ran.
 */
export interface ChainedValueInfo {
  request_id: string;
  request_name: string;
  /**
   * `body`, `header` or `cookie`.
   */
  source: string;
  path: string;
  /**
   * `last_response`, `if_missing_or_expired` or `always_run`.
   */
  policy: string;
  /**
   * The upstream request was sent first, as part of this send.
   */
  ran_upstream: boolean;
  /**
   * Age of the upstream response that was used, in seconds.
   */
  response_age_secs: number;
  /**
   * Start of the value (at most 60 characters).
   */
  value_preview: string;
}

/**
 * One fault applied to a request.
 */
export type ChaosAction =
  | { kind: "latency"; ms: number }
  | { kind: "error"; status: number }
  | { kind: "reset" }
  | { kind: "hang"; ms: number }
  | { kind: "truncate"; original: number; kept: number }
  | { kind: "corrupt"; bytes: number }
  | { kind: "skipped"; fault: string; reason: string };

/**
 * A log row opened in the inspector (bodies are at most 64 KB of text).
 */
export interface ChaosLogDetail {
  entry: ChaosLogEntry;
  request_headers: KeyValueRow[];
  request_body: string;
  request_body_truncated: boolean;
  /**
   * Path parameters captured by the route (`id` = `42`).
   */
  path_params: KeyValueRow[];
  response_headers: KeyValueRow[];
  response_body: string;
  response_body_truncated: boolean;
  /**
   * What the route script printed with `console.log`, and its error if it failed.
   */
  script_logs: string[];
}

/**
 * One row of the Mock & Chaos live log: a mock server request, or a proxied / outbound
 * request that chaos touched.
 */
export interface ChaosLogEntry {
  id: string;
  /**
   * 1, 2, 3, ... since Corvanite started.
   */
  seq: number;
  /**
   * RFC 3339 with milliseconds.
   */
  at: string;
  source: ChaosSource;
  method: string;
  url: string;
  /**
   * Path and query.
   */
  path: string;
  /**
   * Mock server that answered (mock rows only).
   */
  server_id: string | null;
  route_id: string | null;
  route_name: string | null;
  /**
   * Name of the route response that was sent (`Success`, `200 OK`, ...).
   */
  response_name: string | null;
  status: number | null;
  duration_ms: number;
  outcome: ChaosOutcome;
  chaos: ChaosAction[];
  client_ip: string;
  request_size: number;
  response_size: number;
  /**
   * What happened, in words (`No route for GET /x`, `connection reset (chaos)`).
   */
  note: string | null;
}

export type ChaosOutcome = "responded" | "unmatched" | "reset" | "hung";

/**
 * The chaos policy (stored in `app_settings`). Faults are rolled independently per request.
 */
export interface ChaosPolicy {
  /**
   * Master switch ("Chaos Mode").
   */
  enabled: boolean;
  targets: ChaosTargets;
  /**
   * Only URLs matching one of these patterns (comma / newline separated, `*` wildcard;
   * without `*` a substring match). Empty = every request.
   */
  url_filter: string;
  latency: LatencyFault;
  error: ErrorFault;
  drop: DropFault;
  corrupt: CorruptFault;
  /**
   * Preset the faults came from (cleared by the UI when a value is changed by hand).
   */
  preset: string | null;
}

/**
 * A ready-made fault profile. Applying it keeps the current targets and URL filter.
 */
export interface ChaosPreset {
  id: string;
  name: string;
  description: string;
  policy: ChaosPolicy;
}

/**
 * One request of a chaos test run against a mock server.
 */
export interface ChaosProbeHit {
  /**
   * `None` when the connection was dropped or timed out.
   */
  status: number | null;
  duration_ms: number;
  /**
   * The `X-Corvanite-Chaos` header (empty = chaos left it alone).
   */
  chaos: string;
  /**
   * Connection error / timeout, in words.
   */
  error: string | null;
  /**
   * The body is not valid JSON although it was sent as JSON.
   */
  broken_body: boolean;
}

/**
 * A chaos test run: `count` requests sent at once to a mock server route.
 */
export interface ChaosProbeResult {
  url: string;
  hits: ChaosProbeHit[];
}

export type ChaosSource = "mock" | "proxy" | "outbound";

/**
 * Chaos counters since Corvanite started (or the log was cleared), every target.
 */
export interface ChaosStats {
  /**
   * Requests that got at least one fault.
   */
  injected: number;
  latency: number;
  errors: number;
  drops: number;
  corruptions: number;
}

/**
 * Where chaos is applied.
 */
export interface ChaosTargets {
  /**
   * Requests answered by the mock server.
   */
  mock: boolean;
  /**
   * Requests passing through the capture proxy.
   */
  proxy: boolean;
  /**
   * Requests sent from Corvanite request tabs.
   */
  outbound: boolean;
}

/**
 * A request as it will be sent: variables resolved, unticked JSON keys removed and the
 * effective (possibly inherited) network settings applied.
 */
export interface CodeSnippet {
  curl: string;
  /**
   * Variables with no value in any scope; they are sent as literal `{{name}}`.
   */
  unresolved_variables: string[];
  /**
   * Where the network settings came from, e.g. `Folder "Auth"` or `Global`.
   */
  network_source: string;
  /**
   * Auth scheme and where it came from, e.g. `Bearer Token (Folder "Auth")`.
   */
  auth_source: string;
  /**
   * Problems preparing auth (e.g. no OAuth 2.0 token yet); the command is shown without it.
   */
  auth_warning: string | null;
}

/**
 * A file listed with a mark: a copy whose id another file keeps, a file holding an id that another file holds too with nothing to tell which keeps it, one that names a secret of another owner, or a request whose chained value names another collection's request.
 */
export interface CollectionFileMark {
  file_path: string;
  /**
   * `"id_copy"`, `"id_shared"`, `"other_owner_secret"`, `"secret_not_found"`, `"secret_id_shared"` or `"chain_outside"`.
   */
  kind: string;
  message: string;
  /**
   * The request the file is listed as; absent for a manifest.
   */
  request_id?: string | null;
  /**
   * The folder whose manifest this is; absent for a request file or the collection manifest.
   */
  folder_path?: string | null;
  /**
   * `id_copy`: the id the file holds, which `holder_file` keeps. `id_shared`: the id the file holds, which `holder_file` holds too, nothing telling which keeps it.
   */
  held_id?: string | null;
  /**
   * `id_copy`: the file that keeps the id. `id_shared`: the first other file holding it, by path.
   */
  holder_file?: string | null;
  /**
   * `other_owner_secret`, `secret_not_found`, `secret_id_shared`: the fields whose secret is not read here (`auth.bearer.token`, `network.client_cert_passphrase`, `network.proxy_url`): it belongs to another owner, is not in the OS keychain, or names an id two files hold.
   */
  fields?: string[];
  /**
   * `chain_outside`: the request id a chained value of the request names.
   */
  chain_request_id?: string | null;
  /**
   * `chain_outside`: the collection whose request that id names from here; its answers are not read until the user allows it (`get_chain_source` with `allowCollectionId`).
   */
  chain_collection_id?: string | null;
}

/**
 * Subfolder inside a Git-backed collection directory. Folders nest: `relative_path` is
 * `/`-separated (e.g. `auth/oauth`).
 */
export interface CollectionFolder {
  id: string;
  name: string;
  relative_path: string;
  /**
   * Folder-level network settings; `None` inherits from the parent folder / collection.
   */
  network?: NetworkSettings | null;
  /**
   * Folder-level auth; `None` inherits from the parent folder / collection.
   */
  auth?: AuthConfig | null;
}

/**
 * On-disk serialization format for Git-friendly Collections.
 */
export type CollectionFormat = "yaml" | "toml";

export interface CollectionParseError {
  collection_id: string;
  file_path: string;
  message: string;
  line: number | null;
  column: number | null;
}

/**
 * A Git-friendly collection stored on disk (one folder of YAML/TOML files), watched for edits made outside Corvanite.
 */
export interface CollectionSummary {
  id: string;
  workspace_id: string;
  name: string;
  directory_path: string;
  format: CollectionFormat;
  folders: CollectionFolder[];
  requests: SavedRequestItem[];
  /**
   * Collection-level network settings; `None` inherits the global settings.
   */
  network: NetworkSettings | null;
  /**
   * Collection-level auth; `None` = no auth for requests that inherit.
   */
  auth: AuthConfig | null;
  /**
   * Files the last read left out and why; the collection lists everything else. A folder whose manifest is listed here is left out with its contents.
   */
  unreadable_files?: CollectionParseError[];
  /**
   * Files listed with a mark (a copy whose id another file keeps, an id two files hold, a secret of another owner, a chain to another collection), each with why.
   */
  marked_files?: CollectionFileMark[];
  /**
   * `true`: the collection's folder does not exist; nothing is created and saves are refused.
   */
  folder_missing?: boolean;
}

/**
 * Emitted when the collection folder watcher detects external edits or syntax errors in a collection folder.
 */
export interface CollectionSyncEvent {
  /**
   * `"updated"` when valid YAML/TOML changes were synced, `"self_write"` when the change was
   * Corvanite's own save, `"parse_error"` when syntax is corrupted.
   */
  kind: string;
  collection_id: string;
  file_path: string;
  message: string;
  line: number | null;
  column: number | null;
  collections: CollectionSummary[];
}

/**
 * A cookie set by the response (`Set-Cookie`).
 */
export interface CookieEntry {
  name: string;
  value: string;
  domain: string;
  path: string;
  expires: string | null;
  secure: boolean;
  http_only: boolean;
}

export interface CorruptFault {
  probability: number;
  mode: CorruptMode;
}

export type CorruptMode = "truncate" | "corrupt";

/**
 * One executed request of an iteration (a "step").
 */
export interface DataRunCell {
  /**
   * The request's index in the run order ([`DataRunEvent::Started`] `columns`).
   */
  column: number;
  outcome: CellOutcome;
  /**
   * 0 without a response.
   */
  status_code: number;
  duration_ms: number;
  tests_passed: number;
  tests_failed: number;
  /**
   * `PASS (200)`, `FAIL (500)`, `ERROR: Connection refused`, `SKIPPED`.
   */
  summary: string;
  /**
   * The URL as sent (variables substituted, after redirects); the saved URL without a response.
   */
  url: string;
  size_bytes: number;
  /**
   * `pm.test` results (errors shortened; the drill-down has the full text).
   */
  tests: ScriptTestResult[];
  /**
   * Why it errored / failed when that is not a test (network error, script error, 4xx / 5xx).
   */
  error: string | null;
  /**
   * `pm.execution.setNextRequest(...)` called by this request's scripts.
   */
  next_request: NextRequest | null;
  /**
   * Secret variables that could not be read from the OS keychain and were sent empty, one sentence each; left out when there is none.
   */
  warnings: string[];
}

/**
 * Everything about one executed request, for the drill-down.
 */
export interface DataRunCellDetail {
  row_index: number;
  /**
   * Position in the iteration's steps.
   */
  step: number;
  column: number;
  row_label: string;
  request_id: string;
  request_name: string;
  outcome: CellOutcome;
  /**
   * The iteration's data values (the `Data` scope).
   */
  variables: DataVariable[];
  method: string;
  /**
   * The URL as sent (variables substituted, after redirects).
   */
  url: string;
  request_headers: KeyValueRow[];
  /**
   * The request as written to the wire (capped).
   */
  raw_request: string;
  raw_request_truncated: boolean;
  status_code: number;
  status_text: string;
  duration_ms: number;
  size_bytes: number;
  response_headers: KeyValueRow[];
  /**
   * Response text (pretty JSON when JSON), capped.
   */
  body: string;
  body_truncated: boolean;
  body_is_json: boolean;
  tests: ScriptTestResult[];
  console: ScriptConsoleEntry[];
  error: string | null;
  warnings: string[];
  execution_id: string | null;
}

/**
 * A request of the run order.
 */
export interface DataRunColumn {
  request_id: string;
  name: string;
  method: string;
  folder_path: string | null;
}

/**
 * What to run.
 */
export interface DataRunConfig {
  collection_id: string;
  /**
   * Run only this folder (and its sub-folders).
   */
  folder_path?: string | null;
  /**
   * The requests to run, in this order (the run order); empty = every HTTP / GraphQL request of the scope in collection order.
   */
  request_ids?: string[];
  /**
   * From the `data_dataset_load` / `data_dataset_parse` commands. `None` runs the requests [`DataRunConfig::iterations`] times without data variables.
   */
  dataset_id?: string | null;
  /**
   * Iterations to run when there is no dataset (at least 1). Ignored with a dataset.
   */
  iterations?: number;
  /**
   * Use this environment instead of the active one.
   */
  environment_id?: string | null;
  /**
   * Pause between requests.
   */
  delay_ms?: number;
  /**
   * End the run at the first request that does not pass.
   */
  stop_on_failure?: boolean;
}

export type DataRunEvent =
  | { type: "started"; run_id: string; collection_id: string; collection_name: string; scope_label: string; environment_name: string; dataset_source: string; columns: DataRunColumn[]; total_rows: number; started_at: string }
  | { type: "rows"; run_id: string; rows: DataRunRow[]; progress: DataRunProgress; stats: DataRunStats }
  | { type: "finished"; run_id: string; summary: DataRunSummary; stats: DataRunStats; record_error?: string | null };

export type DataRunExportFormat = "json" | "junit" | "html";

/**
 * One run in the run history list.
 */
export interface DataRunListItem {
  run_id: string;
  collection_id: string;
  collection_name: string;
  scope_label: string;
  environment_name: string;
  dataset_source: string;
  status: DataRunStatus;
  started_at: string;
  duration_ms: number;
  /**
   * Iterations planned / finished.
   */
  total_rows: number;
  rows_done: number;
  rows_failed: number;
  requests_sent: number;
  requests_failed: number;
  tests_passed: number;
  tests_failed: number;
  avg_ms: number;
}

export interface DataRunProgress {
  /**
   * Iterations finished.
   */
  rows_done: number;
  rows_passed: number;
  rows_failed: number;
  requests_sent: number;
  requests_passed: number;
  /**
   * Failed or errored.
   */
  requests_failed: number;
  requests_skipped: number;
  tests_passed: number;
  tests_failed: number;
  elapsed_ms: number;
  /**
   * Mean response time of the requests that got a response.
   */
  avg_ms: number;
  /**
   * Bytes received.
   */
  total_bytes: number;
}

/**
 * A finished run as saved in the run history.
 */
export interface DataRunRecord {
  run_id: string;
  collection_id: string;
  collection_name: string;
  scope_label: string;
  environment_name: string;
  dataset_source: string;
  /**
   * What was run (to run it again).
   */
  config: DataRunConfig;
  /**
   * The run order.
   */
  columns: DataRunColumn[];
  rows: DataRunRow[];
  /**
   * More than [`KEPT_RECORD_ROWS`] iterations ran; only the first ones are saved.
   */
  rows_truncated: boolean;
  stats: DataRunStats;
  summary: DataRunSummary;
}

/**
 * One finished iteration.
 */
export interface DataRunRow {
  index: number;
  /**
   * The data row's first value, else `Iteration n` / `Row n`.
   */
  label: string;
  outcome: CellOutcome;
  /**
   * The requests in the order they ran (usually the run order; `setNextRequest` can skip, repeat or reorder them).
   */
  steps: DataRunCell[];
  duration_ms: number;
  /**
   * Why the iteration ended early (`setNextRequest(null)`, unknown target, loop guard).
   */
  note: string | null;
}

/**
 * A page of a saved run's iterations, in the order they were saved.
 */
export interface DataRunRowsPage {
  /**
   * Position of the first row among the saved iterations.
   */
  offset: number;
  /**
   * Saved iterations of the run.
   */
  total: number;
  rows: DataRunRow[];
  /**
   * On the page of offset 0 only: the saved run (config, statistics, summary) with no iterations.
   */
  record?: DataRunRecord | null;
}

export interface DataRunStats {
  /**
   * In run order.
   */
  requests: RequestStat[];
  /**
   * In first-seen order.
   */
  tests: TestStat[];
  /**
   * More than [`MAX_TRACKED_TESTS`] distinct tests: the rest are counted on the requests only.
   */
  tests_truncated: boolean;
}

export type DataRunStatus = "running" | "completed" | "stopped" | "cancelled";

export interface DataRunSummary {
  run_id: string;
  status: DataRunStatus;
  total_rows: number;
  progress: DataRunProgress;
  started_at: string;
  finished_at: string;
  message: string | null;
}

export interface DataVariable {
  name: string;
  value: string;
}

export type DatasetFormat = "auto" | "csv" | "json";

/**
 * A parsed dataset as the UI previews it.
 */
export interface DatasetPreview {
  dataset_id: string;
  source: string;
  format: DatasetFormat;
  columns: string[];
  /**
   * The first [`PREVIEW_ROWS`] rows.
   */
  rows: string[][];
  row_count: number;
  preview_truncated: boolean;
}

export interface DiffCounts {
  added: number;
  removed: number;
  modified: number;
  unchanged: number;
  /**
   * Left out by an ignore rule.
   */
  ignored: number;
}

export type DiffKind = "added" | "removed" | "modified" | "unchanged";

export interface DiffOptions {
  /**
   * Sort object keys before comparing (key order is not a change).
   */
  sort_keys?: boolean;
  /**
   * JSON paths removed from both bodies before comparing.
   */
  ignore_paths?: string[];
  /**
   * Header names / `*` globs left out of the header counts.
   */
  ignore_headers?: string[];
}

/**
 * One response being compared.
 */
export interface DiffSideSummary {
  label: string;
  /**
   * `execution`, `history` or `proxy`.
   */
  source_kind: string;
  source_id: string;
  method: string;
  url: string;
  status_code: number;
  status_text: string;
  /**
   * Empty for history entries (not recorded).
   */
  http_version: string;
  content_type: string;
  body_size_bytes: number;
  total_us: number;
  /**
   * Full waterfall for executions; history entries only have `total_us`.
   */
  timing: TimingWaterfall | null;
  started_at: string;
  /**
   * Set for "Run & Diff Environments".
   */
  environment_name: string | null;
}

/**
 * What to compare: a recent execution (an open tab's response), a history entry, or an exchange of the capture proxy's log.
 */
export type DiffSource =
  | { kind: "execution"; execution_id: string; label: string }
  | { kind: "history"; entry_id: string; label: string }
  | { kind: "proxy"; exchange_id: string; label: string };

export interface DigestAuth {
  username?: string;
  /**
   * Secret: persisted as `$keychain:<id>`.
   */
  password?: string;
}

/**
 * One entry of a listed folder.
 */
export interface DirectoryEntry {
  /**
   * One path segment, as the folder holds it.
   */
  name: string;
  /**
   * For a symbolic link: what it points to.
   */
  kind: DirectoryEntryKind;
  /**
   * Bytes of a file; 0 for a folder.
   */
  size: number;
  /**
   * Last modification, RFC 3339 in UTC.
   */
  modified: string | null;
  link: boolean;
  /**
   * A link whose target is missing or a loop: listed as a file of size 0.
   */
  broken_link: boolean;
}

export type DirectoryEntryKind = "file" | "folder";

/**
 * One folder of this machine, for the served page's file picker.
 */
export interface DirectoryListing {
  /**
   * The folder listed: absolute, symbolic links resolved.
   */
  path: string;
  /**
   * The folder above; `null` at the root.
   */
  parent: string | null;
  /**
   * Folders first, then files, each by name.
   */
  entries: DirectoryEntry[];
  /**
   * Only the first 10,000 entries are listed.
   */
  truncated: boolean;
}

/**
 * A `curl --resolve host:port:ip` style DNS override. `port == 0` matches any port.
 */
export interface DnsOverride {
  id?: string;
  host: string;
  port?: number;
  ip: string;
  enabled?: boolean;
}

/**
 * How the target host was resolved.
 */
export interface DnsResolution {
  host: string;
  port: number;
  /**
   * `override`, `custom_nameservers`, `system`, `os_fallback`, `ip_literal`, `localhost` or `proxy_remote`.
   */
  source: string;
  nameservers: string[];
  resolved_ips: string[];
  connected_addr: string;
  /**
   * Set when the connection goes through a proxy (`http://host:port` or `socks5://host:port`).
   */
  via_proxy: string | null;
}

export interface DropFault {
  probability: number;
  mode: DropMode;
  /**
   * How long a hung connection is held (max 300,000 ms).
   */
  hang_ms: number;
}

export type DropMode = "reset" | "hang";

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
  /**
   * Ids of the secret variables whose value could not be read from this OS keychain (their `value` is empty); left out when every secret read.
   */
  unreadable_secrets?: string[];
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

export interface ErrorFault {
  probability: number;
  /**
   * One is picked at random per injected error (`500`, `502`, `503`, `504`, `429`).
   */
  statuses: number[];
}

export type ExportFormat = "corvanite" | "postman" | "insomnia" | "bruno";

export interface ExportOptions {
  format: ExportFormat;
  collection_ids: string[];
  environment_ids: string[];
  secrets: SecretMode;
}

/**
 * Where an export goes: one file (save dialog) or several (folder picker).
 */
export interface ExportPlan {
  single_file: boolean;
  /**
   * Suggested file name (single file) or the files that will be created (folder).
   */
  file_names: string[];
  extension: string;
  /**
   * Secret values that would be written in plain text with the chosen options.
   */
  secrets_in_plain_text: number;
  warnings: string[];
}

export interface ExportResult {
  files: string[];
  collections: number;
  environments: number;
  requests: number;
  warnings: string[];
}

/**
 * `name = expression` in a Transform node.
 */
export interface FlowAssignment {
  name: string;
  /**
   * `$.body.token` (JSONPath on the input), `node1.body.items | length` (expression), or
   * text with `{{templates}}`.
   */
  expression: string;
  enabled?: boolean;
}

/**
 * A saved Visual Flow: a DAG of nodes connected by wires.
 */
export interface FlowDocument {
  /**
   * Empty when creating a flow; the engine assigns one.
   */
  id: string;
  name: string;
  description: string;
  nodes: FlowNode[];
  edges: FlowEdge[];
  viewport: FlowViewport;
  created_at: string;
  updated_at: string;
}

/**
 * A wire from an output port to another node's input.
 */
export interface FlowEdge {
  id: string;
  source: string;
  /**
   * `out`, `error`, `true`, `false`, `each`, `done`.
   */
  source_port: string;
  target: string;
}

/**
 * Pushed to subscribers while flows run (manual and scheduled runs).
 */
export type FlowEvent =
  | { type: "run_started"; run_id: string; flow_id: string; flow_name: string; trigger: FlowTrigger; started_at: string }
  | { type: "node"; run_id: string; flow_id: string; update: FlowNodeUpdate }
  | { type: "edge"; run_id: string; flow_id: string; edge_id: string; fired: boolean; iteration: number | null }
  | { type: "run_finished"; run_id: string; flow_id: string; summary: FlowRunSummary }
  | { type: "flows_changed" };

/**
 * An HTTP Request node: a saved collection request, or a request defined in the node.
 */
export interface FlowHttpConfig {
  /**
   * A collection request to run as saved (its auth, scripts and collection variables
   * apply). `None`: the request below.
   */
  request_id?: string | null;
  method?: HttpMethod;
  url?: string;
  headers?: KeyValueRow[];
  body?: string;
  body_language?: RawBodyLanguage;
  /**
   * Parts of `body` unticked in the editor (see `processing::body_toggles`); kept, not sent.
   */
  disabled_body_paths?: string[];
  /**
   * Treat a 4xx / 5xx status as a failure (routed to `error`).
   */
  fail_on_error_status?: boolean;
  /**
   * Treat a failed `pm.test` as a failure (routed to `error`).
   */
  fail_on_test_failure?: boolean;
}

/**
 * A flow file stored as a new flow.
 */
export interface FlowImportResult {
  /**
   * The flow as stored.
   */
  flow: FlowDocument;
  /**
   * The file's schedule is kept but switched off until the user switches it on in the flow studio.
   */
  schedule_paused: boolean;
  /**
   * The saved requests its HTTP Request nodes send, each once.
   */
  saved_requests: FlowImportedRequest[];
  /**
   * What the user should know before running it.
   */
  notes: string[];
}

/**
 * A saved collection request that a node of an imported flow sends.
 */
export interface FlowImportedRequest {
  request_id: string;
  /**
   * The saved request's name; `None` when no collection holds the id.
   */
  name: string | null;
}

/**
 * Result of checking a flow without running it.
 */
export interface FlowIssue {
  node_id: string | null;
  edge_id: string | null;
  message: string;
}

/**
 * A flow in the sidebar list.
 */
export interface FlowListItem {
  id: string;
  name: string;
  node_count: number;
  updated_at: string;
  /**
   * `every_secs` when the Start node runs on a schedule that is switched on.
   */
  schedule_secs: number | null;
  last_run: FlowRunBrief | null;
  running: boolean;
}

export interface FlowNode {
  id: string;
  /**
   * Name used in templates and expressions: `{{node1.body.token}}`, `node1.status == 200`.
   */
  key: string;
  /**
   * Title shown on the canvas (empty = a default title for the node type).
   */
  label: string;
  x: number;
  y: number;
  config: FlowNodeConfig;
}

/**
 * What a node does. The kind decides its output ports.
 */
export type FlowNodeConfig =
  | { kind: "start"; trigger?: FlowTrigger; every_secs?: number; schedule_paused?: boolean }
  | { kind: "http" } & FlowHttpConfig
  | { kind: "condition"; expression: string }
  | { kind: "loop"; items: string; max_iterations?: number; continue_on_error?: boolean }
  | { kind: "delay"; ms: number }
  | { kind: "transform"; assignments?: FlowAssignment[] };

/**
 * The final state of one node in a run.
 */
export interface FlowNodeResult {
  node_id: string;
  key: string;
  title: string;
  kind: string;
  state: FlowNodeState;
  detail: string;
  output: string | null;
  output_truncated: boolean;
  error: string | null;
  port: string | null;
  duration_ms: number;
  /**
   * How often the node ran (more than once inside a loop).
   */
  executions: number;
  execution_id: string | null;
}

export type FlowNodeState = "idle" | "running" | "success" | "failed" | "skipped";

/**
 * One state change of a node during a run.
 */
export interface FlowNodeUpdate {
  node_id: string;
  state: FlowNodeState;
  /**
   * Loop iteration (0-based) when the node runs inside a For Each.
   */
  iteration: number | null;
  /**
   * Since the start of the run.
   */
  at_ms: number;
  duration_ms: number | null;
  /**
   * One line for the canvas: `200 OK · 312 ms`, `true`, `3 items`, `Waiting 300 ms`.
   */
  detail: string;
  /**
   * Pretty JSON of the node output (capped, prepared by the engine).
   */
  output: string | null;
  output_truncated: boolean;
  error: string | null;
  /**
   * The output port that fired.
   */
  port: string | null;
  /**
   * Delay nodes: how long they wait (the canvas counts down).
   */
  wait_ms: number | null;
  /**
   * HTTP nodes: the execution, for the response viewer / Open in tab.
   */
  execution_id: string | null;
}

export interface FlowRunBrief {
  run_id: string;
  status: FlowRunStatus;
  started_at: string;
  duration_ms: number;
  trigger: FlowTrigger;
}

export type FlowRunStatus = "running" | "success" | "failed" | "cancelled";

export interface FlowRunSummary {
  run_id: string;
  flow_id: string;
  flow_name: string;
  trigger: FlowTrigger;
  status: FlowRunStatus;
  started_at: string;
  duration_ms: number;
  error: string | null;
  nodes: FlowNodeResult[];
  succeeded: number;
  failed: number;
  skipped: number;
  /**
   * Flow variables at the end (pretty JSON, capped).
   */
  variables: string;
}

export type FlowTrigger = "manual" | "schedule";

/**
 * Canvas pan / zoom, remembered per flow.
 */
export interface FlowViewport {
  x: number;
  y: number;
  zoom: number;
}

/**
 * One `multipart/form-data` field. When `is_file` is true, `value` is a local file path.
 */
export interface FormDataField {
  id?: string;
  key: string;
  value?: string;
  is_file?: boolean;
  description?: string;
  enabled?: boolean;
}

/**
 * A JSON body re-indented by the engine (the Beautify action).
 */
export interface FormattedBody {
  text: string;
  /**
   * `false` when the body is not valid JSON (ignoring `{{variables}}`); it is still re-indented.
   */
  valid_json: boolean;
  /**
   * Where and why the body is not valid JSON; for a valid body too large to lay out, why it came back as written.
   */
  error: string | null;
}

export interface GraphqlCompletionItem {
  label: string;
  kind: GraphqlCompletionKind;
  /**
   * Signature, e.g. `(code: ID!): Country` or `ID!`.
   */
  detail: string | null;
  /**
   * The schema description.
   */
  info: string | null;
  deprecated: boolean;
}

export type GraphqlCompletionKind = "field" | "argument" | "input_field" | "type" | "enum_value" | "keyword" | "variable" | "fragment" | "directive";

export interface GraphqlCompletions {
  /**
   * UTF-16 range of the word being completed.
   */
  from: number;
  to: number;
  items: GraphqlCompletionItem[];
}

export interface GraphqlDiagnostic {
  message: string;
  severity: GraphqlSeverity;
  target: GraphqlDiagnosticTarget;
  /**
   * 1-based.
   */
  line: number;
  column: number;
  /**
   * UTF-16 offsets into the document, for the editor underline.
   */
  from: number;
  to: number;
}

/**
 * Which editor a diagnostic belongs to.
 */
export type GraphqlDiagnosticTarget = "query" | "variables";

export interface GraphqlDirectiveInfo {
  name: string;
  description: string | null;
  locations: string[];
  args: GraphqlInputValueInfo[];
}

export interface GraphqlEnumValueInfo {
  name: string;
  description: string | null;
  deprecated: boolean;
  deprecation_reason: string | null;
}

export interface GraphqlFieldInfo {
  name: string;
  description: string | null;
  args: GraphqlInputValueInfo[];
  type: string;
  named_type: string;
  deprecated: boolean;
  deprecation_reason: string | null;
}

/**
 * An argument, input-object field or directive argument.
 */
export interface GraphqlInputValueInfo {
  name: string;
  description: string | null;
  /**
   * e.g. `[ID!]!`.
   */
  type: string;
  /**
   * The named type inside the wrappers, e.g. `ID`.
   */
  named_type: string;
  /**
   * GraphQL literal, e.g. `10` or `"en"`.
   */
  default_value: string | null;
}

export interface GraphqlOperationInfo {
  name: string | null;
  kind: GraphqlOperationKind;
  line: number;
  variables: GraphqlVariableInfo[];
}

export type GraphqlOperationKind = "query" | "mutation" | "subscription";

/**
 * A schema as the client knows it.
 */
export interface GraphqlSchema {
  query_type: string | null;
  mutation_type: string | null;
  subscription_type: string | null;
  /**
   * Sorted: root types first, then by name; introspection types (`__*`) last.
   */
  types: GraphqlTypeInfo[];
  directives: GraphqlDirectiveInfo[];
}

/**
 * A loaded schema, for the Schema Explorer.
 */
export interface GraphqlSchemaInfo {
  /**
   * Cache key for `graphql_validate` / `graphql_complete`.
   */
  key: string;
  /**
   * e.g. `Introspection of https://rickandmortyapi.com/graphql`.
   */
  source: string;
  schema: GraphqlSchema;
  type_count: number;
  field_count: number;
  warnings: string[];
}

/**
 * Where a GraphQL request gets its schema (QRX-503).
 */
export type GraphqlSchemaSource = "introspection" | "sdl_file";

/**
 * GraphQL-only settings of a request (QRX-503). The query is the request `body` and the
 * variables are `graphql_variables`.
 */
export interface GraphqlSettings {
  /**
   * `operationName` to run when the document has several operations. Empty = the only one.
   */
  operation_name?: string;
  /**
   * WebSocket URL for subscriptions. Empty = the endpoint URL with `ws(s)://`.
   */
  subscription_url?: string;
  /**
   * JSON payload of the subscription `connection_init` (often where servers expect auth,
   * e.g. `{"authorization": "Bearer {{token}}"}`). Empty = no payload.
   */
  connection_params?: string;
  schema_source?: GraphqlSchemaSource;
  /**
   * SDL file used when `schema_source` is `sdl_file`.
   */
  schema_file?: string;
  /**
   * JSON pointers unticked in the connection params editor; kept, not sent.
   */
  disabled_connection_paths?: string[];
}

export type GraphqlSeverity = "error" | "warning";

export interface GraphqlTypeInfo {
  name: string;
  kind: GraphqlTypeKind;
  description: string | null;
  /**
   * Object / interface fields.
   */
  fields: GraphqlFieldInfo[];
  /**
   * Input object fields.
   */
  input_fields: GraphqlInputValueInfo[];
  /**
   * Interfaces an object / interface implements.
   */
  interfaces: string[];
  /**
   * Members of a union, implementations of an interface.
   */
  possible_types: string[];
  enum_values: GraphqlEnumValueInfo[];
}

export type GraphqlTypeKind = "scalar" | "object" | "interface" | "union" | "enum" | "input_object";

export interface GraphqlValidation {
  diagnostics: GraphqlDiagnostic[];
  operations: GraphqlOperationInfo[];
  /**
   * Index into `operations` of what Send runs (the named one, or the only one).
   */
  selected: number | null;
  /**
   * The document parsed.
   */
  syntax_ok: boolean;
  /**
   * A schema was available, so fields / arguments / types were checked.
   */
  schema_checked: boolean;
  error_count: number;
  warning_count: number;
}

export interface GraphqlVariableInfo {
  name: string;
  type: string;
  /**
   * Non-null without a default.
   */
  required: boolean;
  default_value: string | null;
}

/**
 * A call that has started (the connection is open).
 */
export interface GrpcCallInfo {
  session_id: string;
  call_id: string;
  /**
   * `http://host:port` / `https://host:port` actually connected to.
   */
  url: string;
  /**
   * `/package.Service/Method`
   */
  path: string;
  kind: GrpcMethodKind;
  input_type: string;
  output_type: string;
  request_metadata: KeyValueRow[];
  remote_addr: string;
  tls: TlsInspection | null;
  timing: GrpcTiming;
  deadline_ms: number;
  warnings: string[];
  /**
   * Unix epoch milliseconds.
   */
  started_at_ms: number;
}

/**
 * The services a descriptor source offers.
 */
export interface GrpcCatalog {
  /**
   * Identifies the loaded descriptors (pass it to sample / validate calls).
   */
  key: string;
  /**
   * Human readable origin, e.g. "Server reflection (v1) at localhost:45124".
   */
  origin: string;
  /**
   * `v1` / `v1alpha` when loaded by reflection.
   */
  reflection_version: string | null;
  services: GrpcServiceInfo[];
  /**
   * Every `.proto` file in the pool (imports included).
   */
  files: string[];
  message_types: number;
  warnings: string[];
  /**
   * Unix epoch milliseconds.
   */
  loaded_at_ms: number;
}

/**
 * Where a gRPC request gets its service descriptors (QRX-502).
 */
export type GrpcDescriptorSource = "reflection" | "proto_files";

export type GrpcDirection = "sent" | "received";

export type GrpcEntryKind = "message" | "end_of_stream";

/**
 * One entry of `grpc-status-details-bin` (`google.rpc.Status.details`).
 */
export interface GrpcErrorDetail {
  type_url: string;
  /**
   * Decoded when the type is in the loaded descriptors.
   */
  json: string | null;
  size: number;
}

/**
 * Events of a call, in order: `headers` (if the server sent any), `messages` ..., then one
 * `closed`.
 */
export type GrpcEvent =
  | { type: "headers"; metadata: KeyValueRow[]; at_ms: number }
  | { type: "messages"; messages: GrpcStreamMessage[]; stats: GrpcStats }
  | { type: "closed"; status: GrpcStatusInfo; trailers: KeyValueRow[]; stats: GrpcStats };

/**
 * One problem in a JSON request message.
 */
export interface GrpcFieldIssue {
  /**
   * JSON path, e.g. `$.items[0].quantity` (`$` = the whole message).
   */
  path: string;
  message: string;
  /**
   * 1-based line / column (UTF-16 units) of the offending key or value, when found.
   */
  line: number | null;
  column: number | null;
  /**
   * UTF-16 offsets in the text, for underlining it in the editor.
   */
  from: number | null;
  to: number | null;
}

export interface GrpcMethodInfo {
  /**
   * `SayHello`
   */
  name: string;
  /**
   * `/hello.HelloService/SayHello`
   */
  path: string;
  kind: GrpcMethodKind;
  input_type: string;
  output_type: string;
  /**
   * Leading comment from the `.proto` file, when known.
   */
  description: string;
}

/**
 * The four RPC types.
 */
export type GrpcMethodKind = "unary" | "server_streaming" | "client_streaming" | "bidi_streaming";

/**
 * Reply to "Send" on a streaming call.
 */
export interface GrpcSendResult {
  bytes: number;
  unresolved_variables: string[];
}

export interface GrpcServiceInfo {
  /**
   * Full name, e.g. `hello.HelloService`.
   */
  name: string;
  package: string;
  /**
   * The `.proto` file that defines it.
   */
  file: string;
  description: string;
  methods: GrpcMethodInfo[];
}

/**
 * gRPC-only settings of a request (QRX-502).
 */
export interface GrpcSettings {
  source?: GrpcDescriptorSource;
  /**
   * `.proto` files to compile (absolute paths).
   */
  proto_files?: string[];
  /**
   * Import search paths (`-I`) for the `.proto` files' `import` statements.
   */
  import_paths?: string[];
  /**
   * Full service name, e.g. `hello.HelloService`.
   */
  service?: string;
  /**
   * Method name, e.g. `SayHello`.
   */
  method?: string;
  /**
   * The JSON request message in the composer.
   */
  message?: string;
  /**
   * Call deadline sent as `grpc-timeout` and enforced locally. `0` = none.
   */
  deadline_ms?: number;
  /**
   * JSON pointers unticked in the message editor; kept in `message`, not sent.
   */
  disabled_message_paths?: string[];
}

/**
 * Running totals of a call.
 */
export interface GrpcStats {
  sent_messages: number;
  received_messages: number;
  sent_bytes: number;
  received_bytes: number;
  elapsed_ms: number;
}

/**
 * The final status of a call.
 */
export interface GrpcStatusInfo {
  /**
   * `0` OK, `3` INVALID_ARGUMENT, `14` UNAVAILABLE, ...
   */
  code: number;
  /**
   * `OK`, `INVALID_ARGUMENT`, ...
   */
  name: string;
  message: string;
  details: GrpcErrorDetail[];
  /**
   * `true` when Corvanite ended the call itself (cancel, local deadline, connection lost)
   * instead of the server sending a status.
   */
  local: boolean;
}

/**
 * One message sent or received.
 */
export interface GrpcStreamMessage {
  /**
   * 1-based, counting both directions.
   */
  seq: number;
  direction: GrpcDirection;
  kind: GrpcEntryKind;
  /**
   * Unix epoch milliseconds.
   */
  at_ms: number;
  /**
   * Milliseconds since the call started.
   */
  elapsed_ms: number;
  /**
   * Milliseconds since the previous message (either direction).
   */
  delta_ms: number;
  /**
   * Exact protobuf size in bytes.
   */
  size: number;
  /**
   * The message as pretty JSON (first 1 MB).
   */
  json: string;
  json_truncated: boolean;
  /**
   * Set when the bytes could not be decoded with the method's output type.
   */
  decode_error: string | null;
  /**
   * First 4 KB as hex, only when decoding failed.
   */
  hex: string;
  note: string | null;
}

/**
 * Time spent opening the connection, in microseconds.
 */
export interface GrpcTiming {
  dns_lookup_us: number;
  tcp_connect_us: number;
  proxy_tunnel_us: number;
  tls_handshake_us: number;
  h2_handshake_us: number;
  total_us: number;
}

/**
 * Result of checking a message.
 */
export interface GrpcValidation {
  valid: boolean;
  /**
   * Full name of the message type the JSON was checked against.
   */
  message_type: string;
  issues: GrpcFieldIssue[];
  /**
   * `{{variables}}` with no value (left as literal text).
   */
  unresolved_variables: string[];
}

/**
 * One HTTP/2 frame seen on the wire.
 */
export interface H2FrameEvent {
  seq: number;
  /**
   * `sent` or `received`.
   */
  direction: string;
  /**
   * Offset from the moment the connection was established.
   */
  at_us: number;
  frame_type: string;
  stream_id: number;
  length: number;
  flags: string[];
  detail: string;
}

export interface HeaderDiffRow {
  name: string;
  left: string | null;
  right: string | null;
  kind: DiffKind;
  ignored: boolean;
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

/**
 * Full result of one executed request.
 */
export interface HttpExecutionResult {
  /**
   * Tab / request ID the execution belongs to.
   */
  request_id: string;
  /**
   * Unique ID used to fetch the raw body and wire bytes (`fetch_response_body`, `fetch_wire_capture`).
   */
  execution_id: string;
  started_at: string;
  method: string;
  final_url: string;
  status_code: number;
  status_text: string;
  /**
   * `HTTP/1.1` or `HTTP/2`.
   */
  http_version: string;
  request_headers: KeyValueRow[];
  request_body_bytes: number;
  headers: KeyValueRow[];
  content_type: string;
  content_encoding: string | null;
  /**
   * Decoded body size.
   */
  body_size_bytes: number;
  /**
   * Size on the wire before decompression.
   */
  encoded_body_size_bytes: number;
  /**
   * UTF-8 preview (pretty-printed JSON when applicable), capped at 256 KB.
   */
  body_preview: string;
  body_preview_truncated: boolean;
  body_is_binary: boolean;
  body_is_json: boolean;
  /**
   * Response exceeded the in-memory limit and was cut off.
   */
  body_truncated: boolean;
  warnings: string[];
  timing: TimingWaterfall;
  tls: TlsInspection | null;
  dns: DnsResolution;
  wire: WireCaptureSummary;
  redirects: RedirectHop[];
  cookies_set: CookieEntry[];
  /**
   * `{{$chain(...)}}` values taken from other requests' responses (QRX-203).
   */
  chained_values?: ChainedValueInfo[];
  /**
   * What authentication did (QRX-301); `None` without auth.
   */
  auth?: AuthReport | null;
  /**
   * What the pre-request / test scripts did (QRX-302); `None` when no script ran.
   */
  scripts?: ScriptReport | null;
}

/**
 * Supported HTTP methods in the Request Builder.
 */
export type HttpMethod = "GET" | "POST" | "PUT" | "PATCH" | "DELETE" | "HEAD" | "OPTIONS";

/**
 * Which HTTP version the engine should negotiate.
 */
export type HttpVersionPref = "auto" | "http1" | "http2";

export interface ImportCollectionInfo {
  name: string;
  folders: number;
  requests: number;
  variables: number;
  has_auth: boolean;
}

export interface ImportEnvironmentInfo {
  name: string;
  variables: number;
  secrets: number;
}

/**
 * What a file was recognised as.
 */
export type ImportFormat = "corvanite" | "postman" | "postman_environment" | "insomnia" | "bruno" | "har" | "openapi";

export interface ImportOptions {
  paths: string[];
  /**
   * Indexes into [`ImportPreview::collections`] to import.
   */
  collections: number[];
  /**
   * Indexes into [`ImportPreview::environments`] to import.
   */
  environments: number[];
  /**
   * On-disk format of the new collections.
   */
  format: CollectionFormat;
  /**
   * Collection variables become an environment named "<collection> variables".
   */
  variables_as_environment: boolean;
}

/**
 * What would be imported from the chosen files.
 */
export interface ImportPreview {
  sources: ImportSourceInfo[];
  collections: ImportCollectionInfo[];
  environments: ImportEnvironmentInfo[];
  warnings: string[];
}

export interface ImportResult {
  collection_ids: string[];
  collection_names: string[];
  environment_names: string[];
  requests: number;
  warnings: string[];
}

export interface ImportSourceInfo {
  path: string;
  file_name: string;
  format: ImportFormat | null;
  format_label: string;
  /**
   * Why this file could not be read (the other files still import).
   */
  error: string | null;
}

/**
 * A JSONPath filter result, shown as a view of its own.
 */
export interface JsonPathViewResult {
  view: ResponseViewInfo;
  match_count: number;
  /**
   * `true` when the leading part of the path was walked over the raw bytes
   * instead of parsing the whole document.
   */
  streamed: boolean;
  elapsed_ms: number;
}

/**
 * JWT signing algorithm.
 */
export type JwtAlgorithm = "HS256" | "HS384" | "HS512" | "RS256" | "RS384" | "RS512" | "PS256" | "ES256" | "ES384";

export interface JwtAuth {
  algorithm?: JwtAlgorithm;
  /**
   * HMAC secret, or a PEM private key for RS / PS / ES. Secret: persisted as `$keychain:<id>`.
   */
  secret?: string;
  /**
   * The HMAC secret is base64 (decode it before signing).
   */
  secret_base64?: boolean;
  /**
   * Claims as JSON (`{{variables}}` allowed).
   */
  payload?: string;
  /**
   * Extra JOSE header fields as JSON, e.g. `{"kid": "key-1"}`.
   */
  extra_headers?: string;
  /**
   * Add `iat` (now) when the payload has none.
   */
  auto_iat?: boolean;
  /**
   * Add `exp = now + expires_in_secs` when the payload has none (`0` = never).
   */
  expires_in_secs?: number;
  placement?: JwtPlacement;
  /**
   * `Authorization: <prefix> <jwt>` (default `Bearer`).
   */
  header_prefix?: string;
  /**
   * Query parameter name when `placement` is `query` (default `token`).
   */
  query_param?: string;
}

/**
 * Decoded (and optionally verified) JWT.
 */
export interface JwtInspection {
  token: string;
  header_json: string;
  payload_json: string;
  algorithm: string;
  issued_at: string | null;
  expires_at: string | null;
  is_expired: boolean;
  /**
   * `None` when no key was given to verify with.
   */
  signature_valid: boolean | null;
  error: string | null;
}

/**
 * Where a generated JWT is sent.
 */
export type JwtPlacement = "header" | "query";

/**
 * A toggleable key-value row used in Query Params, Headers, and Form fields.
 */
export interface KeyValueRow {
  id?: string;
  key: string;
  value: string;
  description?: string;
  enabled?: boolean;
}

export type LatencyDistribution = "fixed" | "uniform" | "normal";

export interface LatencyFault {
  /**
   * 0–100 % of requests.
   */
  probability: number;
  min_ms: number;
  max_ms: number;
  distribution: LatencyDistribution;
}

/**
 * How a connection ended.
 */
export type LiveCloseKind = "client_closed" | "server_closed" | "reset";

/**
 * Result of a successful connect.
 */
export interface LiveConnectInfo {
  session_id: string;
  connection_id: string;
  /**
   * What was connected to (variables resolved).
   */
  url: string;
  remote_addr: string;
  tls: TlsInspection | null;
  timing: LiveTiming;
  /**
   * Protocol facts: client id, session present, Socket.IO sid, ping interval, subprotocol.
   */
  details: KeyValueRow[];
  /**
   * WebSocket handshake headers (Socket.IO, GraphQL subscriptions).
   */
  request_headers: KeyValueRow[];
  response_headers: KeyValueRow[];
  warnings: string[];
  /**
   * Unix epoch milliseconds.
   */
  connected_at_ms: number;
}

export type LiveDirection = "sent" | "received" | "info";

/**
 * One packet / message sent or received.
 */
export interface LiveEntry {
  /**
   * 1-based, counting every entry of the connection.
   */
  seq: number;
  direction: LiveDirection;
  /**
   * Packet type: MQTT `publish`, `suback`, `pingreq`, ...; Socket.IO `event`, `ack`,
   * `connect`, ...; GraphQL `next`, `error`, `complete`, ...
   */
  kind: string;
  /**
   * Protocol housekeeping (pings, acknowledgements, handshakes): hidden unless the log
   * shows control packets.
   */
  control: boolean;
  /**
   * Unix epoch milliseconds.
   */
  at_ms: number;
  /**
   * Milliseconds since the connection opened.
   */
  elapsed_ms: number;
  /**
   * Milliseconds since the previous entry.
   */
  delta_ms: number;
  /**
   * Exact payload size in bytes.
   */
  size: number;
  /**
   * MQTT topic, Socket.IO event name or GraphQL subscription.
   */
  name: string;
  /**
   * Payload text (first 64 KB).
   */
  data: string;
  data_truncated: boolean;
  is_json: boolean;
  /**
   * Binary payload as hex (first 4 KB, space separated).
   */
  hex: string;
  hex_truncated: boolean;
  /**
   * Short facts shown as badges: `QoS 1`, `retained`, `ack 3`, `/chat`.
   */
  tags: string[];
  note: string | null;
}

/**
 * Messages of a session, in order: any number of `entries` / `subscriptions`, then one `closed`.
 */
export type LiveEvent =
  | { type: "entries"; entries: LiveEntry[]; stats: LiveStats }
  | { type: "subscriptions"; subscriptions: LiveSubscription[] }
  | { type: "closed"; kind: LiveCloseKind; message: string; stats: LiveStats };

/**
 * Reply to publish / emit.
 */
export interface LiveSendResult {
  /**
   * Payload bytes queued.
   */
  bytes: number;
  /**
   * `{{variables}}` with no value; they were sent as literal text.
   */
  unresolved_variables: string[];
}

/**
 * Running totals of a connection.
 */
export interface LiveStats {
  sent: number;
  received: number;
  sent_bytes: number;
  received_bytes: number;
  connected_ms: number;
}

/**
 * The broker's view of one MQTT topic filter.
 */
export interface LiveSubscription {
  topic: string;
  /**
   * Requested QoS.
   */
  qos: number;
  /**
   * QoS the broker granted.
   */
  granted_qos: number | null;
  status: LiveSubscriptionStatus;
}

export type LiveSubscriptionStatus = "pending" | "active" | "failed";

/**
 * Time spent opening the connection, in microseconds.
 */
export interface LiveTiming {
  dns_lookup_us: number;
  tcp_connect_us: number;
  proxy_tunnel_us: number;
  tls_handshake_us: number;
  /**
   * MQTT CONNECT -> CONNACK, or WebSocket upgrade + Socket.IO / GraphQL handshake.
   */
  handshake_us: number;
  total_us: number;
}

/**
 * A status code (`"200"`) or an error kind (`"Connection refused"`) with its count.
 */
export interface LoadCount {
  label: string;
  count: number;
}

export interface LoadDistributionPoint {
  percentile: number;
  ms: number;
}

export type LoadExportFormat = "json" | "html";

export interface LoadHistogramBucket {
  from_ms: number;
  to_ms: number;
  count: number;
}

export interface LoadLatency {
  min_ms: number;
  mean_ms: number;
  stdev_ms: number;
  p50_ms: number;
  p75_ms: number;
  p90_ms: number;
  p95_ms: number;
  p99_ms: number;
  p999_ms: number;
  max_ms: number;
}

export interface LoadProfile {
  kind: LoadProfileKind;
  vus?: number;
  duration_ms?: number;
  ramp_up_ms?: number;
  start_vus?: number;
  stages?: LoadStage[];
  /**
   * Target rate (`rps` profile) or a cap (fixed / ramp; 0 = no cap).
   */
  rps?: number;
}

export type LoadProfileKind = "fixed" | "ramp" | "rps";

/**
 * A kept response (the first success, and the first failures / errors).
 */
export interface LoadSample {
  t_ms: number;
  request: string;
  /**
   * 0 without a response.
   */
  status_code: number;
  ok: boolean;
  error: string | null;
  duration_ms: number;
  /**
   * Start of the body (≤ 2 KB).
   */
  body: string;
}

export interface LoadStage {
  duration_ms: number;
  target_vus: number;
}

export type LoadTarget =
  | { kind: "request"; tab: RequestTabState }
  | { kind: "collection"; collection_id: string; folder_path?: string | null; request_ids?: string[] };

export interface LoadTargetStats {
  name: string;
  method: string;
  url: string;
  requests: number;
  failed: number;
  errors: number;
  mean_ms: number;
  p50_ms: number;
  p95_ms: number;
  p99_ms: number;
  max_ms: number;
}

export interface LoadTestConfig {
  name?: string;
  target: LoadTarget;
  profile: LoadProfile;
  /**
   * Use this environment instead of the active one.
   */
  environment_id?: string | null;
  /**
   * Per-request timeout (connect + response); 0 = 30 s.
   */
  timeout_ms?: number;
  /**
   * Pause of each VU between its requests.
   */
  think_time_ms?: number;
  /**
   * Statuses that count as success, e.g. `200-299, 304`; empty = 1xx-3xx.
   */
  success_statuses?: string;
  /**
   * Stop after this many requests (0 = no limit).
   */
  max_requests?: number;
  thresholds?: LoadThresholds;
}

export type LoadTestEvent =
  | { type: "started"; run_id: string; name: string; target_label: string; profile_label: string; protocol: string; planned_duration_ms: number; max_vus: number; target_rps: number; started_at: string; warnings: string[] }
  | { type: "tick"; run_id: string; point: LoadTestPoint; totals: LoadTotals }
  | { type: "finished"; run_id: string; report: LoadTestReport };

/**
 * One 250 ms point of the live charts.
 */
export interface LoadTestPoint {
  /**
   * Since the start.
   */
  t_ms: number;
  active_vus: number;
  target_vus: number;
  /**
   * Requests / s in this interval.
   */
  rps: number;
  /**
   * Failed + errored requests / s in this interval.
   */
  error_rps: number;
  p50_ms: number;
  p90_ms: number;
  p95_ms: number;
  p99_ms: number;
  max_ms: number;
  mean_ms: number;
  bytes_in_per_s: number;
  bytes_out_per_s: number;
}

export interface LoadTestReport {
  run_id: string;
  name: string;
  status: LoadTestStatus;
  target_label: string;
  profile_label: string;
  /**
   * `HTTP/1.1`, `HTTP/2` or both.
   */
  protocol: string;
  started_at: string;
  finished_at: string;
  config: LoadTestConfig;
  totals: LoadTotals;
  timeline: LoadTestPoint[];
  distribution: LoadDistributionPoint[];
  histogram: LoadHistogramBucket[];
  per_request: LoadTargetStats[];
  samples: LoadSample[];
  thresholds: LoadThresholdResult[];
  /**
   * Every threshold passed.
   */
  passed: boolean;
  warnings: string[];
}

/**
 * A stored run in the history list.
 */
export interface LoadTestRunSummary {
  run_id: string;
  name: string;
  status: LoadTestStatus;
  target_label: string;
  profile_label: string;
  started_at: string;
  duration_ms: number;
  requests: number;
  rps: number;
  error_rate_pct: number;
  p95_ms: number;
  passed: boolean;
}

export type LoadTestStatus = "running" | "completed" | "cancelled";

export interface LoadThresholdResult {
  name: string;
  limit: number;
  actual: number;
  passed: boolean;
}

/**
 * Pass / fail limits checked at the end of the run (`None` = not checked).
 */
export interface LoadThresholds {
  p95_ms?: number | null;
  p99_ms?: number | null;
  error_rate_pct?: number | null;
  min_rps?: number | null;
}

/**
 * Cumulative numbers so far (the scorecard).
 */
export interface LoadTotals {
  elapsed_ms: number;
  requests: number;
  /**
   * Responses with an accepted status.
   */
  ok: number;
  /**
   * Responses with another status.
   */
  failed: number;
  /**
   * No response (connect error, timeout, reset).
   */
  errors: number;
  /**
   * `(failed + errors) / requests`, percent.
   */
  error_rate_pct: number;
  /**
   * Average requests / s since the start.
   */
  rps: number;
  bytes_in: number;
  bytes_out: number;
  connections_opened: number;
  latency: LoadLatency;
  statuses: LoadCount[];
  errors_by_kind: LoadCount[];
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

/**
 * A created mock server and what the import noticed.
 */
export interface MockCreateResult {
  server: MockServerStatus;
  routes: number;
  notes: string[];
}

/**
 * Pushed to subscribers of the Mock & Chaos studio.
 */
export type MockEvent =
  | { type: "servers"; servers: MockServerStatus[] }
  | { type: "log"; entries: ChaosLogEntry[] }
  | { type: "cleared" }
  | { type: "policy"; policy: ChaosPolicy }
  | { type: "state"; keys: number };

/**
 * Result of importing routes from a collection or an OpenAPI spec.
 */
export interface MockImportResult {
  /**
   * Every route of the mock server after the import.
   */
  routes: MockRoute[];
  added: number;
  /**
   * Routes of the same source that were replaced.
   */
  replaced: number;
  source_label: string;
  notes: string[];
}

/**
 * How the conditions of a rule combine.
 */
export type MockMatchMode = "all" | "any";

/**
 * One condition of a rule: `<target> <key> <op> <value>` (`JSON body field active equals true`).
 */
export interface MockPredicate {
  target: MockPredicateTarget;
  key: string;
  op: MockPredicateOp;
  value: string;
}

export type MockPredicateOp = "equals" | "not_equals" | "contains" | "not_contains" | "greater_than" | "greater_or_equal" | "less_than" | "less_or_equal" | "one_of" | "regex" | "exists" | "missing";

/**
 * Which part of the request a condition looks at.
 */
export type MockPredicateTarget = "path" | "query" | "header" | "json" | "body" | "state";

/**
 * One response a route can send (Postman calls these *examples*). Header values and the body may use `{{request.path.id}}`, `{{request.query.page}}`, `{{request.json.user.name}}`, `{{state.<key>}}`, `{{vars.<name>}}` (set by the route script), `{{$uuid}}`, `{{$timestamp}}`, ... Which response answers is decided by the route (see [`MockRoute`]).
 */
export interface MockResponse {
  /**
   * Empty when creating; the server assigns one.
   */
  id: string;
  /**
   * `Success`, `Not found`, ... (matched by `x-mock-response-name`, any case).
   */
  name: string;
  status: number;
  headers: KeyValueRow[];
  body: string;
  /**
   * Fixed delay before answering (separate from chaos latency). Max 60,000 ms.
   */
  delay_ms: number;
}

/**
 * One mock route: method + path template → one of its responses.
 * 
 * Which response answers a request, in this order:
 * 1. the one asked for with the `x-mock-response-id` / `x-mock-response-name` / `x-mock-response-code`
 *    request header;
 * 2. the route [`script`](Self::script), when it calls `respond(...)` (a saved response by name or status,
 *    or a response it builds itself);
 * 3. the first enabled [`rules`](Self::rules) entry whose conditions match;
 * 4. the default response (`default_response_id`, else the first).
 */
export interface MockRoute {
  /**
   * Empty when creating a route; the server assigns one.
   */
  id: string;
  name: string;
  enabled: boolean;
  /**
   * `GET`, `POST`, ... or `ANY`.
   */
  method: string;
  /**
   * `/users/:id`, `/users/{id}`, `/files/{name}.json`, `/static/*` (one segment) or `/api/**` (the rest).
   */
  path: string;
  /**
   * At least one.
   */
  responses: MockResponse[];
  /**
   * Checked top to bottom; the first matching rule picks the response.
   */
  rules: MockRule[];
  /**
   * Response sent when nothing else picks one (empty or unknown = the first response).
   */
  default_response_id: string;
  /**
   * Optional JavaScript run for every request of this route, before the rules. It sees `req` (method, path, params, query, headers, body, json) and the shared `state`, sets template `vars`, and may `respond("Unauthorized")`, `respond(404)` or `respond({ status, headers, body })`. Empty = no script.
   */
  script: string;
  origin: MockRouteOrigin;
  /**
   * Collection name or spec title, for display.
   */
  origin_label: string;
  /**
   * Collection id or spec file path; re-importing the same source replaces its routes.
   */
  origin_id: string | null;
  /**
   * Requests answered by this route since the server started (not persisted).
   */
  hits: number;
}

/**
 * Where a route came from.
 */
export type MockRouteOrigin = "manual" | "collection" | "openapi";

/**
 * A route rule: "when these conditions match, send that response". A route's rules are checked top to bottom; the first match wins, otherwise the route's default response is sent.
 */
export interface MockRule {
  /**
   * Empty when creating; the server assigns one.
   */
  id: string;
  /**
   * Optional label (`Inactive user`), shown in the call log.
   */
  name: string;
  enabled: boolean;
  mode: MockMatchMode;
  /**
   * At least one.
   */
  conditions: MockPredicate[];
  /**
   * `id` of the route response sent when the rule matches.
   */
  response_id: string;
}

/**
 * One mock server (stored in `app_settings`). Each has its own port and routes.
 */
export interface MockServerConfig {
  /**
   * Empty when creating; assigned by the server.
   */
  id: string;
  name: string;
  port: number;
  /**
   * Listen on every interface (`0.0.0.0`) so phones, VMs and containers can reach it.
   */
  listen_all: boolean;
  /**
   * Add `Access-Control-Allow-*` headers and answer CORS preflights.
   */
  cors: boolean;
  /**
   * Extra delay before every response, to simulate a slow network (max 60,000 ms).
   */
  delay_ms: number;
  /**
   * Start when Corvanite starts (set when you start it, cleared when you stop it).
   */
  autostart: boolean;
  /**
   * Collection the server was made from; "Sync from collection" re-imports it.
   */
  collection_id: string | null;
}

/**
 * What the "New mock server" wizard sends.
 */
export interface MockServerDraft {
  /**
   * Empty = a name from the source.
   */
  name: string;
  /**
   * `None` = the next free port from 45126.
   */
  port: number | null;
  delay_ms: number;
  source: MockServerSource;
  /**
   * Start listening right away.
   */
  start: boolean;
}

/**
 * Where the routes of a new mock server come from.
 */
export type MockServerSource =
  | { kind: "blank"; routes: MockRoute[] }
  | { kind: "collection"; collection_id: string }
  | { kind: "openapi"; path: string };

export interface MockServerStatus {
  config: MockServerConfig;
  running: boolean;
  /**
   * `http://127.0.0.1:<port>`.
   */
  base_url: string;
  /**
   * Why the last start failed (port in use, ...).
   */
  error: string | null;
  stats: MockStats;
  route_count: number;
  enabled_route_count: number;
  active_connections: number;
}

/**
 * One key of the shared mock state.
 */
export interface MockStateEntry {
  key: string;
  /**
   * The value as pretty JSON.
   */
  value: string;
  /**
   * Bytes of compact JSON.
   */
  size: number;
}

/**
 * Counters since the mock server started.
 */
export interface MockStats {
  requests: number;
  matched: number;
  unmatched: number;
}

/**
 * MQTT-only settings of a request (QRX-503). The broker is the request `url`
 * (`mqtt://host:1883`, `mqtts://host:8883`); username / password come from the Auth tab.
 */
export interface MqttSettings {
  /**
   * Empty = a random `corvanite-xxxxxxxx` id per connection.
   */
  client_id?: string;
  /**
   * Seconds between keep-alive pings. `0` turns keep-alive off.
   */
  keep_alive_secs?: number;
  clean_session?: boolean;
  /**
   * Username sent with token-style auth (Bearer / JWT / OAuth 2.0 put the token in the password).
   */
  username?: string;
  /**
   * Last Will topic. Empty = no Last Will.
   */
  will_topic?: string;
  will_payload?: string;
  will_qos?: number;
  will_retain?: boolean;
  subscriptions?: MqttSubscription[];
  /**
   * The publish composer.
   */
  publish_topic?: string;
  publish_payload?: string;
  publish_format?: WsPayloadFormat;
  publish_qos?: number;
  publish_retain?: boolean;
  /**
   * JSON pointers unticked in the publish payload; kept in `publish_payload`, not sent.
   */
  disabled_publish_paths?: string[];
}

/**
 * One topic filter of an MQTT request (`sensors/#`, `home/+/temp`).
 */
export interface MqttSubscription {
  id?: string;
  topic: string;
  /**
   * 0, 1 or 2.
   */
  qos?: number;
  /**
   * Subscribed automatically right after connecting.
   */
  enabled?: boolean;
}

/**
 * Per-request network, DNS, TLS and transfer settings (the request's "Network" tab).
 */
export interface NetworkSettings {
  resolve_overrides?: DnsOverride[];
  /**
   * Custom DNS nameserver IPs (e.g. `1.1.1.1`). Empty means the OS DNS configuration.
   */
  dns_servers?: string[];
  allow_insecure_tls?: boolean;
  /**
   * Extra trusted root CA bundle (`.pem`), added on top of the OS trust store.
   */
  ca_bundle_path?: string;
  /**
   * Client certificate for mTLS: `.pem` / `.crt` chain or a `.pfx` / `.p12` bundle.
   */
  client_cert_path?: string;
  /**
   * Private key `.pem` (leave empty when the key is inside the cert file or the `.pfx`).
   */
  client_key_path?: string;
  /**
   * `.pfx` passphrase. Persisted only as a `$keychain:<secret_id>` reference.
   */
  client_cert_passphrase?: string;
  http_version?: HttpVersionPref;
  proxy_mode?: ProxyMode;
  /**
   * The proxy's URL: `http://user:pass@127.0.0.1:8888` or `socks5://127.0.0.1:1080`.
   */
  proxy_url?: string;
  /**
   * Whole-request timeout. `0` disables the timeout.
   */
  timeout_ms?: number;
  follow_redirects?: boolean;
  max_redirects?: number;
  /**
   * Send `Accept-Encoding` and transparently decode gzip / deflate / br / zstd.
   */
  decompress?: boolean;
  /**
   * Send and store cookies using the persistent cookie jar.
   */
  use_cookie_jar?: boolean;
}

/**
 * What `pm.execution.setNextRequest(...)` asked for.
 */
export interface NextRequest {
  /**
   * The request to run next (name or id); `None` (`setNextRequest(null)`) ends the iteration.
   */
  target: string | null;
}

export interface OAuth2Auth {
  grant_type?: OAuth2GrantType;
  /**
   * Authorization endpoint (authorization code / implicit).
   */
  auth_url?: string;
  /**
   * Token endpoint (every grant except implicit).
   */
  token_url?: string;
  client_id?: string;
  /**
   * Secret: persisted as `$keychain:<id>`.
   */
  client_secret?: string;
  /**
   * Space separated scopes.
   */
  scope?: string;
  /**
   * An `http` URL on the loopback interface (`127.0.0.1` or `localhost`, with a port and a path): Corvanite listens there for the browser redirect.
   */
  redirect_uri?: string;
  use_pkce?: boolean;
  pkce_method?: PkceMethod;
  /**
   * Resource owner credentials (password grant).
   */
  username?: string;
  /**
   * Secret: persisted as `$keychain:<id>`.
   */
  password?: string;
  /**
   * Optional `audience` parameter (Auth0 and others).
   */
  audience?: string;
  client_auth?: OAuth2ClientAuth;
  /**
   * `Authorization: <prefix> <access_token>` (default `Bearer`).
   */
  header_prefix?: string;
  /**
   * Refresh (or re-request for non-interactive grants) expired tokens on Send.
   */
  auto_refresh?: boolean;
}

/**
 * How the client authenticates to the token endpoint.
 */
export type OAuth2ClientAuth = "basic_header" | "request_body";

/**
 * OAuth 2.0 grant type.
 */
export type OAuth2GrantType = "authorization_code" | "client_credentials" | "password" | "implicit";

/**
 * Progress of an interactive OAuth 2.0 flow, streamed to the UI.
 */
export interface OAuth2Progress {
  /**
   * `open_browser`, `waiting`, `exchanging`, `done` or `error`.
   */
  stage: string;
  message: string;
  /**
   * Authorization URL to open (stage `open_browser`).
   */
  url: string | null;
}

/**
 * Whose requests may send a stored OAuth 2.0 token.
 */
export interface OAuth2TokenOwner {
  /**
   * The collection whose requests obtained it; empty for the tabs of no collection.
   */
  collection_id: string;
}

/**
 * A stored OAuth 2.0 token (metadata only; the token values live in the OS keychain).
 */
export interface OAuth2TokenRecord {
  /**
   * Stable key derived from token URL, client id, grant and scope.
   */
  key: string;
  /**
   * Where it was requested from, e.g. `Request "Get Profile"`.
   */
  label: string;
  grant_type: OAuth2GrantType;
  token_url: string;
  auth_url: string;
  client_id: string;
  scope: string;
  token_type: string;
  /**
   * RFC 3339.
   */
  obtained_at: string;
  /**
   * RFC 3339, `None` when the server gave no `expires_in`.
   */
  expires_at: string | null;
  has_refresh_token: boolean;
  /**
   * First characters of the access token (never the whole token).
   */
  access_token_preview: string;
  /**
   * Settings used to refresh it (secrets as `$keychain:` references).
   */
  config: OAuth2Auth;
  /**
   * Whose requests may send it; `None` for a token stored before tokens named their owner.
   */
  owner: OAuth2TokenOwner | null;
}

/**
 * What a pasted text was recognised as.
 */
export type PasteSource = "curl" | "grpcurl" | "wscat" | "websocat" | "mosquitto_pub" | "mosquitto_sub" | "httpie" | "fetch" | "url";

/**
 * A request built from pasted text.
 */
export interface PastedRequest {
  source: PasteSource;
  /**
   * `cURL`, `grpcurl`, `HTTPie`, …
   */
  source_label: string;
  /**
   * A new, unsaved request (it inherits auth / network settings unless the command set them).
   */
  request: RequestTabState;
  /**
   * `POST https://api.example.com/v1/users · 1 header · JSON body · Bearer Token`.
   */
  summary: string;
  /**
   * Parts that were not imported (unknown flags, bodies read from files, …).
   */
  warnings: string[];
  /**
   * Shell variables that became `{{variables}}` (`$API_TOKEN` → `{{API_TOKEN}}`).
   */
  variables: string[];
}

/**
 * PKCE code challenge method.
 */
export type PkceMethod = "S256" | "plain";

/**
 * A request or response body prepared for the inspector by the engine (at most 256 KB of text).
 */
export interface ProxyBodyView {
  /**
   * Bytes on the wire.
   */
  size: number;
  /**
   * Bytes kept (less than `size` when the body was larger than the capture limit).
   */
  stored: number;
  kind: WebhookBodyKind;
  /**
   * `gzip`, `br`, ... as sent.
   */
  content_encoding: string;
  /**
   * Set when the body could not be decompressed for display.
   */
  decode_error: string | null;
  /**
   * Pretty JSON, the text, or a hex dump for binary bodies.
   */
  text: string;
  truncated: boolean;
  is_binary: boolean;
  json_error: string | null;
  /**
   * Set when an XML body could not be pretty-printed; `text` is then the raw text.
   */
  xml_error: string | null;
}

/**
 * The Corvanite Root CA used to decrypt HTTPS.
 */
export interface ProxyCaInfo {
  /**
   * The CA exists (it is created the first time HTTPS decryption is turned on or the CA is exported).
   */
  ready: boolean;
  common_name: string;
  /**
   * SHA-256 of the certificate (`AB:CD:...`), to check what a device trusts.
   */
  fingerprint_sha256: string;
  not_before: string;
  not_after: string;
  /**
   * Where the public certificate is kept (`<app data>/proxy/corvanite-root-ca.pem`).
   */
  cert_path: string;
}

/**
 * Pushed to subscribers.
 */
export type ProxyEvent =
  | { type: "status"; status: ProxyStatus }
  | { type: "exchanges"; exchanges: ProxyExchangeSummary[] }
  | { type: "cleared" };

/**
 * A captured exchange opened in the inspector.
 */
export interface ProxyExchangeDetail {
  summary: ProxyExchangeSummary;
  http_version: string;
  request_headers: KeyValueRow[];
  query_params: KeyValueRow[];
  request_body: ProxyBodyView;
  response_status_text: string;
  response_headers: KeyValueRow[];
  response_body: ProxyBodyView;
  timing: ProxyTiming;
}

/**
 * Where an exchange is in its life.
 */
export type ProxyExchangeState = "pending" | "complete" | "failed" | "tunnel";

/**
 * One captured request / response, as listed in the traffic table.
 */
export interface ProxyExchangeSummary {
  id: string;
  /**
   * 1, 2, 3, ... since the app started.
   */
  seq: number;
  /**
   * RFC 3339 with milliseconds.
   */
  started_at: string;
  method: string;
  /**
   * `http` or `https`.
   */
  scheme: string;
  host: string;
  port: number;
  /**
   * Path and query (`/get?x=1`); `host:port` for tunnels.
   */
  path: string;
  url: string;
  state: ProxyExchangeState;
  status: number | null;
  request_content_type: string;
  response_content_type: string;
  /**
   * Request body bytes (tunnels: bytes sent by the client).
   */
  request_size: number;
  /**
   * Response body bytes (tunnels: bytes received from the server).
   */
  response_size: number;
  duration_ms: number | null;
  error: string | null;
  client_ip: string;
  /**
   * Captured inside a decrypted HTTPS connection.
   */
  decrypted: boolean;
  /**
   * What Chaos Mode did to this exchange (`latency +812 ms, HTTP 503`)
   */
  chaos?: string | null;
}

/**
 * Outbound proxy type.
 */
export type ProxyMode = "none" | "http" | "socks5";

/**
 * Proxy settings (stored in `app_settings`).
 */
export interface ProxySettings {
  port: number;
  /**
   * Listen on every interface (`0.0.0.0`) so phones, VMs and containers can use the proxy.
   */
  listen_all?: boolean;
  /**
   * Decrypt HTTPS (`CONNECT`) traffic with certificates minted by the Corvanite Root CA. Off: HTTPS is tunnelled untouched and only the host is logged.
   */
  https_decrypt?: boolean;
  /**
   * Only these hosts are captured (`*.example.com`, `api.local`); empty = every host.
   */
  include_hosts?: string[];
  /**
   * These hosts pass straight through and are never logged or decrypted (`*.apple.com`).
   */
  exclude_hosts?: string[];
  /**
   * Accept invalid / self-signed certificates from servers (local dev servers with their own certs).
   */
  upstream_insecure?: boolean;
  /**
   * Start the proxy when Corvanite starts (set when you start it, cleared when you stop it).
   */
  autostart?: boolean;
}

/**
 * Live proxy state.
 */
export interface ProxyStatus {
  running: boolean;
  settings: ProxySettings;
  /**
   * `http://127.0.0.1:<port>`.
   */
  proxy_url: string;
  /**
   * Why the last start failed (port in use, ...).
   */
  error: string | null;
  /**
   * Exchanges captured since the proxy started.
   */
  captured: number;
  /**
   * Client connections open right now.
   */
  active_connections: number;
  ca: ProxyCaInfo;
}

/**
 * Timing of an exchange, in milliseconds from the moment the request head arrived.
 */
export interface ProxyTiming {
  /**
   * TCP connect to the server.
   */
  connect_ms: number | null;
  /**
   * TLS handshake with the server (HTTPS).
   */
  tls_ms: number | null;
  /**
   * Until the response head arrived.
   */
  ttfb_ms: number | null;
  /**
   * Until the response body ended.
   */
  total_ms: number | null;
}

/**
 * Language of a `raw` body; picks the default `Content-Type` header.
 */
export type RawBodyLanguage = "json" | "text" | "xml" | "html" | "javascript" | "yaml";

/**
 * A followed redirect.
 */
export interface RedirectHop {
  status_code: number;
  method: string;
  url: string;
  location: string;
}

/**
 * Which protocol a request tab speaks (QRX-501).
 */
export type RequestProtocol = "http" | "websocket" | "grpc" | "graphql" | "mqtt" | "socketio";

/**
 * One request of the run order, over all iterations.
 */
export interface RequestStat {
  column: number;
  request_id: string;
  name: string;
  method: string;
  folder_path: string | null;
  /**
   * Times it was sent (`setNextRequest` can send a request more than once per iteration).
   */
  runs: number;
  passed: number;
  failed: number;
  /**
   * No response (network error, timeout, pre-request script error).
   */
  errors: number;
  skipped: number;
  /**
   * Runs that got a response (the time statistics cover these).
   */
  timed_runs: number;
  avg_ms: number;
  min_ms: number;
  max_ms: number;
  total_bytes: number;
  tests_passed: number;
  tests_failed: number;
}

/**
 * State of an open request tab in the multi-tab workbench.
 */
export interface RequestTabState {
  id: string;
  name: string;
  method: HttpMethod;
  url: string;
  params?: KeyValueRow[];
  headers?: KeyValueRow[];
  body?: string;
  body_mode?: BodyMode;
  raw_language?: RawBodyLanguage;
  form_data?: FormDataField[];
  url_encoded?: KeyValueRow[];
  network?: NetworkSettings;
  /**
   * `true`: ignore `network` and use the nearest folder / collection / global settings.
   */
  network_inherit?: boolean;
  /**
   * Paths unticked in the raw body editor: JSON / YAML pointers (`/user/debug`, `/tags/1`) or
   * XML / HTML element paths (`/order[1]/item[2]`). They stay in `body` but are removed from
   * what is sent.
   */
  disabled_json_paths?: string[];
  /**
   * JSON variables for `BodyMode::Graphql`.
   */
  graphql_variables?: string;
  /**
   * JSON pointers unticked in the GraphQL variables editor; kept, not sent.
   */
  disabled_variable_paths?: string[];
  /**
   * Authentication (QRX-301). Default `inherit` = nearest folder / collection auth.
   */
  auth?: AuthConfig;
  /**
   * JavaScript run before the request is sent (QRX-302).
   */
  pre_request_script?: string;
  /**
   * JavaScript run after the response arrives: `pm.test` assertions (QRX-302).
   */
  test_script?: string;
  /**
   * `websocket`: the tab is a WebSocket client (QRX-501); `method` and the body are unused.
   */
  protocol?: RequestProtocol;
  websocket?: WebSocketSettings;
  /**
   * Descriptor source, service / method and message of a gRPC request (QRX-502).
   */
  grpc?: GrpcSettings;
  /**
   * Operation name, subscription URL and schema source of a GraphQL request (QRX-503).
   */
  graphql?: GraphqlSettings;
  /**
   * Client id, subscriptions, Last Will and publish composer of an MQTT request (QRX-503).
   */
  mqtt?: MqttSettings;
  /**
   * Path, namespace, listeners and emit composer of a Socket.IO request (QRX-503).
   */
  socketio?: SocketIoSettings;
  dirty?: boolean;
  collection_id?: string | null;
  /**
   * `true`: no `User-Agent`, `Accept`, `Accept-Encoding` or jar cookie is added to the tab's
   * own header rows; the body's `Content-Type` still is when no row names one.
   */
  omit_default_headers: boolean;
}

export interface ResponseDiffReport {
  diff_id: string;
  /**
   * Increases with every recomputation; the texts are fetched for one revision.
   */
  revision: number;
  left: DiffSideSummary;
  right: DiffSideSummary;
  options: DiffOptions;
  /**
   * Status, (non-ignored) headers and body are all equal.
   */
  identical: boolean;
  status_changed: boolean;
  headers: HeaderDiffRow[];
  header_counts: DiffCounts;
  timing: TimingDiffRow[];
  body: BodyDiff;
  /**
   * Changed fields that look per-request (timestamps, trace ids, ...): one click to ignore.
   */
  suggested_ignore_paths: string[];
  suggested_ignore_headers: string[];
  elapsed_us: number;
}

/**
 * What the UI needs to show a view.
 */
export interface ResponseViewInfo {
  view_id: string;
  kind: ViewKind;
  /**
   * Lines of the formatted text (before folding).
   */
  line_count: number;
  /**
   * Size of the formatted text.
   */
  byte_size: number;
  /**
   * Size of the body the view was built from.
   */
  source_bytes: number;
  /**
   * Multi-line objects / arrays (or XML elements) that can be folded.
   */
  fold_count: number;
  build_ms: number;
  /**
   * Why a body was shown as text, etc.
   */
  notes: string[];
}

/**
 * A saved request serialized as a clean, deterministic `.yaml` or `.toml` file on disk.
 */
export interface SavedRequestItem {
  id: string;
  collection_id: string;
  folder_path: string | null;
  file_name: string;
  file_path: string;
  name: string;
  method: HttpMethod;
  url: string;
  params: KeyValueRow[];
  headers: KeyValueRow[];
  body: string;
  body_mode: BodyMode;
  raw_language: RawBodyLanguage;
  form_data: FormDataField[];
  url_encoded: KeyValueRow[];
  network: NetworkSettings;
  network_inherit: boolean;
  disabled_json_paths: string[];
  graphql_variables: string;
  disabled_variable_paths: string[];
  /**
   * Secrets appear as `$keychain:<id>` references.
   */
  auth: AuthConfig;
  pre_request_script: string;
  test_script: string;
  protocol: RequestProtocol;
  websocket: WebSocketSettings;
  grpc: GrpcSettings;
  graphql: GraphqlSettings;
  mqtt: MqttSettings;
  socketio: SocketIoSettings;
  /**
   * `true`: no default header and no jar cookie is added to the request's rows.
   */
  omit_default_headers: boolean;
  /**
   * What the file held when it was read; a tab opened from it carries it as `opened_revision`.
   */
  file_revision?: string;
}

export interface Schedule {
  /**
   * Empty when creating.
   */
  id?: string;
  name: string;
  /**
   * 5 fields (minute hour day month weekday) or 6 with seconds first; see [`expr`].
   */
  cron: string;
  target: ScheduleTarget;
  /**
   * Collection targets: use this environment instead of the active one.
   */
  environment_id?: string | null;
  enabled?: boolean;
  /**
   * A request slower than this fails the run.
   */
  latency_threshold_ms?: number | null;
  /**
   * Desktop notification + alert banner when a run fails.
   */
  notify_on_failure?: boolean;
  created_at?: string;
  updated_at?: string;
}

export type ScheduleEvent =
  | { type: "changed" }
  | { type: "run_started"; schedule_id: string; trigger: ScheduleRunTrigger }
  | { type: "run_finished"; run: ScheduleRun; alert: boolean };

export interface ScheduleListItem {
  schedule: Schedule;
  /**
   * `Payments API / Auth` or `Flow: Login check`; `(missing)` when the target is gone.
   */
  target_label: string;
  /**
   * Local RFC 3339 time of the next run (enabled, valid cron, scheduler started).
   */
  next_run_at: string | null;
  cron_error: string | null;
  running: boolean;
  last_run: ScheduleRun | null;
  stats: ScheduleStats;
}

export interface ScheduleRequestResult {
  name: string;
  method: string;
  url: string;
  outcome: CellOutcome;
  /**
   * 0 without a response.
   */
  status_code: number;
  duration_ms: number;
  tests_passed: number;
  tests_failed: number;
  /**
   * Slower than the threshold.
   */
  slow: boolean;
  /**
   * The error, or the failed tests.
   */
  error: string | null;
  /**
   * Secret variables that could not be read from the OS keychain and were sent empty, one sentence each; left out when there is none.
   */
  warnings: string[];
}

/**
 * One health-check run.
 */
export interface ScheduleRun {
  id: string;
  schedule_id: string;
  schedule_name: string;
  trigger: ScheduleRunTrigger;
  status: ScheduleRunStatus;
  started_at: string;
  duration_ms: number;
  requests_total: number;
  requests_passed: number;
  /**
   * Passed requests in percent (0–100).
   */
  pass_rate: number;
  tests_passed: number;
  tests_failed: number;
  /**
   * Mean response time of the requests.
   */
  avg_ms: number;
  max_ms: number;
  slow_requests: number;
  /**
   * Why it failed (`2 of 5 requests failed · 1 slower than 500 ms`) or what went wrong.
   */
  message: string | null;
  results: ScheduleRequestResult[];
}

export type ScheduleRunStatus = "passed" | "failed" | "error";

export type ScheduleRunTrigger = "schedule" | "manual";

export interface ScheduleStats {
  /**
   * Runs kept in the history.
   */
  runs: number;
  passed: number;
  /**
   * Passed runs in percent.
   */
  pass_rate: number;
  avg_ms: number;
}

/**
 * What a schedule runs.
 */
export type ScheduleTarget =
  | { kind: "collection"; collection_id: string; folder_path?: string | null }
  | { kind: "flow"; flow_id: string };

/**
 * One `console.*` call.
 */
export interface ScriptConsoleEntry {
  phase: ScriptPhase;
  /**
   * `log`, `info`, `warn`, `error` or `debug`.
   */
  level: string;
  message: string;
}

/**
 * When a script runs.
 */
export type ScriptPhase = "pre_request" | "test";

/**
 * How one phase went.
 */
export interface ScriptPhaseReport {
  phase: ScriptPhase;
  duration_ms: number;
  error: string | null;
  /**
   * Line in the script where the error happened, when known.
   */
  error_line: number | null;
  timed_out: boolean;
}

/**
 * Everything the scripts of one send did (shown in the Test Results and Console tabs).
 */
export interface ScriptReport {
  phases: ScriptPhaseReport[];
  console: ScriptConsoleEntry[];
  tests: ScriptTestResult[];
  variable_changes: ScriptVariableChange[];
  /**
   * The active environment was changed (the UI reloads it).
   */
  environment_changed: boolean;
  /**
   * `pm.execution.setNextRequest(...)` was called (the last call wins). Only the Collection Runner acts on it.
   */
  next_request?: NextRequest | null;
}

/**
 * Result of one `pm.test(...)`.
 */
export interface ScriptTestResult {
  name: string;
  /**
   * `passed`, `failed` or `skipped`.
   */
  status: string;
  error: string | null;
}

/**
 * A variable a script set or removed.
 */
export interface ScriptVariableChange {
  phase: ScriptPhase;
  /**
   * `local`, `environment`, `collection` or `globals`.
   */
  scope: string;
  key: string;
  /**
   * `set` or `unset`.
   */
  change: string;
  /**
   * Start of the new value (secrets are masked).
   */
  value_preview: string | null;
}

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

/**
 * What happens to secret values (secret environment variables, auth passwords / tokens / client secrets, client-certificate passphrases).
 */
export type SecretMode = "placeholder" | "include" | "omit";

/**
 * Socket.IO-only settings of a request (QRX-503). The server is the request `url`
 * (e.g. `http://localhost:3000`); query params and headers go with the handshake.
 */
export interface SocketIoSettings {
  /**
   * Engine.IO path. Empty = `/socket.io/`.
   */
  path?: string;
  /**
   * Namespace. Empty = `/`.
   */
  namespace?: string;
  version?: SocketIoVersion;
  /**
   * JSON `auth` object sent with the namespace CONNECT (v3 / v4 servers).
   */
  auth_payload?: string;
  /**
   * Event names to listen to; the log highlights them and can show only them.
   */
  listeners?: string[];
  /**
   * The emit composer.
   */
  event_name?: string;
  payload?: string;
  /**
   * `json`: one JSON argument (or several, see `spread_args`); `text`: one string argument.
   */
  payload_format?: WsPayloadFormat;
  /**
   * A JSON array payload is sent as separate arguments (`emit("e", 1, 2)`).
   */
  spread_args?: boolean;
  /**
   * Ask the server for an acknowledgement.
   */
  request_ack?: boolean;
  ack_timeout_ms?: number;
  /**
   * JSON pointers unticked in the emit payload; kept in `payload`, not sent.
   */
  disabled_payload_paths?: string[];
  /**
   * JSON pointers unticked in the auth payload; kept in `auth_payload`, not sent.
   */
  disabled_auth_paths?: string[];
}

/**
 * Socket.IO server generation (QRX-503).
 */
export type SocketIoVersion = "v4" | "v2";

/**
 * Where a file picker can start.
 */
export interface StartFolders {
  home: string | null;
  data_dir: string;
}

export type StreamCloseReason = "completed" | "cancelled" | "timed_out" | "truncated" | "error";

/**
 * One SSE event, NDJSON line or network chunk.
 */
export interface StreamEvent {
  seq: number;
  kind: StreamEventKind;
  /**
   * Arrival time, Unix epoch milliseconds.
   */
  at_ms: number;
  /**
   * Milliseconds since the response head arrived.
   */
  elapsed_ms: number;
  /**
   * Milliseconds since the previous event.
   */
  delta_ms: number;
  /**
   * Bytes of the event on the wire (after decompression).
   */
  bytes: number;
  /**
   * SSE `event:` (default `message`), `line` or `chunk`.
   */
  event: string;
  /**
   * SSE last event id.
   */
  id: string | null;
  /**
   * SSE `retry:` in ms.
   */
  retry_ms: number | null;
  /**
   * SSE `data:` / line / chunk text (lossy UTF-8), at most [`EVENT_DATA_CAP`] bytes.
   */
  data: string;
  data_truncated: boolean;
  /**
   * First bytes as hex (chunks only).
   */
  hex: string;
  is_binary: boolean;
  is_json: boolean;
}

export type StreamEventKind = "sse" | "line" | "chunk";

/**
 * A message on the live stream channel.
 */
export type StreamMessage =
  | { type: "opened"; mode: StreamMode; status_code: number; content_type: string; content_length: number | null; content_encoding: string | null; http_version: string; at_ms: number; note: string | null }
  | { type: "batch"; events: StreamEvent[]; progress: StreamProgress }
  | { type: "closed"; reason: StreamCloseReason; message: string; progress: StreamProgress };

export type StreamMode = "sse" | "ndjson" | "chunked" | "download";

export interface StreamProgress {
  /**
   * Decoded bytes received so far.
   */
  bytes_received: number;
  /**
   * Bytes on the wire (before decompression).
   */
  wire_bytes: number;
  /**
   * `Content-Length` when known.
   */
  total_bytes: number | null;
  /**
   * 0-100 when the total is known.
   */
  percent: number | null;
  /**
   * Current speed (last ~1 s), wire bytes per second.
   */
  speed_bps: number;
  /**
   * Average speed since the head arrived.
   */
  avg_bps: number;
  elapsed_ms: number;
  events: number;
  chunks: number;
  /**
   * Events not sent live because a batch was full (still in the body).
   */
  events_dropped: number;
}

/**
 * One live phase event of an HTTP execution.
 */
export interface StreamTelemetryEvent {
  seq: number;
  timestamp_ms: string;
  phase: string;
  message: string;
  bytes_transferred: number;
}

/**
 * A field that differs between the two JSON bodies.
 */
export interface StructuralChange {
  /**
   * JSONPath, e.g. `$.args.env` (usable as an ignore path).
   */
  path: string;
  kind: DiffKind;
  /**
   * Compact preview of the value (at most 120 characters).
   */
  left: string | null;
  right: string | null;
}

/**
 * One `pm.test` of one request, over all iterations.
 */
export interface TestStat {
  column: number;
  name: string;
  passed: number;
  failed: number;
  skipped: number;
  /**
   * The latest failure message.
   */
  last_error: string | null;
  /**
   * First iteration (0-based) where it failed.
   */
  first_failed_iteration: number | null;
}

export interface TimingDiffRow {
  phase: string;
  left_us: number | null;
  right_us: number | null;
}

/**
 * Per-phase durations of the final request hop, in microseconds.
 */
export interface TimingWaterfall {
  /**
   * Time spent on earlier redirect hops (0 when there were no redirects).
   */
  redirect_us: number;
  dns_lookup_us: number;
  tcp_connect_us: number;
  /**
   * HTTP `CONNECT` tunnel or SOCKS5 negotiation (0 without a proxy).
   */
  proxy_tunnel_us: number;
  tls_handshake_us: number;
  request_write_us: number;
  /**
   * "Waiting": request fully written -> first response byte.
   */
  ttfb_us: number;
  content_download_us: number;
  /**
   * Extra round-trips made for authentication (Digest `401` challenge), 0 otherwise.
   */
  auth_us?: number;
  /**
   * Wall-clock time of the whole execution, including redirects.
   */
  total_us: number;
}

/**
 * Negotiated TLS session details and the verified (or not) certificate chain.
 */
export interface TlsInspection {
  /**
   * `TLSv1.2` or `TLSv1.3`.
   */
  protocol_version: string;
  cipher_suite: string;
  key_exchange_group: string | null;
  alpn: string | null;
  /**
   * Server name sent in the TLS SNI extension.
   */
  sni: string;
  /**
   * `true` when the chain passed verification against the trust store.
   */
  verified: boolean;
  /**
   * Why verification failed (only reachable with "Allow insecure TLS" on).
   */
  verification_error: string | null;
  insecure_mode: boolean;
  client_cert_sent: boolean;
  chain: CertificateInfo[];
}

/**
 * The body formats that have checkboxes.
 */
export type ToggleLanguage = "json" | "xml" | "html" | "yaml";

/**
 * How a view was built.
 */
export type ViewKind = "json" | "xml" | "text";

/**
 * One search hit. `start` / `end` are UTF-16 columns within the line (what JS strings use).
 */
export interface ViewSearchMatch {
  line: number;
  start: number;
  end: number;
}

export interface ViewSearchResult {
  /**
   * First [`MAX_SEARCH_MATCHES`] hits, in document order.
   */
  matches: ViewSearchMatch[];
  /**
   * All hits.
   */
  total: number;
  truncated: boolean;
  elapsed_ms: number;
}

/**
 * WebSocket-only settings of a request (QRX-501).
 */
export interface WebSocketSettings {
  /**
   * Offered in `Sec-WebSocket-Protocol`, in order of preference.
   */
  subprotocols?: string[];
  /**
   * Saved message templates.
   */
  templates?: WsMessageTemplate[];
  /**
   * The message currently in the composer.
   */
  draft?: string;
  draft_format?: WsPayloadFormat;
  /**
   * Send a ping frame every this many seconds while connected (0 = off).
   */
  auto_ping_secs?: number;
  /**
   * Reconnect after the connection drops (the frontend schedules the attempts).
   */
  reconnect?: WsReconnect;
  /**
   * Largest message accepted, in MB (0 = the 64 MB default).
   */
  max_message_mb?: number;
  /**
   * Hide ping / pong / close frames in the message log.
   */
  hide_control_frames?: boolean;
  /**
   * Paths unticked in the composer draft (JSON pointers); kept in `draft`, not sent.
   */
  disabled_draft_paths?: string[];
}

/**
 * How a hit's body was recognised.
 */
export type WebhookBodyKind = "empty" | "json" | "form" | "multipart" | "xml" | "text" | "binary";

/**
 * Pushed to subscribers.
 */
export type WebhookEvent =
  | { type: "hits"; hits: WebhookHitSummary[] }
  | { type: "status"; status: WebhookServerStatus };

/**
 * A hit opened in the inspector: the engine analyses the body; `body_text` is at most 256 KB.
 */
export interface WebhookHitDetail {
  summary: WebhookHitSummary;
  /**
   * Full URL as the sender used it.
   */
  url: string;
  http_version: string;
  headers: KeyValueRow[];
  query_params: KeyValueRow[];
  timing: WebhookTiming;
  /**
   * Bytes stored (less than `summary.body_size` when the body was too big to keep).
   */
  body_stored_bytes: number;
  /**
   * Pretty-printed JSON, the text, or a hex dump for binary bodies.
   */
  body_text: string;
  body_text_truncated: boolean;
  body_is_binary: boolean;
  /**
   * Set when the body claims to be JSON but does not parse.
   */
  json_error: string | null;
  /**
   * Number of top-level keys (object) or items (array) of a JSON body.
   */
  json_top_level: number | null;
  form_fields: KeyValueRow[];
  parts: WebhookPart[];
  parts_error: string | null;
  /**
   * Request line + headers as text (`POST /wh/default HTTP/1.1` ...).
   */
  raw_head: string;
  response_headers: KeyValueRow[];
  /**
   * The rendered response body that was sent back (up to 64 KB).
   */
  response_body: string;
}

/**
 * One captured request, as listed in the live feed.
 */
export interface WebhookHitSummary {
  id: string;
  inbox_id: string;
  /**
   * RFC 3339 with milliseconds.
   */
  received_at: string;
  method: string;
  /**
   * Path after `/wh/<inbox>` (`/` when none).
   */
  path: string;
  /**
   * Raw query string without `?` (may be empty).
   */
  query: string;
  client_ip: string;
  content_type: string;
  /**
   * Size of the body as received.
   */
  body_size: number;
  body_kind: WebhookBodyKind;
  response_status: number;
  header_count: number;
  /**
   * Event name, from a provider header (`X-GitHub-Event`, `X-Shopify-Topic`, ...) or a
   * top-level `type` / `event` field of the body (`invoice.paid`).
   */
  event?: string | null;
  /**
   * Who sent it, from signature / event headers or the `User-Agent` (`Stripe`, `GitHub`, `curl/8.5.0`).
   */
  source?: string | null;
}

/**
 * A webhook inbox: one capture URL with its response template.
 */
export interface WebhookInbox {
  /**
   * URL slug: the inbox answers on `/wh/<id>` (`stripe-dev`, `default`, ...).
   */
  id: string;
  name: string;
  response: WebhookResponseTemplate;
  created_at: string;
  /**
   * Captured hits currently stored.
   */
  hit_count?: number;
  /**
   * When the newest stored hit arrived (RFC 3339), `None` when the inbox is empty.
   */
  last_hit_at?: string | null;
  /**
   * Capture URL: `http://127.0.0.1:<receiver port>/wh/<id>` (the port is 45125 unless set otherwise).
   */
  url?: string;
}

/**
 * One part of a `multipart/form-data` body.
 */
export interface WebhookPart {
  name: string;
  filename: string | null;
  content_type: string | null;
  size: number;
  /**
   * UTF-8 text of the part (fields and small text files), up to 64 KB.
   */
  text: string | null;
  text_truncated: boolean;
  headers: KeyValueRow[];
}

/**
 * Result of forwarding a captured hit to another URL.
 */
export interface WebhookReplayResult {
  target_url: string;
  status_code: number;
  status_text: string;
  duration_ms: number;
  body_size: number;
  /**
   * First 4 KB of the response body.
   */
  response_preview: string;
  response_headers: KeyValueRow[];
}

/**
 * A captured hit as a request tab (Save to Collection / Open in Tab).
 */
export interface WebhookRequestDraft {
  tab: RequestTabState;
  /**
   * What could not be carried over exactly.
   */
  notes: string[];
}

/**
 * What an inbox answers to every captured request.
 */
export interface WebhookResponseTemplate {
  status: number;
  headers?: KeyValueRow[];
  /**
   * May use `{{$uuid}}`, `{{$timestamp}}`, `{{request.method}}`, `{{request.json.<key>}}`, ...
   */
  body?: string;
  /**
   * Wait this long before answering (simulates a slow consumer). Max 60,000 ms.
   */
  delay_ms?: number;
  /**
   * Add `Access-Control-Allow-*` headers (and answer CORS preflights) so browsers can post.
   */
  cors?: boolean;
}

/**
 * Live receiver state.
 */
export interface WebhookServerStatus {
  running: boolean;
  port: number;
  listen_all: boolean;
  autostart: boolean;
  /**
   * `http://127.0.0.1:<port>`: always the loopback address.
   */
  base_url: string;
  /**
   * Why the last start failed (port in use, ...).
   */
  error: string | null;
  /**
   * Requests answered since the receiver started.
   */
  requests_handled: number;
}

/**
 * Microsecond timing of one captured request.
 */
export interface WebhookTiming {
  /**
   * Reading the request body.
   */
  body_read_us: number;
  /**
   * From the request head to the response being ready (without the configured delay).
   */
  handled_us: number;
  /**
   * Configured response delay that was applied.
   */
  delay_ms: number;
}

/**
 * Summary of the raw bytes captured on the socket (above TLS, so plaintext HTTP).
 */
export interface WireCaptureSummary {
  bytes_sent: number;
  bytes_received: number;
  captured_sent: number;
  captured_received: number;
  /**
   * `true` when the capture hit its size cap and the tail was not kept.
   */
  truncated: boolean;
  h2_frames: H2FrameEvent[];
  h2_frames_truncated: boolean;
  /**
   * Human-readable request head (exact bytes for HTTP/1.1, decoded view for HTTP/2).
   */
  request_head: string;
  /**
   * Human-readable response head (exact bytes for HTTP/1.1, decoded view for HTTP/2).
   */
  response_head: string;
}

/**
 * How a connection ended.
 */
export type WsCloseKind = "client_closed" | "server_closed" | "reset";

/**
 * Result of a successful connect: the handshake as it happened.
 */
export interface WsConnectInfo {
  session_id: string;
  connection_id: string;
  /**
   * The URL actually connected to (variables resolved, `http(s)://` turned into `ws(s)://`).
   */
  url: string;
  status_code: number;
  status_text: string;
  http_version: string;
  /**
   * The subprotocol the server picked (`Sec-WebSocket-Protocol`), if any.
   */
  subprotocol: string | null;
  request_headers: KeyValueRow[];
  response_headers: KeyValueRow[];
  remote_addr: string;
  tls: TlsInspection | null;
  timing: WsTiming;
  warnings: string[];
  /**
   * Unix epoch milliseconds.
   */
  connected_at_ms: number;
}

export type WsDirection = "sent" | "received";

/**
 * One message (or control frame) sent or received.
 */
export interface WsFrame {
  /**
   * 1-based, counting sent and received frames of the connection.
   */
  seq: number;
  direction: WsDirection;
  kind: WsFrameKind;
  /**
   * Unix epoch milliseconds.
   */
  at_ms: number;
  /**
   * Milliseconds since the connection opened.
   */
  elapsed_ms: number;
  /**
   * Milliseconds since the previous frame (either direction).
   */
  delta_ms: number;
  /**
   * Exact payload size in bytes.
   */
  size: number;
  /**
   * Text of a text frame or the reason of a close frame (first 64 KB).
   */
  data: string;
  data_truncated: boolean;
  is_json: boolean;
  /**
   * Binary / ping / pong payload as hex (first 4 KB, space separated).
   */
  hex: string;
  hex_truncated: boolean;
  close_code: number | null;
  /**
   * e.g. "Pong sent automatically", or the template a message came from.
   */
  note: string | null;
  /**
   * For a received pong: microseconds since the last ping we sent.
   */
  rtt_us: number | null;
}

export type WsFrameKind = "text" | "binary" | "ping" | "pong" | "close";

/**
 * Messages of a session, in order: any number of `frames`, then one `closed`.
 */
export type WsMessage =
  | { type: "frames"; frames: WsFrame[]; stats: WsStats }
  | { type: "closed"; kind: WsCloseKind; code: number | null; reason: string; message: string; stats: WsStats };

/**
 * A saved WebSocket message, re-sent with one click.
 */
export interface WsMessageTemplate {
  id?: string;
  name: string;
  format?: WsPayloadFormat;
  payload?: string;
}

/**
 * How a WebSocket message payload typed in the composer is encoded.
 */
export type WsPayloadFormat = "text" | "json" | "hex" | "base64";

/**
 * What happens when a WebSocket connection drops (reset or closed by the server).
 */
export type WsReconnect = "off" | "limited" | "always";

/**
 * Reply to "Send Message".
 */
export interface WsSendResult {
  /**
   * Payload bytes queued.
   */
  bytes: number;
  /**
   * `{{variables}}` in the payload with no value; they were sent as literal text.
   */
  unresolved_variables: string[];
}

/**
 * Running totals of a connection.
 */
export interface WsStats {
  sent_frames: number;
  received_frames: number;
  sent_bytes: number;
  received_bytes: number;
  connected_ms: number;
}

/**
 * Time spent in each phase of opening the connection, in microseconds.
 */
export interface WsTiming {
  dns_lookup_us: number;
  tcp_connect_us: number;
  proxy_tunnel_us: number;
  tls_handshake_us: number;
  /**
   * HTTP `Upgrade` request -> `101 Switching Protocols`.
   */
  upgrade_us: number;
  total_us: number;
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
   * List all Git-backed YAML/TOML collections watched on disk.
   */
  listCollections: (): Promise<CommandReply<CollectionSummary[]>> =>
    toReply(invoke<CollectionSummary[]>("list_collections")),
  /**
   * Create a new Git-friendly collection in the specified folder (or default workspace folder) as `.yaml` or `.toml`.
   */
  createCollection: (name: string, directoryPath: string | null, format: CollectionFormat): Promise<CommandReply<CollectionSummary>> =>
    toReply(invoke<CollectionSummary>("create_collection", { name, directoryPath, format })),
  /**
   * Add or update a request inside a Git-backed collection, writing a deterministic `.yaml` or `.toml` file on disk.
   * A client-certificate passphrase is moved into the OS keychain before the file is written.
   * `openedRevision` (optional): the `file_revision` of the saved request the tab was opened from; a save over a file that no longer holds it is refused and writes nothing.
   */
  saveCollectionRequest: (collectionId: string, requestId: string | null, tab: RequestTabState, folderPath: string | null, openedRevision: string | null): Promise<CommandReply<CollectionSummary>> =>
    toReply(invoke<CollectionSummary>("save_collection_request", { collectionId, requestId, tab, folderPath, openedRevision })),
  /**
   * Reload all watched collections from disk and return any YAML/TOML syntax errors with line/column numbers.
   */
  reloadCollections: (): Promise<CommandReply<CollectionSyncEvent>> =>
    toReply(invoke<CollectionSyncEvent>("reload_collections")),
  /**
   * Subscribe to live `inotify` filesystem watcher events for all collection folders.
   */
  subscribeCollectionWatcher: (onEvent: EventChannel<CollectionSyncEvent>): Promise<CommandReply<null>> =>
    toReply(invoke<null>("subscribe_collection_watcher", { onEvent })),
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
   * Send a request through the custom `Boost.Beast` engine. Live phase events (DNS, TCP, TLS, TTFB,
   * download) stream over `on_event`; SSE / NDJSON / chunked / large bodies stream over
   * `on_stream` as batched events while they arrive (QRX-402); the full result (timings,
   * TLS chain, wire summary) is returned.
   */
  executeHttpRequest: (tab: RequestTabState, onEvent: EventChannel<StreamTelemetryEvent>, onStream: EventChannel<StreamMessage>): Promise<CommandReply<HttpExecutionResult>> =>
    toReply(invoke<HttpExecutionResult>("execute_http_request", { tab, onEvent, onStream })),
  /**
   * Cancel the in-flight request of a tab. Returns `true` when a request was cancelled.
   */
  cancelHttpRequest: (requestId: string): Promise<CommandReply<boolean>> =>
    toReply(invoke<boolean>("cancel_http_request", { requestId })),
  /**
   * List every unexpired cookie in the persistent cookie jar.
   */
  listCookies: (): Promise<CommandReply<CookieEntry[]>> =>
    toReply(invoke<CookieEntry[]>("list_cookies")),
  /**
   * Delete every cookie in the persistent cookie jar.
   */
  clearCookies: (): Promise<CommandReply<null>> =>
    toReply(invoke<null>("clear_cookies")),
  /**
   * Create a folder at the collection root or inside `parent_path` (e.g. `auth/oauth`).
   */
  createFolder: (collectionId: string, parentPath: string | null, name: string): Promise<CommandReply<CollectionSummary[]>> =>
    toReply(invoke<CollectionSummary[]>("create_folder", { collectionId, parentPath, name })),
  /**
   * Rename a folder (display name in `folder.yaml`; the directory keeps its name).
   */
  renameFolder: (collectionId: string, folderPath: string, newName: string): Promise<CommandReply<CollectionSummary[]>> =>
    toReply(invoke<CollectionSummary[]>("rename_folder", { collectionId, folderPath, newName })),
  /**
   * Delete a folder with all of its sub-folders and requests.
   */
  deleteFolder: (collectionId: string, folderPath: string): Promise<CommandReply<CollectionSummary[]>> =>
    toReply(invoke<CollectionSummary[]>("delete_folder", { collectionId, folderPath })),
  /**
   * Copy a folder next to itself as "<name> Copy".
   */
  duplicateFolder: (collectionId: string, folderPath: string): Promise<CommandReply<CollectionSummary[]>> =>
    toReply(invoke<CollectionSummary[]>("duplicate_folder", { collectionId, folderPath })),
  /**
   * Move a folder under another folder of the same collection (`null` = collection root).
   */
  moveFolder: (collectionId: string, folderPath: string, targetParent: string | null): Promise<CommandReply<CollectionSummary[]>> =>
    toReply(invoke<CollectionSummary[]>("move_folder", { collectionId, folderPath, targetParent })),
  /**
   * Delete a saved request file.
   */
  deleteRequest: (collectionId: string, requestId: string): Promise<CommandReply<CollectionSummary[]>> =>
    toReply(invoke<CollectionSummary[]>("delete_request", { collectionId, requestId })),
  /**
   * Rename a saved request (its file keeps its name).
   */
  renameRequest: (collectionId: string, requestId: string, newName: string): Promise<CommandReply<CollectionSummary[]>> =>
    toReply(invoke<CollectionSummary[]>("rename_request", { collectionId, requestId, newName })),
  /**
   * Copy a saved request as "<name> Copy". Returns the collections and the new request id.
   */
  duplicateRequest: (collectionId: string, requestId: string): Promise<CommandReply<[CollectionSummary[], string]>> =>
    toReply(invoke<[CollectionSummary[], string]>("duplicate_request", { collectionId, requestId })),
  /**
   * Move a request into another folder or collection (`target_folder: null` = root).
   */
  moveRequest: (collectionId: string, requestId: string, targetCollectionId: string, targetFolder: string | null): Promise<CommandReply<CollectionSummary[]>> =>
    toReply(invoke<CollectionSummary[]>("move_request", { collectionId, requestId, targetCollectionId, targetFolder })),
  /**
   * Rename a collection.
   */
  renameCollection: (collectionId: string, newName: string): Promise<CommandReply<CollectionSummary[]>> =>
    toReply(invoke<CollectionSummary[]>("rename_collection", { collectionId, newName })),
  /**
   * Remove a collection from Corvanite. Its folder and files stay on disk.
   */
  removeCollection: (collectionId: string): Promise<CommandReply<CollectionSummary[]>> =>
    toReply(invoke<CollectionSummary[]>("remove_collection", { collectionId })),
  /**
   * Set (`network`) or clear (`null` = inherit global) a collection's network settings.
   */
  setCollectionNetwork: (collectionId: string, network: NetworkSettings | null): Promise<CommandReply<CollectionSummary[]>> =>
    toReply(invoke<CollectionSummary[]>("set_collection_network", { collectionId, network })),
  /**
   * Set (`network`) or clear (`null` = inherit parent) a folder's network settings.
   */
  setFolderNetwork: (collectionId: string, folderPath: string, network: NetworkSettings | null): Promise<CommandReply<CollectionSummary[]>> =>
    toReply(invoke<CollectionSummary[]>("set_folder_network", { collectionId, folderPath, network })),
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
  /**
   * Re-indent a JSON body in C++ (works with `{{variables}}` outside strings).
   */
  formatJsonBody: (text: string): Promise<CommandReply<FormattedBody>> =>
    toReply(invoke<FormattedBody>("format_json_body", { text })),
  /**
   * The text that is sent for an editor with unticked keys / elements (WebSocket, MQTT,
   * Socket.IO and gRPC stream messages). `{{templates}}` are kept; they resolve when sent.
   */
  stripDisabledBodyPaths: (text: string, language: ToggleLanguage, paths: string[]): Promise<CommandReply<string>> =>
    toReply(invoke<string>("strip_disabled_body_paths", { text, language, paths })),
  /**
   * `curl` command for exactly what Send would transmit (variables resolved,
   * unticked JSON keys removed, inherited network settings applied).
   */
  generateCodeSnippet: (tab: RequestTabState): Promise<CommandReply<CodeSnippet>> =>
    toReply(invoke<CodeSnippet>("generate_code_snippet", { tab })),
  /**
   * QRX-601: a pasted `curl` / `grpcurl` / `wscat` / `websocat` / `mosquitto_pub|sub` / HTTPie /
   * `fetch(…)` command, or a bare `ws://` / `grpc://` / `mqtt://` URL, as a request.
   * `null` when the text is none of these (paste it as text); an error when it is one but
   * cannot be read (unclosed quote, no URL). Parsed off the UI thread.
   */
  importPastedRequest: (text: string): Promise<CommandReply<PastedRequest | null>> =>
    toReply(invoke<PastedRequest | null>("import_pasted_request", { text })),
  /**
   * QRX-601: what the chosen files (Postman / Insomnia / Bruno / HAR / OpenAPI / Corvanite
   * exports, or a Bruno collection folder) contain. Nothing is written. Parsed off the UI thread.
   */
  importCollectionsPreview: (paths: string[]): Promise<CommandReply<ImportPreview>> =>
    toReply(invoke<ImportPreview>("import_collections_preview", { paths })),
  /**
   * QRX-601: create the selected collections and environments (secrets go to the OS keychain).
   */
  importCollections: (options: ImportOptions): Promise<CommandReply<ImportResult>> =>
    toReply(invoke<ImportResult>("import_collections", { options })),
  /**
   * QRX-601: the files an export would create (one file → save dialog, several → folder).
   */
  exportCollectionsPlan: (options: ExportOptions): Promise<CommandReply<ExportPlan>> =>
    toReply(invoke<ExportPlan>("export_collections_plan", { options })),
  /**
   * QRX-601: write collections / environments as Corvanite, Postman, Insomnia or Bruno files.
   */
  exportCollections: (options: ExportOptions, target: string): Promise<CommandReply<ExportResult>> =>
    toReply(invoke<ExportResult>("export_collections", { options, target })),
  /**
   * Latest stored response of a saved request (for the "Chain from request" picker), or `null`
   * when it was never sent. `collectionId`: the collection of the tab the chain is for; the id
   * names that collection's request first, as the tab's send reads it. Another collection's
   * request is refused until the user allows that collection: `allowCollectionId` (the user
   * picked its request, or clicked Allow) keeps in this data folder that the chains of
   * `collectionId` may read its answers, before the response is read.
   */
  getChainSource: (requestId: string, collectionId: string | null, allowCollectionId: string | null): Promise<CommandReply<ChainSourcePreview | null>> =>
    toReply(invoke<ChainSourcePreview | null>("get_chain_source", { requestId, collectionId, allowCollectionId })),
  /**
   * Evaluate a JSONPath (body), header or cookie name against a request's latest response
   * (the request found as `get_chain_source` finds it).
   */
  previewChainValue: (requestId: string, source: ChainSource, path: string, collectionId: string | null): Promise<CommandReply<string>> =>
    toReply(invoke<string>("preview_chain_value", { requestId, source, path, collectionId })),
  /**
   * Set (`auth`) or clear (`null` = no auth) a collection's auth. Secrets go to the OS keychain.
   */
  setCollectionAuth: (collectionId: string, auth: AuthConfig | null): Promise<CommandReply<CollectionSummary[]>> =>
    toReply(invoke<CollectionSummary[]>("set_collection_auth", { collectionId, auth })),
  /**
   * Set (`auth`) or clear (`null` = inherit parent) a folder's auth. Secrets go to the OS keychain.
   */
  setFolderAuth: (collectionId: string, folderPath: string, auth: AuthConfig | null): Promise<CommandReply<CollectionSummary[]>> =>
    toReply(invoke<CollectionSummary[]>("set_folder_auth", { collectionId, folderPath, auth })),
  /**
   * "Get New Access Token": run the OAuth 2.0 grant of `auth`. Interactive grants stream an
   * `open_browser` progress event with the URL to open; Corvanite waits on the redirect URI.
   * The editor names whose auth it is, as for `preview_jwt`: its keychain secrets are read as
   * that owner's, and the token is stored as its collection's (no collection: the tabs of none).
   */
  oauth2GetNewToken: (auth: AuthConfig, label: string, onProgress: EventChannel<OAuth2Progress>, collectionId: string | null, folderPath: string | null, requestId: string | null): Promise<CommandReply<OAuth2TokenRecord>> =>
    toReply(invoke<OAuth2TokenRecord>("oauth2_get_new_token", { auth, label, onProgress, collectionId, folderPath, requestId })),
  /**
   * Cancel a browser sign-in that is waiting for its redirect.
   */
  oauth2Cancel: (): Promise<CommandReply<null>> =>
    toReply(invoke<null>("oauth2_cancel")),
  /**
   * Stored OAuth 2.0 tokens (metadata only; token values stay in the OS keychain).
   */
  listOauth2Tokens: (): Promise<CommandReply<OAuth2TokenRecord[]>> =>
    toReply(invoke<OAuth2TokenRecord[]>("list_oauth2_tokens")),
  /**
   * Delete a stored OAuth 2.0 token.
   */
  deleteOauth2Token: (key: string): Promise<CommandReply<OAuth2TokenRecord[]>> =>
    toReply(invoke<OAuth2TokenRecord[]>("delete_oauth2_token", { key })),
  /**
   * Refresh a stored token (or request a new one for client-credentials / password grants).
   */
  refreshOauth2Token: (key: string): Promise<CommandReply<OAuth2TokenRecord>> =>
    toReply(invoke<OAuth2TokenRecord>("refresh_oauth2_token", { key })),
  /**
   * Decode a JWT and, with `key`, verify its signature (HMAC secret or PEM public key).
   */
  inspectJwt: (token: string, key: string | null, secretBase64: boolean): Promise<CommandReply<JwtInspection>> =>
    toReply(invoke<JwtInspection>("inspect_jwt", { token, key, secretBase64 })),
  /**
   * Sign the JWT this auth config would send now, and decode it. The editor names whose auth it is:
   * a request tab (`requestId`, its `collectionId`), a folder (`collectionId`, `folderPath`) or a
   * collection (`collectionId`); its keychain secret is read as that owner's.
   */
  previewJwt: (auth: AuthConfig, collectionId: string | null, folderPath: string | null, requestId: string | null): Promise<CommandReply<JwtInspection>> =>
    toReply(invoke<JwtInspection>("preview_jwt", { auth, collectionId, folderPath, requestId })),
  /**
   * Read an auth secret from the OS keychain (`$keychain:auth:...`) for the reveal button.
   */
  revealAuthSecret: (value: string, tab: RequestTabState | null): Promise<CommandReply<string>> =>
    toReply(invoke<string>("reveal_auth_secret", { value, tab })),
  /**
   * Format + index a response body in C++ for the huge response viewer (QRX-401).
   */
  openResponseView: (executionId: string): Promise<CommandReply<ResponseViewInfo>> =>
    toReply(invoke<ResponseViewInfo>("open_response_view", { executionId })),
  /**
   * Search a response view (`memmem` substring or `RE2`), returning line numbers and columns.
   */
  searchResponseBody: (viewId: string, query: string, isRegex: boolean, caseSensitive: boolean): Promise<CommandReply<ViewSearchResult>> =>
    toReply(invoke<ViewSearchResult>("search_response_body", { viewId, query, isRegex, caseSensitive })),
  /**
   * Run a JSONPath filter (`core/jsonpath`, streaming prefix) on a JSON view; the result is a new view.
   */
  queryResponseJsonpath: (viewId: string, expr: string): Promise<CommandReply<JsonPathViewResult>> =>
    toReply(invoke<JsonPathViewResult>("query_response_jsonpath", { viewId, expr })),
  /**
   * Compare two responses (history entries and / or recent executions of open tabs).
   */
  openResponseDiff: (left: DiffSource, right: DiffSource, options: DiffOptions): Promise<CommandReply<ResponseDiffReport>> =>
    toReply(invoke<ResponseDiffReport>("open_response_diff", { left, right, options })),
  /**
   * Recompute an open diff with new options (ignored paths / headers, key sorting).
   */
  computeResponseDiff: (diffId: string, options: DiffOptions): Promise<CommandReply<ResponseDiffReport>> =>
    toReply(invoke<ResponseDiffReport>("compute_response_diff", { diffId, options })),
  /**
   * Send a request against two environments in parallel and compare the responses.
   */
  runEnvironmentDiff: (tab: RequestTabState, leftEnvId: string, rightEnvId: string, options: DiffOptions): Promise<CommandReply<ResponseDiffReport>> =>
    toReply(invoke<ResponseDiffReport>("run_environment_diff", { tab, leftEnvId, rightEnvId, options })),
  /**
   * Cancel both runs of a "Run & Diff Environments" of a tab.
   */
  cancelEnvironmentDiff: (tabId: string): Promise<CommandReply<boolean>> =>
    toReply(invoke<boolean>("cancel_environment_diff", { tabId })),
  /**
   * Open a WebSocket connection for a tab (session id = tab id). Sent / received frames and
   * the close stream over `on_event` (batched in C++, at most every 50 ms); the handshake
   * details are returned once the server answered `101 Switching Protocols`.
   */
  wsConnect: (tab: RequestTabState, onEvent: EventChannel<WsMessage>): Promise<CommandReply<WsConnectInfo>> =>
    toReply(invoke<WsConnectInfo>("ws_connect", { tab, onEvent })),
  /**
   * Send a message (`text`, `json`, `hex` or `base64`) on a tab's open connection.
   * `{{variables}}` in the payload are resolved first.
   */
  wsSend: (sessionId: string, format: WsPayloadFormat, payload: string, note: string | null): Promise<CommandReply<WsSendResult>> =>
    toReply(invoke<WsSendResult>("ws_send", { sessionId, format, payload, note })),
  /**
   * Send a ping frame (payload at most 125 bytes).
   */
  wsPing: (sessionId: string, payload: string): Promise<CommandReply<null>> =>
    toReply(invoke<null>("ws_ping", { sessionId, payload })),
  /**
   * Close a tab's connection with a close frame (default `1000`), or stop it connecting.
   * `false` when the tab had no connection.
   */
  wsDisconnect: (sessionId: string, code: number | null, reason: string | null): Promise<CommandReply<boolean>> =>
    toReply(invoke<boolean>("ws_disconnect", { sessionId, code, reason })),
  /**
   * Tabs with an open (or opening) WebSocket connection.
   */
  wsOpenSessions: (): Promise<CommandReply<string[]>> =>
    toReply(invoke<string[]>("ws_open_sessions")),
  /**
   * Load a gRPC tab's services: by Server Reflection (`v1`, then `v1alpha`) or from its
   * `.proto` files (compiled in C++, imports resolved through the import paths).
   */
  grpcLoadDescriptors: (tab: RequestTabState): Promise<CommandReply<GrpcCatalog>> =>
    toReply(invoke<GrpcCatalog>("grpc_load_descriptors", { tab })),
  /**
   * A skeleton JSON request for a method, built from its Protobuf message descriptor.
   */
  grpcSampleMessage: (descriptorKey: string, service: string, method: string): Promise<CommandReply<string>> =>
    toReply(invoke<string>("grpc_sample_message", { descriptorKey, service, method })),
  /**
   * Check a JSON request against the method's input type: every problem with its JSON path
   * and editor position.
   */
  grpcValidateMessage: (descriptorKey: string, service: string, method: string, message: string): Promise<CommandReply<GrpcValidation>> =>
    toReply(invoke<GrpcValidation>("grpc_validate_message", { descriptorKey, service, method, message })),
  /**
   * Start a gRPC call for a tab (session id = tab id). Response headers, sent / received
   * messages (batched in C++, at most every 50 ms) and the final status stream over
   * `on_event`; resolves once the connection is open.
   */
  grpcInvoke: (tab: RequestTabState, onEvent: EventChannel<GrpcEvent>): Promise<CommandReply<GrpcCallInfo>> =>
    toReply(invoke<GrpcCallInfo>("grpc_invoke", { tab, onEvent })),
  /**
   * Send a JSON message on an open client / bidirectional streaming call.
   */
  grpcSend: (sessionId: string, message: string, note: string | null): Promise<CommandReply<GrpcSendResult>> =>
    toReply(invoke<GrpcSendResult>("grpc_send", { sessionId, message, note })),
  /**
   * Finish sending on a streaming call (half-close). `false` when it was already ended.
   */
  grpcEndStream: (sessionId: string): Promise<CommandReply<boolean>> =>
    toReply(invoke<boolean>("grpc_end_stream", { sessionId })),
  /**
   * Cancel a call (or stop it connecting). `false` when the tab had none.
   */
  grpcCancel: (sessionId: string): Promise<CommandReply<boolean>> =>
    toReply(invoke<boolean>("grpc_cancel", { sessionId })),
  /**
   * Tabs with an open (or connecting) gRPC call.
   */
  grpcOpenCalls: (): Promise<CommandReply<string[]>> =>
    toReply(invoke<string[]>("grpc_open_calls")),
  /**
   * Start the built-in demo gRPC server (`grpc://localhost:45124`, with reflection).
   */
  grpcStartDemoServer: (): Promise<CommandReply<string>> =>
    toReply(invoke<string>("grpc_start_demo_server")),
  /**
   * Load a GraphQL tab's schema: the introspection query (with the tab's headers, auth and
   * network settings) or its SDL file. The result's `key` is used for validation / autocomplete.
   */
  graphqlFetchSchema: (tab: RequestTabState): Promise<CommandReply<GraphqlSchemaInfo>> =>
    toReply(invoke<GraphqlSchemaInfo>("graphql_fetch_schema", { tab })),
  /**
   * Validate a GraphQL document and its Variables JSON in C++ (syntax only without a schema).
   */
  graphqlValidate: (schemaKey: string | null, query: string, variables: string, operationName: string): Promise<CommandReply<GraphqlValidation>> =>
    toReply(invoke<GraphqlValidation>("graphql_validate", { schemaKey, query, variables, operationName })),
  /**
   * Schema-aware completions at a UTF-16 offset of a GraphQL document.
   */
  graphqlComplete: (schemaKey: string, query: string, offset: number): Promise<CommandReply<GraphqlCompletions>> =>
    toReply(invoke<GraphqlCompletions>("graphql_complete", { schemaKey, query, offset })),
  /**
   * Start a tab's GraphQL subscription over WebSocket (session id = tab id); events stream
   * over `on_event`.
   */
  graphqlSubscribe: (tab: RequestTabState, onEvent: EventChannel<LiveEvent>): Promise<CommandReply<LiveConnectInfo>> =>
    toReply(invoke<LiveConnectInfo>("graphql_subscribe", { tab, onEvent })),
  /**
   * Stop a tab's GraphQL subscription. `false` when it had none.
   */
  graphqlUnsubscribe: (sessionId: string): Promise<CommandReply<boolean>> =>
    toReply(invoke<boolean>("graphql_unsubscribe", { sessionId })),
  /**
   * Connect a tab to its MQTT broker and subscribe its enabled topic filters; packets and
   * subscription states stream over `on_event`.
   */
  mqttConnect: (tab: RequestTabState, onEvent: EventChannel<LiveEvent>): Promise<CommandReply<LiveConnectInfo>> =>
    toReply(invoke<LiveConnectInfo>("mqtt_connect", { tab, onEvent })),
  /**
   * Publish on a tab's MQTT connection (`{{variables}}` in topic and payload are resolved).
   */
  mqttPublish: (sessionId: string, topic: string, payload: string, format: WsPayloadFormat, qos: number, retain: boolean, note: string | null): Promise<CommandReply<LiveSendResult>> =>
    toReply(invoke<LiveSendResult>("mqtt_publish", { sessionId, topic, payload, format, qos, retain, note })),
  /**
   * Subscribe to more topic filters on a tab's MQTT connection.
   */
  mqttSubscribe: (sessionId: string, filters: MqttSubscription[]): Promise<CommandReply<null>> =>
    toReply(invoke<null>("mqtt_subscribe", { sessionId, filters })),
  /**
   * Unsubscribe topic filters on a tab's MQTT connection.
   */
  mqttUnsubscribe: (sessionId: string, topics: string[]): Promise<CommandReply<null>> =>
    toReply(invoke<null>("mqtt_unsubscribe", { sessionId, topics })),
  /**
   * Send DISCONNECT and close a tab's MQTT connection. `false` when it had none.
   */
  mqttDisconnect: (sessionId: string): Promise<CommandReply<boolean>> =>
    toReply(invoke<boolean>("mqtt_disconnect", { sessionId })),
  /**
   * Start the built-in demo MQTT broker (`mqtt://localhost:45127`); returns its URL.
   */
  mqttStartDemoBroker: (): Promise<CommandReply<string>> =>
    toReply(invoke<string>("mqtt_start_demo_broker")),
  /**
   * Connect a tab to its Socket.IO server / namespace; events stream over `on_event`.
   */
  socketioConnect: (tab: RequestTabState, onEvent: EventChannel<LiveEvent>): Promise<CommandReply<LiveConnectInfo>> =>
    toReply(invoke<LiveConnectInfo>("socketio_connect", { tab, onEvent })),
  /**
   * Emit a Socket.IO event (`json`: one JSON argument, or several with `spread`; `text`: one
   * string). `ack_timeout_ms` asks for an acknowledgement.
   */
  socketioEmit: (sessionId: string, event: string, payload: string, format: WsPayloadFormat, spread: boolean, ackTimeoutMs: number | null, note: string | null): Promise<CommandReply<LiveSendResult>> =>
    toReply(invoke<LiveSendResult>("socketio_emit", { sessionId, event, payload, format, spread, ackTimeoutMs, note })),
  /**
   * Disconnect a tab's Socket.IO connection. `false` when it had none.
   */
  socketioDisconnect: (sessionId: string): Promise<CommandReply<boolean>> =>
    toReply(invoke<boolean>("socketio_disconnect", { sessionId })),
  /**
   * A tab was closed: hang up its MQTT / Socket.IO / GraphQL subscription connections.
   */
  liveCloseTab: (sessionId: string): Promise<CommandReply<null>> =>
    toReply(invoke<null>("live_close_tab", { sessionId })),
  /**
   * Receiver state (running, port, last error).
   */
  webhookStatus: (): Promise<CommandReply<WebhookServerStatus>> =>
    toReply(invoke<WebhookServerStatus>("webhook_status")),
  /**
   * Start the receiver (and remember to start it on the next launch).
   */
  webhookStart: (): Promise<CommandReply<WebhookServerStatus>> =>
    toReply(invoke<WebhookServerStatus>("webhook_start")),
  /**
   * Stop the receiver (it stays stopped on the next launch).
   */
  webhookStop: (): Promise<CommandReply<WebhookServerStatus>> =>
    toReply(invoke<WebhookServerStatus>("webhook_stop")),
  /**
   * Start the receiver if it was running when Corvanite last closed.
   */
  webhookAutostart: (): Promise<CommandReply<WebhookServerStatus>> =>
    toReply(invoke<WebhookServerStatus>("webhook_autostart")),
  /**
   * Change the receiver port / interface; a running receiver restarts.
   */
  webhookUpdateSettings: (port: number, listenAll: boolean): Promise<CommandReply<WebhookServerStatus>> =>
    toReply(invoke<WebhookServerStatus>("webhook_update_settings", { port, listenAll })),
  /**
   * Stream captured hits and receiver status changes over `on_event`. Returns the subscription id.
   */
  webhookSubscribe: (onEvent: EventChannel<WebhookEvent>): Promise<CommandReply<number>> =>
    toReply(invoke<number>("webhook_subscribe", { onEvent })),
  webhookUnsubscribe: (subscriptionId: number): Promise<CommandReply<null>> =>
    toReply(invoke<null>("webhook_unsubscribe", { subscriptionId })),
  webhookListInboxes: (): Promise<CommandReply<WebhookInbox[]>> =>
    toReply(invoke<WebhookInbox[]>("webhook_list_inboxes")),
  webhookCreateInbox: (name: string, slug: string, response: WebhookResponseTemplate | null): Promise<CommandReply<WebhookInbox>> =>
    toReply(invoke<WebhookInbox>("webhook_create_inbox", { name, slug, response })),
  /**
   * Rename an inbox (empty name = keep) and set its response template.
   */
  webhookUpdateInbox: (inboxId: string, name: string, response: WebhookResponseTemplate): Promise<CommandReply<WebhookInbox>> =>
    toReply(invoke<WebhookInbox>("webhook_update_inbox", { inboxId, name, response })),
  webhookDeleteInbox: (inboxId: string): Promise<CommandReply<boolean>> =>
    toReply(invoke<boolean>("webhook_delete_inbox", { inboxId })),
  /**
   * Newest hits of an inbox first.
   */
  webhookListHits: (inboxId: string, limit: number): Promise<CommandReply<WebhookHitSummary[]>> =>
    toReply(invoke<WebhookHitSummary[]>("webhook_list_hits", { inboxId, limit })),
  /**
   * One hit for the inspector: headers, query, analysed body (formatted in C++, ≤ 256 KB).
   */
  webhookHitDetail: (hitId: string): Promise<CommandReply<WebhookHitDetail>> =>
    toReply(invoke<WebhookHitDetail>("webhook_hit_detail", { hitId })),
  webhookDeleteHit: (hitId: string): Promise<CommandReply<boolean>> =>
    toReply(invoke<boolean>("webhook_delete_hit", { hitId })),
  webhookClearHits: (inboxId: string): Promise<CommandReply<number>> =>
    toReply(invoke<number>("webhook_clear_hits", { inboxId })),
  /**
   * A captured hit as a request tab (Save to Collection / Open in Tab).
   */
  webhookHitAsRequest: (hitId: string): Promise<CommandReply<WebhookRequestDraft>> =>
    toReply(invoke<WebhookRequestDraft>("webhook_hit_as_request", { hitId })),
  /**
   * Forward a captured hit (same method, headers, exact body) to `target_url`.
   */
  webhookReplay: (hitId: string, targetUrl: string, appendPath: boolean): Promise<CommandReply<WebhookReplayResult>> =>
    toReply(invoke<WebhookReplayResult>("webhook_replay", { hitId, targetUrl, appendPath })),
  /**
   * Proxy state (running, settings, Root CA, last error).
   */
  proxyStatus: (): Promise<CommandReply<ProxyStatus>> =>
    toReply(invoke<ProxyStatus>("proxy_status")),
  /**
   * Start the proxy (it also starts with Corvanite from now on).
   */
  proxyStart: (): Promise<CommandReply<ProxyStatus>> =>
    toReply(invoke<ProxyStatus>("proxy_start")),
  /**
   * Stop the proxy and close its connections.
   */
  proxyStop: (): Promise<CommandReply<ProxyStatus>> =>
    toReply(invoke<ProxyStatus>("proxy_stop")),
  /**
   * Start the proxy when it was running the last time Corvanite closed.
   */
  proxyAutostart: (): Promise<CommandReply<ProxyStatus>> =>
    toReply(invoke<ProxyStatus>("proxy_autostart")),
  /**
   * Port, interface, HTTPS decryption and include / exclude hosts.
   */
  proxyUpdateSettings: (settings: ProxySettings): Promise<CommandReply<ProxyStatus>> =>
    toReply(invoke<ProxyStatus>("proxy_update_settings", { settings })),
  /**
   * Stream captured exchanges (coalesced every 60 ms) and status changes.
   */
  proxySubscribe: (onEvent: EventChannel<ProxyEvent>): Promise<CommandReply<number>> =>
    toReply(invoke<number>("proxy_subscribe", { onEvent })),
  proxyUnsubscribe: (subscriptionId: number): Promise<CommandReply<null>> =>
    toReply(invoke<null>("proxy_unsubscribe", { subscriptionId })),
  /**
   * Captured exchanges, newest first.
   */
  proxyListExchanges: (limit: number): Promise<CommandReply<ProxyExchangeSummary[]>> =>
    toReply(invoke<ProxyExchangeSummary[]>("proxy_list_exchanges", { limit })),
  /**
   * Headers and both bodies of one exchange (decompressed and formatted in C++).
   */
  proxyExchangeDetail: (exchangeId: string): Promise<CommandReply<ProxyExchangeDetail>> =>
    toReply(invoke<ProxyExchangeDetail>("proxy_exchange_detail", { exchangeId })),
  proxyDeleteExchange: (exchangeId: string): Promise<CommandReply<boolean>> =>
    toReply(invoke<boolean>("proxy_delete_exchange", { exchangeId })),
  proxyClear: (): Promise<CommandReply<null>> =>
    toReply(invoke<null>("proxy_clear")),
  /**
   * A captured request as a request tab (Save to Collection / Open in Request Builder).
   */
  proxyExchangeAsRequest: (exchangeId: string): Promise<CommandReply<WebhookRequestDraft>> =>
    toReply(invoke<WebhookRequestDraft>("proxy_exchange_as_request", { exchangeId })),
  /**
   * Save the Corvanite Root CA certificate (`.pem` / `.crt` as PEM, `.cer` / `.der` as DER).
   */
  proxyExportCa: (path: string): Promise<CommandReply<string>> =>
    toReply(invoke<string>("proxy_export_ca", { path })),
  /**
   * Replace the Root CA with a new one (devices must trust the new certificate).
   */
  proxyRegenerateCa: (): Promise<CommandReply<ProxyStatus>> =>
    toReply(invoke<ProxyStatus>("proxy_regenerate_ca")),
  /**
   * Every mock server with its status, settings and counters.
   */
  mockListServers: (): Promise<CommandReply<MockServerStatus[]>> =>
    toReply(invoke<MockServerStatus[]>("mock_list_servers")),
  /**
   * Create a mock server from scratch, a collection or an OpenAPI file (and start it).
   */
  mockCreateServer: (draft: MockServerDraft): Promise<CommandReply<MockCreateResult>> =>
    toReply(invoke<MockCreateResult>("mock_create_server", { draft })),
  /**
   * Change a mock server's name / port / interface / CORS / delay (restarts on a new address).
   */
  mockUpdateServer: (config: MockServerConfig): Promise<CommandReply<MockServerStatus>> =>
    toReply(invoke<MockServerStatus>("mock_update_server", { config })),
  /**
   * Stop and delete a mock server with its routes.
   */
  mockDeleteServer: (serverId: string): Promise<CommandReply<null>> =>
    toReply(invoke<null>("mock_delete_server", { serverId })),
  /**
   * Start a mock server (it also starts with Corvanite from now on).
   */
  mockStart: (serverId: string): Promise<CommandReply<MockServerStatus>> =>
    toReply(invoke<MockServerStatus>("mock_start", { serverId })),
  /**
   * Stop a mock server and close its connections.
   */
  mockStop: (serverId: string): Promise<CommandReply<MockServerStatus>> =>
    toReply(invoke<MockServerStatus>("mock_stop", { serverId })),
  /**
   * Start the mock servers that were running the last time Corvanite closed.
   */
  mockAutostart: (): Promise<CommandReply<MockServerStatus[]>> =>
    toReply(invoke<MockServerStatus[]>("mock_autostart")),
  /**
   * Live log rows, server list and policy changes over a `Channel`. Returns the subscription id.
   */
  mockSubscribe: (onEvent: EventChannel<MockEvent>): Promise<CommandReply<number>> =>
    toReply(invoke<number>("mock_subscribe", { onEvent })),
  mockUnsubscribe: (subscriptionId: number): Promise<CommandReply<null>> =>
    toReply(invoke<null>("mock_unsubscribe", { subscriptionId })),
  /**
   * A mock server's routes, in matching order, with hit counts.
   */
  mockListRoutes: (serverId: string): Promise<CommandReply<MockRoute[]>> =>
    toReply(invoke<MockRoute[]>("mock_list_routes", { serverId })),
  /**
   * Create (empty id) or replace a route of a mock server.
   */
  mockSaveRoute: (serverId: string, route: MockRoute): Promise<CommandReply<MockRoute>> =>
    toReply(invoke<MockRoute>("mock_save_route", { serverId, route })),
  mockDeleteRoute: (serverId: string, routeId: string): Promise<CommandReply<boolean>> =>
    toReply(invoke<boolean>("mock_delete_route", { serverId, routeId })),
  /**
   * Replace every route of a mock server (reorder, bulk enable / disable, remove a source).
   */
  mockSetRoutes: (serverId: string, routes: MockRoute[]): Promise<CommandReply<MockRoute[]>> =>
    toReply(invoke<MockRoute[]>("mock_set_routes", { serverId, routes })),
  /**
   * The state shared by every mock server (route scripts, `{{state.*}}`, State rules).
   */
  mockStateList: (): Promise<CommandReply<MockStateEntry[]>> =>
    toReply(invoke<MockStateEntry[]>("mock_state_list")),
  /**
   * Set one shared state key. `value` is JSON; any other text is stored as a string.
   */
  mockStateSet: (key: string, value: string): Promise<CommandReply<MockStateEntry[]>> =>
    toReply(invoke<MockStateEntry[]>("mock_state_set", { key, value })),
  mockStateDelete: (key: string): Promise<CommandReply<MockStateEntry[]>> =>
    toReply(invoke<MockStateEntry[]>("mock_state_delete", { key })),
  mockStateClear: (): Promise<CommandReply<null>> =>
    toReply(invoke<null>("mock_state_clear")),
  /**
   * Add routes for a collection's requests (last recorded responses or placeholders).
   */
  mockImportCollection: (serverId: string, collectionId: string): Promise<CommandReply<MockImportResult>> =>
    toReply(invoke<MockImportResult>("mock_import_collection", { serverId, collectionId })),
  /**
   * Import the mock server's collection again.
   */
  mockSyncCollection: (serverId: string): Promise<CommandReply<MockImportResult>> =>
    toReply(invoke<MockImportResult>("mock_sync_collection", { serverId })),
  /**
   * Add routes for an OpenAPI 3 / Swagger 2 file (JSON or YAML).
   */
  mockImportOpenapi: (serverId: string, path: string): Promise<CommandReply<MockImportResult>> =>
    toReply(invoke<MockImportResult>("mock_import_openapi", { serverId, path })),
  /**
   * The chaos policy (Chaos Mode switch, targets, fault probabilities).
   */
  chaosGetPolicy: (): Promise<CommandReply<ChaosPolicy>> =>
    toReply(invoke<ChaosPolicy>("chaos_get_policy")),
  /**
   * Save and apply a chaos policy (values are clamped); returns what was applied.
   */
  chaosSetPolicy: (policy: ChaosPolicy): Promise<CommandReply<ChaosPolicy>> =>
    toReply(invoke<ChaosPolicy>("chaos_set_policy", { policy })),
  /**
   * Ready-made chaos scenarios (Slow server, Server outage, Rate limited, ...).
   */
  chaosPresets: (): Promise<CommandReply<ChaosPreset[]>> =>
    toReply(invoke<ChaosPreset[]>("chaos_presets")),
  /**
   * Newest live log rows first (mock requests and chaos interventions).
   */
  chaosLog: (limit: number): Promise<CommandReply<ChaosLogEntry[]>> =>
    toReply(invoke<ChaosLogEntry[]>("chaos_log", { limit })),
  chaosLogDetail: (entryId: string): Promise<CommandReply<ChaosLogDetail>> =>
    toReply(invoke<ChaosLogDetail>("chaos_log_detail", { entryId })),
  /**
   * Clear the live log and the chaos counters.
   */
  chaosClearLog: (): Promise<CommandReply<null>> =>
    toReply(invoke<null>("chaos_clear_log")),
  /**
   * Chaos counters (every target) since Corvanite started or the log was cleared.
   */
  chaosStats: (): Promise<CommandReply<ChaosStats>> =>
    toReply(invoke<ChaosStats>("chaos_stats")),
  /**
   * Send `count` requests at once to `path` on a running mock server to see what chaos does.
   */
  chaosProbe: (serverId: string, path: string, count: number): Promise<CommandReply<ChaosProbeResult>> =>
    toReply(invoke<ChaosProbeResult>("chaos_probe", { serverId, path, count })),
  /**
   * Every saved flow (name, node count, schedule, last run, running).
   */
  flowList: (): Promise<CommandReply<FlowListItem[]>> =>
    toReply(invoke<FlowListItem[]>("flow_list")),
  flowGet: (flowId: string): Promise<CommandReply<FlowDocument>> =>
    toReply(invoke<FlowDocument>("flow_get", { flowId })),
  /**
   * Create and save a flow with a Start node.
   */
  flowCreate: (name: string): Promise<CommandReply<FlowDocument>> =>
    toReply(invoke<FlowDocument>("flow_create", { name })),
  /**
   * Create (empty id) or replace a flow; returns it as stored (ids and timestamps filled in).
   */
  flowSave: (flow: FlowDocument): Promise<CommandReply<FlowDocument>> =>
    toReply(invoke<FlowDocument>("flow_save", { flow })),
  flowDelete: (flowId: string): Promise<CommandReply<boolean>> =>
    toReply(invoke<boolean>("flow_delete", { flowId })),
  flowDuplicate: (flowId: string): Promise<CommandReply<FlowDocument>> =>
    toReply(invoke<FlowDocument>("flow_duplicate", { flowId })),
  /**
   * Problems that would stop the flow from running (empty = runnable).
   */
  flowValidate: (flow: FlowDocument): Promise<CommandReply<FlowIssue[]>> =>
    toReply(invoke<FlowIssue[]>("flow_validate", { flow })),
  /**
   * Run the flow as it is in the editor; node states stream to `flow_subscribe`. Returns the run id.
   */
  flowRun: (flow: FlowDocument): Promise<CommandReply<string>> =>
    toReply(invoke<string>("flow_run", { flow })),
  flowCancel: (flowId: string): Promise<CommandReply<boolean>> =>
    toReply(invoke<boolean>("flow_cancel", { flowId })),
  /**
   * Run events of every flow (manual and scheduled) over a `Channel`. Returns the subscription id.
   */
  flowSubscribe: (onEvent: EventChannel<FlowEvent>): Promise<CommandReply<number>> =>
    toReply(invoke<number>("flow_subscribe", { onEvent })),
  flowUnsubscribe: (subscriptionId: number): Promise<CommandReply<null>> =>
    toReply(invoke<null>("flow_unsubscribe", { subscriptionId })),
  /**
   * Newest runs of a flow first.
   */
  flowRuns: (flowId: string, limit: number): Promise<CommandReply<FlowRunBrief[]>> =>
    toReply(invoke<FlowRunBrief[]>("flow_runs", { flowId, limit })),
  flowRunDetail: (runId: string): Promise<CommandReply<FlowRunSummary>> =>
    toReply(invoke<FlowRunSummary>("flow_run_detail", { runId })),
  /**
   * Write a flow as JSON (to share it or keep it in Git).
   */
  flowExport: (flowId: string, path: string): Promise<CommandReply<null>> =>
    toReply(invoke<null>("flow_export", { flowId, path })),
  /**
   * Import a flow file written by Export (saved with new ids).
   */
  flowImport: (path: string): Promise<CommandReply<FlowImportResult>> =>
    toReply(invoke<FlowImportResult>("flow_import", { path })),
  /**
   * Start running scheduled flows (called once by the UI at startup). Returns how many are scheduled.
   */
  flowStartScheduler: (): Promise<CommandReply<number>> =>
    toReply(invoke<number>("flow_start_scheduler")),
  /**
   * Parse a `.csv` / `.json` data file in C++ and keep it for a run. Returns the preview.
   */
  dataDatasetLoad: (path: string): Promise<CommandReply<DatasetPreview>> =>
    toReply(invoke<DatasetPreview>("data_dataset_load", { path })),
  /**
   * Parse pasted CSV / JSON text and keep it for a run.
   */
  dataDatasetParse: (text: string, format: DatasetFormat): Promise<CommandReply<DatasetPreview>> =>
    toReply(invoke<DatasetPreview>("data_dataset_parse", { text, format })),
  /**
   * Run a collection once per dataset row; rows stream over a `Channel`. Returns the run id.
   */
  dataRunStart: (config: DataRunConfig, onEvent: EventChannel<DataRunEvent>): Promise<CommandReply<string>> =>
    toReply(invoke<string>("data_run_start", { config, onEvent })),
  dataRunCancel: (runId: string): Promise<CommandReply<boolean>> =>
    toReply(invoke<boolean>("data_run_cancel", { runId })),
  /**
   * Request, variables, response and test results of one executed request (iteration, step).
   */
  dataRunCell: (runId: string, row: number, step: number): Promise<CommandReply<DataRunCellDetail>> =>
    toReply(invoke<DataRunCellDetail>("data_run_cell", { runId, row, step })),
  /**
   * Past Collection Runner runs, newest first (of one collection when given).
   */
  dataRunHistory: (collectionId: string | null, limit: number): Promise<CommandReply<DataRunListItem[]>> =>
    toReply(invoke<DataRunListItem[]>("data_run_history", { collectionId, limit })),
  /**
   * A saved run (config, iterations, statistics) to reopen its results.
   */
  dataRunRecord: (runId: string): Promise<CommandReply<DataRunRecord>> =>
    toReply(invoke<DataRunRecord>("data_run_record", { runId })),
  dataRunDelete: (runId: string): Promise<CommandReply<boolean>> =>
    toReply(invoke<boolean>("data_run_delete", { runId })),
  dataRunClearHistory: (collectionId: string | null): Promise<CommandReply<number>> =>
    toReply(invoke<number>("data_run_clear_history", { collectionId })),
  /**
   * Write a saved run as JSON, JUnit XML or a self-contained HTML report.
   */
  dataRunExport: (runId: string, format: DataRunExportFormat, path: string): Promise<CommandReply<null>> =>
    toReply(invoke<null>("data_run_export", { runId, format, path })),
  /**
   * Every schedule with its next run, last run and pass-rate statistics.
   */
  scheduleList: (): Promise<CommandReply<ScheduleListItem[]>> =>
    toReply(invoke<ScheduleListItem[]>("schedule_list")),
  /**
   * Create (empty id) or replace a schedule; its timer is re-armed.
   */
  scheduleSave: (schedule: Schedule): Promise<CommandReply<Schedule>> =>
    toReply(invoke<Schedule>("schedule_save", { schedule })),
  scheduleDelete: (scheduleId: string): Promise<CommandReply<boolean>> =>
    toReply(invoke<boolean>("schedule_delete", { scheduleId })),
  scheduleSetEnabled: (scheduleId: string, enabled: boolean): Promise<CommandReply<Schedule>> =>
    toReply(invoke<Schedule>("schedule_set_enabled", { scheduleId, enabled })),
  /**
   * Newest health-check runs first.
   */
  scheduleRuns: (scheduleId: string, limit: number): Promise<CommandReply<ScheduleRun[]>> =>
    toReply(invoke<ScheduleRun[]>("schedule_runs", { scheduleId, limit })),
  scheduleClearRuns: (scheduleId: string): Promise<CommandReply<null>> =>
    toReply(invoke<null>("schedule_clear_runs", { scheduleId })),
  /**
   * Next run times of a cron expression (local RFC 3339), or why it is invalid.
   */
  schedulePreview: (cron: string, count: number): Promise<CommandReply<string[]>> =>
    toReply(invoke<string[]>("schedule_preview", { cron, count })),
  /**
   * Run a check now and wait for its result.
   */
  scheduleRunNow: (scheduleId: string): Promise<CommandReply<ScheduleRun>> =>
    toReply(invoke<ScheduleRun>("schedule_run_now", { scheduleId })),
  /**
   * Arm the timers of enabled schedules (called once by the UI at startup). Returns how many are armed.
   */
  scheduleStart: (): Promise<CommandReply<number>> =>
    toReply(invoke<number>("schedule_start")),
  /**
   * Schedule changes and health-check runs over a `Channel`. Returns the subscription id.
   */
  scheduleSubscribe: (onEvent: EventChannel<ScheduleEvent>): Promise<CommandReply<number>> =>
    toReply(invoke<number>("schedule_subscribe", { onEvent })),
  scheduleUnsubscribe: (subscriptionId: number): Promise<CommandReply<null>> =>
    toReply(invoke<null>("schedule_unsubscribe", { subscriptionId })),
  /**
   * Start a load test (QRX-803); a telemetry snapshot streams every 250 ms over a
   * `desktop::Channel`, then the final report. Resolves with the run id once the target
   * hosts answered (an unreachable host fails here).
   */
  loadtestStart: (config: LoadTestConfig, onEvent: EventChannel<LoadTestEvent>): Promise<CommandReply<string>> =>
    toReply(invoke<string>("loadtest_start", { config, onEvent })),
  /**
   * Stop the running load test (its report is still produced).
   */
  loadtestCancel: (runId: string): Promise<CommandReply<boolean>> =>
    toReply(invoke<boolean>("loadtest_cancel", { runId })),
  /**
   * Id of the running load test, if any.
   */
  loadtestRunning: (): Promise<CommandReply<string | null>> =>
    toReply(invoke<string | null>("loadtest_running")),
  /**
   * Stored load test runs, newest first.
   */
  loadtestHistory: (limit: number): Promise<CommandReply<LoadTestRunSummary[]>> =>
    toReply(invoke<LoadTestRunSummary[]>("loadtest_history", { limit })),
  loadtestReport: (runId: string): Promise<CommandReply<LoadTestReport>> =>
    toReply(invoke<LoadTestReport>("loadtest_report", { runId })),
  loadtestDelete: (runId: string): Promise<CommandReply<boolean>> =>
    toReply(invoke<boolean>("loadtest_delete", { runId })),
  loadtestClearHistory: (): Promise<CommandReply<number>> =>
    toReply(invoke<number>("loadtest_clear_history")),
  /**
   * Write a stored report as JSON or a self-contained HTML page.
   */
  loadtestExport: (runId: string, format: LoadExportFormat, path: string): Promise<CommandReply<null>> =>
    toReply(invoke<null>("loadtest_export", { runId, format, path })),
  /**
   * One folder for the served page's file picker: each entry's name, kind, size and time,
   * folders first. `path` is absolute or starts with `~`. Names starting with "." only
   * with `showHidden`. No file is opened; errors name the path.
   */
  listDirectory: (path: string, showHidden: boolean): Promise<CommandReply<DirectoryListing>> =>
    toReply(invoke<DirectoryListing>("list_directory", { path, showHidden })),
  /**
   * The home folder and the engine's data folder, where a file picker can start.
   */
  listStartFolders: (): Promise<CommandReply<StartFolders>> =>
    toReply(invoke<StartFolders>("list_start_folders")),
  /**
   * A text file dropped on the import dialog, kept as a private copy under the data folder
   * (its own name in a folder of a random name); answers the copy's path, for the import.
   */
  keepDroppedFile: (name: string, text: string): Promise<CommandReply<string>> =>
    toReply(invoke<string>("keep_dropped_file", { name, text })),
  /**
   * Pages the iterations of a saved run's stored record: up to `limit` (at most 1000) from position `offset` on, with how many were saved; the page of offset 0 also carries the run without its iterations.
   */
  dataRunRows: (runId: string, offset: number, limit: number): Promise<CommandReply<DataRunRowsPage>> =>
    toReply(invoke<DataRunRowsPage>("data_run_rows", { runId, offset, limit })),
};
