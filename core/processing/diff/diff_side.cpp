/*
 * Loads one side of a comparison from the recent executions or from stored history, and fills the
 * same summary, headers and body for both, so later steps need not care about the source. The
 * source kind picks the loader, which looks up the id before it fills anything. The body ends up
 * behind a shared pointer either way.
 */
#include "core/processing/diff/diff_side.h"

#include <fmt/format.h>

#include "core/http/recent_executions.h"
#include "core/http/status_reason.h"
#include "core/storage/history.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

Result<DiffSide> load_execution(const RecentExecutions& recent, const DiffSource& source) {
  const auto record = CORV_TRY(get_cached_execution(recent, source.id));
  DiffSide side;
  DiffSideSummary& s = side.summary;
  s.label = std::string(trim_unicode_whitespace(source.label));
  if (s.label.empty()) s.label = fmt::format("{} {}", record->method, record->url);
  s.source_kind = "execution";
  s.source_id = source.id;
  s.method = record->method;
  s.url = record->url;
  s.status_code = record->status_code;
  s.status_text = record->status_text;
  s.http_version = record->http_version;
  s.content_type = record->content_type;
  s.body_size_bytes = record->body->size();
  s.total_us = record->timing.total_us;
  s.timing = record->timing;
  s.started_at = record->started_at;
  side.headers = record->headers;
  side.body = record->body;
  return side;
}

Result<DiffSide> load_history(const Storage& storage, const DiffSource& source) {
  HistoryEntryBody loaded = CORV_TRY(load_history_entry_body(storage, source.id));
  const HistoryEntryRecord& entry = loaded.entry;
  DiffSide side;
  DiffSideSummary& s = side.summary;
  const std::string_view method = reader::name_of(entry.method);
  s.label = std::string(trim_unicode_whitespace(source.label));
  // The default label is built only when the given one is blank after trimming.
  if (s.label.empty()) s.label = fmt::format("{} {} · {}", method, entry.url, entry.created_at);
  s.source_kind = "history";
  s.source_id = source.id;
  s.method = std::string(method);
  s.url = entry.url;
  s.status_code = entry.status_code;
  // The reason phrase is derived from the code, not read from the entry, and just for 100 to 999;
  // for a code of 0 nothing is set.
  if (entry.status_code >= 100 && entry.status_code <= 999) s.status_text = std::string(canonical_reason(entry.status_code));
  for (const auto& row : entry.response_headers) {
    // Names are compared without regard to ASCII case, and the first matching row wins.
    if (ascii_lower(row.key) == "content-type") {
      s.content_type = row.value;
      break;
    }
  }
  // The size has to be taken before the body is moved out further down.
  s.body_size_bytes = loaded.body.size();
  // Milliseconds become microseconds, so 250 is stored as 250000; the cast comes first so that the
  // product is computed in 64 bits. No phase timing is set for history, so two such sides produce
  // just the "Total" row.
  s.total_us = static_cast<std::uint64_t>(entry.duration_ms) * 1000;
  s.started_at = entry.created_at;
  side.headers = entry.response_headers;
  side.body = std::make_shared<const std::string>(std::move(loaded.body));
  return side;
}

}  // namespace

Result<DiffSide> load_diff_side(const Storage& storage, const RecentExecutions& recent, const DiffSource& source) {
  switch (source.kind) {
    case DiffSourceKind::Execution: return load_execution(recent, source);
    case DiffSourceKind::History: return load_history(storage, source);
    case DiffSourceKind::Proxy: break;
  }
  return make_error(CoreErrorKind::Internal, "A captured exchange is loaded from the capture proxy's log");
}

}  // namespace corvanite
