/*
 * Sends a captured hit on to another URL, or turns it into a request draft, and sums up the
 * answer. Both coroutines first load the hit on the thread pool, so that the storage work does not
 * hold up the calling executor. A replay then works out its URL, puts the body in a temporary
 * file, lets the caller's ReplaySender do the sending, and removes the file before it looks at the
 * outcome. The refusals made here are InvalidConfig errors built by replay_refusal; errors from
 * loading, writing and sending are passed on as they came.
 */
#include "core/webhook/replay.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include <fmt/core.h>

#include "core/reader/record_table.h"
#include "core/runtime/blocking.h"
#include "core/url/url.h"
#include "core/util/text.h"
#include "core/util/utf8.h"
#include "core/util/uuid.h"
#include "core/capture/attachments.h"
#include "core/capture/request_draft.h"
#include "core/webhook/hit_detail.h"

namespace corvanite {

const reader::RecordSpec<WebhookReplayResult>& describe_record(reader::tag<WebhookReplayResult>) {
  using reader::Presence;
  static constexpr std::array kFields{
      CORV_FIELD(WebhookReplayResult, target_url, Presence::Required),
      CORV_FIELD(WebhookReplayResult, status_code, Presence::Required),
      CORV_FIELD(WebhookReplayResult, status_text, Presence::Required),
      CORV_FIELD(WebhookReplayResult, duration_ms, Presence::Required),
      CORV_FIELD(WebhookReplayResult, body_size, Presence::Required),
      CORV_FIELD(WebhookReplayResult, response_preview, Presence::Required, "First 4 KB of the response body."),
      CORV_FIELD(WebhookReplayResult, response_headers, Presence::Required),
  };
  static constexpr reader::RecordSpec<WebhookReplayResult> kSpec{"WebhookReplayResult", kFields,
                                                                 "Result of forwarding a captured hit to another URL."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WebhookReplayResult)

namespace {

inline constexpr std::size_t kReplayPreviewBytes = 4096;

CoreError replay_refusal(std::string message) { return CoreError{CoreErrorKind::InvalidConfig, std::move(message)}; }

//! The URL text with `path` and `query` in place of its own (the rest as parsed).
std::string url_with_path_and_query(const url::Url& parsed, std::string_view path,
                                    const std::optional<std::string>& query) {
  std::string text = parsed.scheme + "://";
  if (!parsed.username.empty() || !parsed.password.empty()) {
    text += parsed.username;
    // The colon is written just for a password that is present: user "u" alone gives "u@", while
    // an empty user with password "p" gives ":p@".
    if (!parsed.password.empty()) text += ":" + parsed.password;
    text += "@";
  }
  text += parsed.host_text();
  text += path;
  // Query and fragment are optionals, so an empty but present one keeps its bare "?" or "#". The
  // query has to come before the fragment, or it would be read as part of it.
  if (query) text += "?" + *query;
  if (parsed.fragment) text += "#" + *parsed.fragment;
  return text;
}

}  // namespace

Result<std::string> replay_target_url(const WebhookHitSummary& hit, std::string_view target, bool append_path) {
  const std::string_view trimmed = trim_unicode_whitespace(target);
  if (trimmed.empty()) return std::unexpected(replay_refusal("Enter the URL to replay the webhook to"));
  // The scheme must be added before parsing: under the WHATWG rules "localhost:3000" would
  // otherwise parse as a URL whose scheme is "localhost".
  const std::string text = trimmed.find("://") == std::string_view::npos ? "http://" + std::string(trimmed)
                                                                          : std::string(trimmed);
  auto parsed = url::parse_url(text);
  if (!parsed) {
    return std::unexpected(replay_refusal(fmt::format("'{}' is not a valid URL: {}", trimmed, parsed.error())));
  }
  if (parsed->scheme != "http" && parsed->scheme != "https") {
    return std::unexpected(replay_refusal("Replay targets must be http:// or https:// URLs"));
  }
  if (!append_path) return parsed->href();

  std::string path = parsed->pathname();
  // The slashes are stripped just when a path follows, so that "/api/" and "/github" join as
  // "/api/github" and not with a double slash. For a hit on "/" that has a query, the target's
  // path keeps its trailing slash.
  if (!hit.path.empty() && hit.path != "/") {
    while (!path.empty() && path.back() == '/') path.pop_back();
    path += hit.path;
  }
  // Nothing to append, so the target goes out as parsed, without the rebuild below.
  if ((hit.path.empty() || hit.path == "/") && hit.query.empty()) return parsed->href();
  std::optional<std::string> query = parsed->query;
  // An absent or empty target query is replaced by the hit's, which avoids a leading "&" as in
  // "?&b=2". When the hit has no query, the target's own stays as it is.
  if (!hit.query.empty()) query = query && !query->empty() ? *query + "&" + hit.query : hit.query;
  // The joined text now holds a path and a query that came from the webhook's sender, so it is
  // parsed again: that checks it and normalizes it before it is returned.
  auto joined = url::parse_url(url_with_path_and_query(*parsed, path, query));
  if (!joined) {
    return std::unexpected(replay_refusal(fmt::format("'{}' is not a valid URL: {}", trimmed, joined.error())));
  }
  return joined->href();
}

std::string replay_response_preview(std::string_view body) {
  // The loop looks at body[n], the first byte left out, and steps back while it is a UTF-8
  // continuation byte (10xxxxxx). With a three-byte character at offsets 4095 to 4097, n goes from
  // 4096 to 4095, the lead byte, and the whole character is left out. A body of at most 4096 bytes
  // has n equal to its size and skips the loop, which also keeps the index in range.
  std::size_t n = std::min(kReplayPreviewBytes, body.size());
  while (n > 0 && n < body.size() && (static_cast<unsigned char>(body[n]) & 0xC0) == 0x80) --n;
  return std::string(body.substr(0, n));
}

boost::asio::awaitable<Result<WebhookRequestDraft>> webhook_hit_request_draft(boost::asio::thread_pool& pool,
                                                                              Storage storage, std::string hit_id,
                                                                              std::filesystem::path attachments_root) {
  // The closure owns the storage handle and the id because it runs on a pool thread, apart from
  // this coroutine's own variables.
  auto load = [storage = std::move(storage), hit_id = std::move(hit_id)]() -> Result<CapturedHit> {
    return load_stored_hit(storage, hit_id);
  };
  Result<CapturedHit> loaded = co_await spawn_blocking(pool, std::move(load));
  if (!loaded) co_return std::unexpected(std::move(loaded).error());
  auto drafted = co_await captured_to_request_draft(pool, std::move(loaded->hit), std::move(loaded->body),
                                                    std::move(attachments_root));
  if (drafted) drafted->tab.omit_default_headers = true;
  co_return drafted;
}

boost::asio::awaitable<Result<WebhookReplayResult>> replay_webhook_hit(boost::asio::thread_pool& pool,
                                                                        Storage storage,
                                                                        std::filesystem::path replay_dir,
                                                                        std::string hit_id, std::string target_url,
                                                                        bool append_path, ReplaySender send) {
  auto load = [storage = std::move(storage), hit_id]() -> Result<CapturedHit> { return load_stored_hit(storage, hit_id); };
  Result<CapturedHit> loaded = co_await spawn_blocking(pool, std::move(load));
  if (!loaded) co_return std::unexpected(std::move(loaded).error());
  // Both references point into `loaded`, which stays in the coroutine's frame across the awaits
  // below; it must not be moved from while they are in use.
  const StoredHit& hit = loaded->hit;
  const std::string& body = *loaded->body;
  // body_size is the size as received, so fewer stored bytes mean a cut body. Sending the part
  // that was kept would deliver something other than the captured request.
  if (body.size() < hit.summary.body_size) {
    co_return std::unexpected(replay_refusal(
        fmt::format("This hit's body ({} bytes) was too large to keep in full, so it cannot be replayed exactly",
                    hit.summary.body_size)));
  }
  // Settled before the body is written, so a refused target leaves no file behind.
  Result<std::string> url = replay_target_url(hit.summary, target_url, append_path);
  if (!url) co_return std::unexpected(std::move(url).error());

  RequestTabState tab = new_request_tab("webhook-replay-" + uuid_v4_hex(), "Webhook replay");
  tab.method = parse_http_method(hit.summary.method);
  tab.url = std::move(*url);
  tab.headers = draft_header_rows(hit.headers, false);  // every row as received, hop-by-hop ones left out
  tab.network_inherit = true;
  // The captured headers may carry their own authorization; the tab adds none.
  tab.auth.type = AuthType::None;

  const std::filesystem::path body_file = replay_dir / (uuid_v4_hex() + ".bin");
  // An empty body needs no file and leaves the tab's body mode as new_request_tab set it.
  if (!body.empty()) {
    Status written = co_await write_attachment(pool, body_file, body);
    if (!written) co_return std::unexpected(std::move(written).error());
    tab.body_mode = BodyMode::Binary;
    tab.body = utf8_lossy(body_file.string());
  }

  ExecScope scope;
  // Captured text can contain "{{", which has to arrive as those characters and not be replaced by
  // a variable's value.
  scope.resolve_templates = false;
  scope.same_origin_redirects_only = true;
  // The headers as received, no more: the send road adds none of its defaults.
  scope.add_default_headers = false;
  const auto started = std::chrono::steady_clock::now();
  auto sending = send(std::move(scope), std::move(tab));
  Result<HttpExecutionResult> sent = co_await std::move(sending);
  auto remove = [body_file]() -> Status {
    // With an error_code the call does not throw, and a missing file, the case of an empty body,
    // is no error. The outcome of the send is examined after this step, so a failed send is
    // cleaned up too.
    std::error_code ignored;
    std::filesystem::remove(body_file, ignored);
    return {};
  };
  (void)co_await spawn_blocking(pool, std::move(remove));
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  if (!sent) co_return std::unexpected(std::move(sent).error());

  WebhookReplayResult result;
  result.target_url = std::move(sent->final_url);
  result.status_code = sent->status_code;
  result.status_text = std::move(sent->status_text);
  // Clamped because the field has 32 bits: a longer time would stop at 4,294,967,295 ms instead of
  // wrapping round to a small number.
  result.duration_ms = static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(elapsed, 0, std::numeric_limits<std::uint32_t>::max()));
  result.body_size = sent->body_size_bytes;
  result.response_preview = replay_response_preview(sent->body_preview);
  result.response_headers = std::move(sent->headers);
  co_return result;
}

}  // namespace corvanite
