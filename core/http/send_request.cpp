/*
 * Runs one HTTP request from its stored settings to a finished result. `engine_execute` wraps
 * `send_request` in a cancellable engine task and gets the result back through a shared slot,
 * because the task itself yields a `HopResponse`. `send_request` validates and builds everything
 * first, signs once if AWS is selected, then loops over hops: send, store cookies, answer a Digest
 * challenge, follow a redirect. The loop changes one `current` request in place, and the last
 * hop's response is decoded, previewed, reported and kept in the recent executions under its
 * execution id.
 */
#include "core/http/send_request.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/auth/digest.h"
#include "core/auth/sigv4.h"
#include "core/http/body/request_body.h"
#include "core/http/body_preview.h"
#include "core/http/decoding/content_decoding.h"
#include "core/http/engine.h"
#include "core/http/hop.h"
#include "core/http/recent_executions.h"
#include "core/http/redirects.h"
#include "core/http/request_head.h"
#include "core/http/status_reason.h"
#include "core/http/wire_capture.h"
#include "core/runtime/blocking.h"
#include "core/util/text.h"
#include "core/util/time_format.h"
#include "core/util/utf8.h"
#include "core/util/uuid.h"

namespace corvanite {

namespace asio = boost::asio;

namespace {

// The return after the switch covers a value outside the enumerators, which a cast could produce;
// it falls back to Auto.
HttpVersionPreference version_preference(HttpVersionPref pref) {
  switch (pref) {
    case HttpVersionPref::Auto: return HttpVersionPreference::Auto;
    case HttpVersionPref::Http1: return HttpVersionPreference::Http1;
    case HttpVersionPref::Http2: return HttpVersionPreference::Http2;
  }
  return HttpVersionPreference::Auto;
}

// Returns the first match, or null. `lower_name` must already be lower case, since only the stored
// name is folded, and the pointer is good only until `headers` is changed.
const std::string* find_header(const std::vector<HeaderPair>& headers, std::string_view lower_name) {
  for (const auto& [name, value] : headers) {
    if (ascii_lower(name) == lower_name) return &value;
  }
  return nullptr;
}

// Keeps every match in order, for headers such as Set-Cookie that may come several times and
// cannot be reduced to the first one.
std::vector<std::string> header_values(const std::vector<HeaderPair>& headers, std::string_view lower_name) {
  std::vector<std::string> values;
  for (const auto& [name, value] : headers) {
    if (ascii_lower(name) == lower_name) values.push_back(value);
  }
  return values;
}

// Creates the report on first use, so a send in which no authentication step had anything to say
// ends with no report rather than an empty one.
AuthReport& report_of(std::optional<AuthReport>& report) {
  if (!report) report.emplace();
  return *report;
}

//! "scheme://host[:port]" of a URL, as the warnings name an origin.
std::string origin_text(const url::Url& url) { return url.scheme + "://" + url.host_text(); }

//! A byte below 0x20 other than TAB, or 0x7F: not sendable in a header value.
bool has_control_character(std::string_view value) {
  return std::any_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
  });
}

//! Signs the request once before the first hop: the body's content type is added first
//! when no header names one, the signed list then replaces the headers.
Result<std::string> sign_request_headers(const AwsSigV4Auth& aws, const std::string& method, const url::Url& url,
                                         const RequestBody& body, std::vector<HeaderPair>& headers) {
  // The type must join the list before signing, so that the signer sees the same headers that are
  // sent. An invalid value is left out here instead of failing the request.
  if (body.content_type && !find_header(headers, "content-type") && is_valid_header_value(*body.content_type)) {
    headers.emplace_back("content-type", *body.content_type);
  }
  auth::SigV4Headers pairs;
  for (const auto& [name, value] : headers) pairs.emplace_back(ascii_lower(name), utf8_lossy(value));
  // A request without a body is signed over an empty payload.
  const std::string_view payload = body.bytes ? std::string_view(*body.bytes) : std::string_view();
  const std::string note =
      CORV_TRY(auth::sign_aws_sigv4(aws, method, url.href_without_fragment(), url.host_text(), pairs, payload));
  // The signed pairs go back through the same row conversion as the user's headers, so a pair it
  // refuses ends the send here, before the first hop.
  headers = CORV_TRY(header_pairs_from_rows(rows_from_header_pairs(pairs)));
  return note;
}

