/*
 * Loads one stored hit and assembles the record that the inspector shows. The work alternates
 * between the blocking pool, for the database read and the body analysis, and the awaiting task,
 * for the multipart split and the final assembly. The body is shared by pointer between these
 * steps, while the stored record is taken apart by moves at the end, once everything derived from
 * it has been built. A failed load or analysis ends the call with its error.
 */
#include "core/webhook/hit_detail.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/core.h>

#include "core/reader/record_table.h"
#include "core/runtime/blocking.h"
#include "core/capture/body_analysis.h"
#include "core/capture/multipart.h"
#include "core/capture/query_rows.h"

namespace corvanite {

const reader::RecordSpec<WebhookHitDetail>& describe_record(reader::tag<WebhookHitDetail>) {
  using reader::field;
  using reader::Presence;
  static constexpr std::array kFields{
      CORV_FIELD(WebhookHitDetail, summary, Presence::Required),
      CORV_FIELD(WebhookHitDetail, url, Presence::Required, "Full URL as the sender used it."),
      CORV_FIELD(WebhookHitDetail, http_version, Presence::Required),
      CORV_FIELD(WebhookHitDetail, headers, Presence::Required),
      CORV_FIELD(WebhookHitDetail, query_params, Presence::Required),
      CORV_FIELD(WebhookHitDetail, timing, Presence::Required),
      field<&WebhookHitDetail::body_stored_bytes>(
          "body_stored_bytes", Presence::Required,
          "Bytes stored (less than `summary.body_size` when the body was too big to keep)."),
      CORV_FIELD(WebhookHitDetail, body_text, Presence::Required,
                 "Pretty-printed JSON, the text, or a hex dump for binary bodies."),
      CORV_FIELD(WebhookHitDetail, body_text_truncated, Presence::Required),
      CORV_FIELD(WebhookHitDetail, body_is_binary, Presence::Required),
      CORV_FIELD(WebhookHitDetail, json_error, Presence::Required,
                 "Set when the body claims to be JSON but does not parse."),
      field<&WebhookHitDetail::json_top_level>(
          "json_top_level", Presence::Required,
          "Number of top-level keys (object) or items (array) of a JSON body."),
      CORV_FIELD(WebhookHitDetail, form_fields, Presence::Required),
      CORV_FIELD(WebhookHitDetail, parts, Presence::Required),
      CORV_FIELD(WebhookHitDetail, parts_error, Presence::Required),
      CORV_FIELD(WebhookHitDetail, raw_head, Presence::Required,
                 "Request line + headers as text (`POST /wh/default HTTP/1.1` ...)."),
      CORV_FIELD(WebhookHitDetail, response_headers, Presence::Required),
      CORV_FIELD(WebhookHitDetail, response_body, Presence::Required,
                 "The rendered response body that was sent back (up to 64 KB)."),
  };
  static constexpr reader::RecordSpec<WebhookHitDetail> kSpec{
      "WebhookHitDetail", kFields,
      "A hit opened in the inspector: the engine analyses the body; `body_text` is at most 256 KB."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(WebhookHitDetail)

Result<CapturedHit> load_stored_hit(const Storage& storage, std::string_view hit_id) {
  // Declared before the statement and so destroyed after it: stepping, reading the columns and
  // finalizing all happen under the lock.
  auto guard = CORV_TRY(lock_db(storage));
  try {
    SQLite::Statement query(guard.db(), "SELECT summary_json, body FROM webhook_hits WHERE id = ?1");
    query.bind(1, std::string(hit_id));
    if (!query.executeStep()) {
      return std::unexpected(CoreError{CoreErrorKind::NotFound, fmt::format("Webhook hit '{}' no longer exists", hit_id)});
    }
    const SQLite::Column summary = query.getColumn(0);
    // The view borrows SQLite's memory, which is good only until the statement is stepped, reset
    // or finalized, so the record is parsed while the row is current.
    auto hit = parse_stored_hit(std::string_view(static_cast<const char*>(summary.getBlob()),
                                                 static_cast<std::size_t>(summary.getBytes())));
    if (!hit) {
      return std::unexpected(CoreError{CoreErrorKind::StorageError,
                                       fmt::format("Corrupt webhook hit '{}': {}", hit_id, hit.error().message)});
    }
    const SQLite::Column body = query.getColumn(1);
    const auto* bytes = static_cast<const char*>(body.getBlob());
    CapturedHit loaded;
    loaded.hit = std::move(*hit);
    // SQLite gives a null pointer for a NULL or zero-length blob; that becomes an empty string, so
    // webhook_hit_detail can dereference the body unchecked. The bytes are copied once because the
    // column's memory goes with the statement.
    loaded.body = std::make_shared<const std::string>(bytes ? std::string(bytes, static_cast<std::size_t>(body.getBytes()))
                                                            : std::string());
    return loaded;
  } catch (const std::exception& e) {
    // SQLiteCpp reports failures by throwing; they become an error Result here, like the other
    // failures.
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

std::string raw_request_head(const StoredHit& hit) {
  std::string_view target = "/";
  const std::string_view url = hit.url;
  // Skipping the three characters of "://" keeps its own slashes from matching. With a four-letter
  // scheme and a one-letter host, scheme_end is 4, the search starts at 7 and finds the slash at
  // 8; the target runs from there, query included.
  if (const auto scheme_end = url.find("://"); scheme_end != std::string_view::npos) {
    if (const auto slash = url.find('/', scheme_end + 3); slash != std::string_view::npos) target = url.substr(slash);
  }
  std::string head = fmt::format("{} {} {}\n", hit.summary.method, target, hit.http_version);
  for (const auto& row : hit.headers) {
    head += row.key;
    head += ": ";
    head += row.value;
    head += '\n';
  }
  return head;
}

boost::asio::awaitable<Result<WebhookHitDetail>> webhook_hit_detail(const Storage& storage,
                                                                     boost::asio::thread_pool& pool,
                                                                     std::string hit_id) {
  // The job owns a cloned storage and the id, so it refers to nothing of the caller's while it
  // runs on the pool. The pool itself is used again for the analysis and must outlive both awaits.
  auto load = [storage = clone_storage(storage), hit_id = std::move(hit_id)]() -> Result<CapturedHit> {
    return load_stored_hit(storage, hit_id);
  };
  Result<CapturedHit> loaded = co_await spawn_blocking(pool, std::move(load));
  if (!loaded) co_return std::unexpected(std::move(loaded).error());
  StoredHit& hit = loaded->hit;
  const std::shared_ptr<const std::string> body = loaded->body;

  WebhookHitDetail detail;
  // Needs the content type, so it comes before the summary is moved out. A failed split is only
  // noted in the detail, and the analysis still runs.
  if (hit.summary.body_kind == WebhookBodyKind::Multipart) {
    MultipartParts parts = parse_multipart_parts(hit.summary.content_type, *body);
    if (parts) {
      detail.parts.reserve(parts->size());
      for (auto& part : *parts) detail.parts.push_back(std::move(part.part));
    } else {
      detail.parts_error = std::move(parts).error();
    }
  }

  // Captures the kind by value and a share of the body, so no bytes are copied for the pool.
  auto analyse = [kind = hit.summary.body_kind, body]() -> Result<BodyAnalysis> {
    return analyse_body_for_display(kind, *body);
  };
  Result<BodyAnalysis> analysis = co_await spawn_blocking(pool, std::move(analyse));
  if (!analysis) co_return std::unexpected(std::move(analysis).error());

  // The query rows and the request head read the summary, URL, version and headers, so both must
  // be built before the moves below; afterwards those strings would be left unspecified, typically
  // empty.
  detail.query_params = query_to_key_value_rows(hit.summary.query);
  detail.raw_head = raw_request_head(hit);
  // Counts the bytes loaded, not the size in the summary. The clamp makes 4,294,967,296 bytes show
  // as 4,294,967,295 where a plain cast would wrap to 0.
  detail.body_stored_bytes =
      static_cast<std::uint32_t>(std::min<std::size_t>(body->size(), std::numeric_limits<std::uint32_t>::max()));
  detail.body_text = std::move(analysis->body_text);
  detail.body_text_truncated = analysis->body_text_truncated;
  detail.body_is_binary = analysis->body_is_binary;
  detail.json_error = std::move(analysis->json_error);
  detail.json_top_level = analysis->json_top_level;
  detail.form_fields = std::move(analysis->form_fields);
  detail.summary = std::move(hit.summary);
  detail.url = std::move(hit.url);
  detail.http_version = std::move(hit.http_version);
  detail.headers = std::move(hit.headers);
  detail.timing = hit.timing;
  detail.response_headers = std::move(hit.response_headers);
  detail.response_body = std::move(hit.response_body);
  co_return detail;
}

}  // namespace corvanite