//! What the Digest step decided about one 401.
enum class DigestOutcome { Retry, Stands };

//! The Digest step after a 401 while Digest is selected: at most one answer per execution,
//! and only to the origin the request was sent to (a redirect must not hand a password
//! hash to a host nobody chose). With an answer, `current` carries the new Authorization.
Result<DigestOutcome> digest_step(const HopResponse& hop, const DigestAuth& digest, const url::Url& first_url,
                                  bool& answered, std::chrono::steady_clock::time_point hop_start,
                                  RedirectableRequest& current, std::optional<AuthReport>& report,
                                  std::vector<std::string>& warnings, std::uint64_t& auth_us,
                                  TelemetryContext& context) {
  // Header values may hold any bytes; they are made valid UTF-8 because they end up in notes,
  // warnings and the exchange record.
  std::vector<std::string> values;
  for (const auto& value : header_values(hop.headers, "www-authenticate")) values.push_back(utf8_lossy(value));
  AuthReport& auth = report_of(report);
  const auto warn = [&](std::string text) {
    auth.notes.push_back(text);
    warnings.push_back(std::move(text));
  };
  // `answered` outlives the hop, so a second 401 ends here instead of looping: wrong credentials
  // cost two requests, not an endless series.
  if (answered) {
    const std::string rejected =
        "Digest credentials were rejected: the server answered 401 again after the challenge was answered. Not "
        "retrying. Check the username and password.";
    emit_telemetry_event(context, "Auth", rejected, 0);
    warn(rejected);
    return DigestOutcome::Stands;
  }
  const std::string joined = fmt::format("{}", fmt::join(values, ", "));
  // Compares with the URL of the first hop, not the previous one. A redirect from one path to
  // another on the same origin still gets an answer; one to another host or port does not, and the
  // 401 stands.
  if (!same_origin(current.url, first_url)) {
    warn(fmt::format("Digest challenge from {} not answered: the request was sent to {} and redirected there, so the "
                     "credentials stay with the origin they were meant for.",
                     origin_text(current.url), origin_text(first_url)));
    return DigestOutcome::Stands;
  }
  // No answer is possible when the header is absent or names no challenge the helper can use; the
  // two warnings tell these cases apart.
  const auto challenge = auth::answer_digest_challenge(values);
  if (!challenge) {
    warn(values.empty() ? std::string("Digest Auth is selected but the 401 response has no WWW-Authenticate challenge.")
                        : "Digest Auth is selected but the server asked for: " + joined);
    return DigestOutcome::Stands;
  }
  const std::string hex_uuid = uuid_v4_hex();
  const std::string value =
      auth::digest_authorization_header(*challenge, digest.username, digest.password, current.method,
                                        current.url.path_and_query(), current.body ? *current.body : "", hex_uuid);
  // The 401 exchange is recorded now because the next hop overwrites `hop`, and its heads and
  // status would be lost. HTTP/2 has no textual head on the wire, so the hop's own request head is
  // used and the response head stays unset.
  AuthExchange exchange;
  exchange.status_code = hop.status;
  exchange.challenge = joined;
  if (hop.http2) {
    exchange.request_head = hop.h2_request_head;
  } else {
    exchange.request_head = http1_head_text(hop.capture.sent);
    exchange.response_head = http1_head_text(hop.capture.received);
  }
  // The hop's time up to the answer counts as authentication time.
  const std::uint64_t elapsed_us = micros_between(hop_start, std::chrono::steady_clock::now());
  exchange.duration_us = elapsed_us;
  auth.exchanges.push_back(std::move(exchange));
  auth.notes.push_back(fmt::format("Answered the Digest challenge (realm \"{}\") and retried once", challenge->realm));
  emit_telemetry_event(context, "Auth",
                       fmt::format("401 Digest challenge (realm \"{}\"): retrying with credentials", challenge->realm),
                       0);
  // Any earlier Authorization, whether typed by the user or not, must go first; otherwise the
  // retry would carry two of them.
  std::erase_if(current.headers, [](const HeaderPair& header) { return ascii_lower(header.first) == "authorization"; });
  if (has_control_character(value)) {
    return make_error(CoreErrorKind::InvalidConfig, "Digest username contains invalid characters");
  }
  current.headers.emplace_back("authorization", value);
  // Set once the new header is in place; from here on another 401 is reported as a rejection, and
  // the hop's time moves to the authentication total.
  answered = true;
  auth_us += elapsed_us;
  return DigestOutcome::Retry;
}

}  // namespace

// Copies the per-request settings into the form a hop takes. The body limit and the default-header
// switches are not among them; `send_request` fills those in afterwards.
HopNetwork hop_network_from_settings(const NetworkSettings& settings) {
  HopNetwork network;
  // Disabled rules are copied too, with their flag, so whoever reads the list has to check
  // `enabled`.
  for (const auto& rule : settings.resolve_overrides) {
    network.resolve_overrides.push_back(HopDnsOverride{rule.host, rule.port, rule.ip, rule.enabled});
  }
  network.dns_servers = settings.dns_servers;
  network.timeout_ms = settings.timeout_ms;
  network.follow_redirects = settings.follow_redirects;
  network.decompress = settings.decompress;
  network.use_cookie_jar = settings.use_cookie_jar;
  network.http_version = version_preference(settings.http_version);
  network.allow_insecure_tls = settings.allow_insecure_tls;
  network.ca_bundle_path = settings.ca_bundle_path;
  network.client_cert_path = settings.client_cert_path;
  network.client_key_path = settings.client_key_path;
  // The enum value is the index into the name table, so the order of the enumerators and of the
  // names must change together.
  network.proxy_mode = std::string(kProxyModeNames[static_cast<std::size_t>(settings.proxy_mode)]);
  network.proxy_url = settings.proxy_url;
  return network;
}

// `request` is taken by reference across many suspensions, so the caller must keep it alive until
// the coroutine ends; `send_into_slot` does so by holding the shared pointer in its own frame. A
// transport or cookie-store error ends the send without a result, while a decoding failure becomes
// a warning.
asio::awaitable<Result<HttpExecutionResult>> send_request(Runtime& runtime, const RequestTabState& request,
                                                          std::string client_cert_passphrase, HttpEngineState state,
                                                          std::shared_ptr<TelemetryContext> context,
                                                          std::uint64_t max_body_bytes, StreamSink on_stream,
                                                          bool same_origin_redirects_only,
                                                          std::optional<std::string> execution_id,
                                                          bool add_default_headers) {
  // Start marks and the settings copy.
  const std::string started_at = now_rfc3339_utc();
  const auto start = std::chrono::steady_clock::now();
  // A caller may pass no context; a fresh one lets the later events dereference it without a
  // check.
  if (!context) context = std::make_shared<TelemetryContext>();
  HopNetwork network = hop_network_from_settings(request.network);
  network.max_body_bytes = max_body_bytes;
  // A request that omits the defaults keeps the Content-Type of the body it now holds.
  network.add_default_headers = add_default_headers && !request.omit_default_headers;
  // Follows the caller's switch alone: with `add_default_headers` true and `omit_default_headers`
  // set, the defaults are off but the body's Content-Type is still added.
  network.add_body_content_type = add_default_headers;

  // Everything that can be refused is checked before anything is sent.
  url::Url current_url = CORV_TRY_CO(parse_request_url(request.url));
  const std::string method(kHttpMethodNames[static_cast<std::size_t>(request.method)]);
  std::vector<HeaderPair> headers = CORV_TRY_CO(header_pairs_from_rows(request.headers));
  // A body of text is built here, without a copy of the request for a task of its own.
  Result<RequestBody> built = make_error(CoreErrorKind::Internal, "no body");
  // The error held by `built` is a placeholder, since a `Result` needs some content; both branches
  // replace it.
  if (builds_request_body_at_once(request)) {
    // A body built at once is never multipart: it needs no boundary.
    built = build_request_body_now(request, {});
  } else {
    built = co_await build_request_body(runtime, request);
  }
  if (!built) co_return std::unexpected(std::move(built).error());
  RequestBody body = std::move(*built);

  std::vector<std::string> warnings;
  std::vector<RedirectHop> redirects;
  std::vector<CookieEntry> cookies_set;
  std::optional<AuthReport> auth_report;
  std::uint64_t redirect_us = 0;
  std::uint64_t auth_us = 0;

  // AWS Signature V4: signed once, before the first hop; redirect hops keep the signature.
  if (request.auth.type == AuthType::AwsSigV4) {
    // Signing edits `headers` in place, so it has to come before they are moved into `current`.
    auto note = sign_request_headers(request.auth.aws, method, current_url, body, headers);
    if (!note) co_return std::unexpected(std::move(note).error());
    emit_telemetry_event(*context, "Auth", *note, 0);
    report_of(auth_report).notes.push_back(std::move(*note));
  }
  const bool digest_selected = request.auth.type == AuthType::Digest;
  bool digest_answered = false;
  // Copied before `current_url` is moved away; it stays fixed while `current.url` follows
  // redirects, and the Digest step compares the two.
  const url::Url first_url = current_url;

  // The hop loop: each hop reads the jar anew, stores what its response set, and the
  // redirect step decides whether another hop follows.
  RedirectableRequest current{method, std::move(current_url), std::move(headers), body.bytes, body.content_type};
  RedirectPolicy redirect_policy{request.network.follow_redirects, request.network.max_redirects, std::nullopt,
                                 same_origin_redirects_only};
  if (request.auth.type == AuthType::ApiKey && request.auth.api_key.location == ApiKeyLocation::Header &&
      !request.auth.api_key.key.empty()) {
    // Tells the redirect step which header carries the API key, a name the user chose and which it
    // could not otherwise recognise.
    redirect_policy.api_key_header = request.auth.api_key.key;
  }
  // Declared outside the loop because everything after it reads the response of the last hop.
  HopResponse hop;
  // Two ways on and one out: a Digest retry continues, at most once, a redirect goes round again,
  // and anything else breaks. For 401, 302, 200 three hops run; the first counts in `auth_us`, the
  // second in `redirect_us`, and only the 302 counts as a redirect.
  for (;;) {
    const auto hop_start = std::chrono::steady_clock::now();
    // The hop gets copies of the URL, headers and passphrase, since `current` must survive for a
    // possible further hop. The Digest flag is true only while a 401 could still be answered.
    HopRequest hop_request{current.method, current.url, current.headers, current.body, current.content_type,
                           digest_selected && !digest_answered, network, context};
    hop_request.on_stream = on_stream;
    if (network.use_cookie_jar) hop_request.jar_cookie = jar_cookie_header(*state.cookies, current.url);
    hop_request.client_cert_passphrase = client_cert_passphrase;
    auto sent = co_await transport_send_hop(runtime, std::move(hop_request));
    if (!sent) co_return std::unexpected(std::move(sent).error());
    hop = std::move(*sent);
    // Gathered on each hop, because the next assignment to `hop` discards them.
    warnings.insert(warnings.end(), hop.warnings.begin(), hop.warnings.end());

    // Cookies: after every hop, redirects included; the file write runs off the runtime.
    if (auto texts = header_values(hop.headers, "set-cookie"); !texts.empty()) {
      // The job runs on another thread, so it owns copies of the URL and texts and shares the
      // store. It runs even with the jar off: `use_jar` is passed on, and the returned entries are
      // still listed in the result.
      auto store_job = [store = state.cookies, url = current.url, texts = std::move(texts),
                        use_jar = network.use_cookie_jar]() -> Result<std::vector<CookieEntry>> {
        return store_set_cookies(*store, url, texts, use_jar);
      };  // named before the co_await: see spawn_blocking
      auto stored = co_await spawn_blocking(blocking_pool(runtime), std::move(store_job));
      if (!stored) co_return std::unexpected(std::move(stored).error());
      cookies_set.insert(cookies_set.end(), stored->begin(), stored->end());
    }

    // Comes before the redirect step, as a retry repeats the same URL. A 401 that stands falls
    // through and is treated like any other response.
    if (digest_selected && hop.status == 401) {
      auto outcome = digest_step(hop, request.auth.digest, first_url, digest_answered, hop_start, current, auth_report,
                                 warnings, auth_us, *context);
      if (!outcome) co_return std::unexpected(std::move(outcome).error());
      if (*outcome == DigestOutcome::Retry) continue;
    }

    // Two layers: the outer one is an error that ends the send, the inner one is empty when no hop
    // follows. `redirects.size()` is the number already followed, to hold against the limit, and
    // `current` is rewritten in place for the next hop.
    auto redirect = apply_redirect_step(hop.status, hop.headers, redirect_policy, redirects.size(), current, warnings);
    if (!redirect) co_return std::unexpected(std::move(redirect).error());
    if (!*redirect) break;
    emit_telemetry_event(*context, "Redirect", fmt::format("{} -> {}", (*redirect)->status_code, (*redirect)->location),
                         0);
    // Moved only after the event above has read its fields.
    redirects.push_back(std::move(**redirect));
    // Counts the whole hop that led to the redirect, cookie storage included, not just the wait
    // for its response.
    redirect_us += micros_between(hop_start, std::chrono::steady_clock::now());
  }
  const url::Url& final_url = current.url;

  // Response content type and coding: visible ASCII text only.
  std::string content_type;
  if (const std::string* value = find_header(hop.headers, "content-type")) {
    content_type = visible_ascii_text(*value).value_or("");
  }
  std::optional<std::string> content_encoding;
  if (const std::string* value = find_header(hop.headers, "content-encoding")) {
    // A value that is not visible ASCII leaves the coding empty, so decoding is skipped and the
    // raw body is shown.
    content_encoding = visible_ascii_text(*value);
  }

  // Decoding; a failure keeps the raw body and says why.
  auto raw = std::make_shared<const std::string>(std::move(hop.body));
  // A moved-from string has an unspecified value; clearing it makes the body definitely empty, as
  // `hop` is still passed to `summarize_wire` later.
  hop.body.clear();
  // Shares the pointer rather than copying. While `decoded == raw` holds, nothing was decoded, and
  // the SHA-256 step below tests exactly that.
  SharedBytes decoded = raw;
  bool decoded_cut = false;
  // An empty body is left alone even when a coding is named, as in an answer to HEAD; trying to
  // decode it could only add a pointless warning.
  if (network.decompress && content_encoding && !raw->empty()) {
    auto outcome =
        co_await read_decoded_body(blocking_pool(runtime), raw, *content_encoding, max_body_bytes, &decoded_cut);
    if (outcome) {
      decoded = std::move(*outcome);
      // Integer division rounds down, so a limit of 1,572,864 bytes is reported as 1 MiB.
      if (decoded_cut) warnings.push_back(fmt::format("Decoded body cut at {} MiB", max_body_bytes / (1024 * 1024)));
    } else {
      // The raw body is shown instead, so a cut noted during the failed decoding must not mark it
      // as truncated.
      decoded_cut = false;
      warnings.push_back(fmt::format("Showing raw body: {}", outcome.error()));
    }
  }

  // The preview, off the runtime's threads unless the body is small enough that the
  // hand-off to the pool would cost more than the work.
  constexpr std::size_t kInlinePreviewBytes = 16 * 1024;
  auto preview_job = [decoded, content_type]() -> Result<BodyPreview> {
    return body_preview_text(*decoded, content_type);
  };  // named before the co_await: see spawn_blocking
  Result<BodyPreview> preview = make_error(CoreErrorKind::Internal, "no preview");
  // The limit is inclusive: 16,384 bytes are previewed here, 16,385 go to the pool.
  if (decoded->size() <= kInlinePreviewBytes) {
    preview = preview_job();
  } else {
    preview = co_await spawn_blocking(blocking_pool(runtime), std::move(preview_job));
  }
  if (!preview) {
    co_return make_error(CoreErrorKind::Internal, fmt::format("Preview task failed: {}", preview.error().message));
  }

  // The result.
  HttpExecutionResult result;
  result.request_id = request.id;
  result.execution_id = execution_id ? std::move(*execution_id) : thread_uuid_v4();
  result.started_at = started_at;
  // The method of the last hop, which can differ from the one asked for if the redirect step
  // changed it.
  result.method = current.method;
  result.final_url = final_url.href();
  result.status_code = hop.status;
  result.status_text = std::string(canonical_reason(hop.status));
  result.http_version = http_version_text(hop.version);
  result.request_headers = header_map_to_pairs(hop.request_headers);
  // Measured on the body as built, not on `current.body`, which the redirect step is free to
  // change.
  result.request_body_bytes = body.bytes ? body.bytes->size() : 0;
  result.headers = header_map_to_pairs(hop.headers);
  result.content_type = content_type;
  result.content_encoding = content_encoding;
  // The size after decoding; the next field has the size as received. A 2,000-byte gzip body that
  // expands to 9,000 gives 9,000 here and 2,000 there.
  result.body_size_bytes = decoded->size();
  result.encoded_body_size_bytes = raw->size();
  result.body_preview = std::move(preview->text);
  result.body_preview_truncated = preview->truncated;
  result.body_is_binary = preview->is_binary;
  result.body_is_json = preview->is_json;
  result.body_truncated = hop.body_truncated || decoded_cut;
  result.warnings = std::move(warnings);
  // These timings belong to the last hop; time spent on earlier ones is added in the two fields
  // below, so the assignment must come first or it would wipe them.
  result.timing = hop.timing;
  result.timing.redirect_us = redirect_us;
  result.timing.auth_us = auth_us;
  result.tls = hop.tls;
  result.dns = hop.dns;
  // Must run before the captured bytes are moved into the cached record, and after
  // `result.headers` is filled.
  result.wire = summarize_wire(hop, result.headers);
  result.redirects = std::move(redirects);
  result.cookies_set = std::move(cookies_set);
  result.auth = std::move(auth_report);
  result.body = decoded;
  // The digest taken as the bytes arrived holds only while the body is still those bytes.
  if (decoded == raw && !result.body_truncated) result.body_sha256 = std::move(hop.body_sha256);
  // Without a body this is a shared empty string, so readers of the result need no null check.
  result.request_body = body.bytes ? body.bytes : std::make_shared<const std::string>();
  // Stamped after the preview and the result are built, so the total covers decoding and preview
  // work as well as the network.
  result.timing.total_us = micros_between(start, std::chrono::steady_clock::now());

  // The record behind `fetch_response_body` and `fetch_wire_capture`.
  CachedExecution cached;
  // Fields are copied because `result` is still to be returned; only the wire capture, which
  // nothing reads any more, is moved. The body is shared, not duplicated.
  cached.content_type = result.content_type;
  cached.sent = std::move(hop.capture.sent);
  cached.received = std::move(hop.capture.received);
  cached.method = result.method;
  cached.url = result.final_url;
  cached.status_text = result.status_text;
  cached.http_version = result.http_version;
  cached.headers = result.headers;
  cached.started_at = result.started_at;
  cached.timing = result.timing;
  cached.status_code = result.status_code;
  cached.body = decoded;
  // Stored before the Complete event, so whoever reacts to that event by asking for the body finds
  // the record already there.
  store_recent_execution(*state.recent, result.execution_id, std::move(cached));

  // The last telemetry event.
  emit_telemetry_event(*context, "Complete",
                       fmt::format("{} {} in {:.2f} ms", result.status_code, result.status_text,
                                   static_cast<double>(result.timing.total_us) / 1000.0),
                       result.body_size_bytes);
  co_return result;
}

namespace {

//! The driver's task yields a HopResponse; the result travels beside it in `slot`, written
//! on the task's strand before the driver hands back its outcome.
asio::awaitable<Result<HopResponse>> send_into_slot(Runtime& runtime, std::shared_ptr<const RequestTabState> request,
                                                    std::string passphrase,
                                                    HttpEngineState state, std::shared_ptr<TelemetryContext> context,
                                                    std::uint64_t max_body_bytes, StreamSink on_stream,
                                                    bool same_origin_redirects_only,
                                                    std::optional<std::string> execution_id, bool add_default_headers,
                                                    std::shared_ptr<std::optional<HttpExecutionResult>> slot) {
  auto result = co_await send_request(runtime, *request, std::move(passphrase), std::move(state),
                                      std::move(context), max_body_bytes, std::move(on_stream),
                                      same_origin_redirects_only, std::move(execution_id), add_default_headers);
  // On failure the slot stays empty and the error travels as the task's own outcome.
  if (!result) co_return std::unexpected(std::move(result).error());
  *slot = std::move(*result);
  // An empty placeholder that only signals success; the real result is in the slot.
  co_return HopResponse{};
}

}  // namespace

asio::awaitable<Result<HttpExecutionResult>> engine_execute(Runtime& runtime, HttpEngineState& state,
                                                            ExecScope scope,
                                                            std::shared_ptr<const RequestTabState> request,
                                                            std::string client_cert_passphrase, EventSink on_event,
                                                            std::uint64_t max_body_bytes, StreamSink on_stream,
                                                            AfterSend after) {
  // Both the key and the timeout are read before `request` is moved into the closure below, after
  // which the pointer here is null.
  std::string key = scope.cancel_key.value_or(request->id);
  const std::uint32_t timeout_ms = request->network.timeout_ms;
  // Shared by the task, the optional hook and this coroutine, so it lives as long as any of them
  // needs it.
  auto slot = std::make_shared<std::optional<HttpExecutionResult>>();
  // The task calls it once: what it holds goes on to the send, without a copy; only the
  // task holds the request from here on.
  SendFunction send = [&runtime, request = std::move(request), passphrase = std::move(client_cert_passphrase),
                       state, max_body_bytes, on_stream = std::move(on_stream),
                       same_origin = scope.same_origin_redirects_only, defaults = scope.add_default_headers,
                       execution_id = std::move(scope.execution_id),
                       slot](std::shared_ptr<TelemetryContext> context) mutable {
    return send_into_slot(runtime, std::move(request), std::move(passphrase), std::move(state), std::move(context),
                          max_body_bytes, std::move(on_stream), same_origin, std::move(execution_id), defaults, slot);
  };
  TaskHandOff hand_off;
  // Without a hook `hand_off` stays empty. With one, the hook receives the shared slot itself
  // rather than a copy of the result, along with the callback that resumes the driver.
  if (after) {
    hand_off = [slot, after = std::move(after)](std::move_only_function<void()> resume) mutable {
      after(slot, std::move(resume));
    };
  }
  auto outcome = co_await engine_execute_task(runtime, state, std::move(key), timeout_ms, std::move(on_event),
                                              std::move(send), std::move(hand_off));
  if (!outcome) co_return std::unexpected(std::move(outcome).error());
  // A task that reports success without filling the slot becomes an internal error, so the move
  // below does not dereference an empty optional.
  if (!*slot) co_return make_error(CoreErrorKind::Internal, "HTTP engine task failed: the send ended without a result");
  co_return std::move(**slot);
}

}  // namespace corvanite
