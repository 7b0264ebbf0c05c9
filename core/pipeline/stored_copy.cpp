#include "core/pipeline/stored_copy.h"

#include <algorithm>
#include <limits>

#include "core/util/text.h"

namespace corvanite::pipeline {

StorageMask storage_mask_of(const PreparedRequest& prepared, const std::vector<KeyValueRow>& sent_headers) {
  SendSecrets secrets;
  secrets.values = prepared.secret_values;
  secrets.header_names = prepared.auth_header_names;
  secrets.query_params = prepared.auth_query_params;
  secrets.placed = prepared.placed_secrets;
  secrets.script = prepared.script_secrets;
  // A credential typed as a header row (an Authorization, a Cookie) counts as one the auth
  // step placed: in the rows sent, and in the rows as written (a row left off is still
  // the user's credential). The Cookie rows sent carry the jar's cookies too, which are
  // the server's own words, not this send's secrets: only the typed ones count.
  std::vector<KeyValueRow> sent_without_cookies;
  sent_without_cookies.reserve(sent_headers.size());
  for (const KeyValueRow& row : sent_headers) {
    if (!equal_ignoring_ascii_case(trim_unicode_whitespace(row.key), "cookie")) sent_without_cookies.push_back(row);
  }
  return StorageMask(std::move(secrets), {&prepared.tab.headers, &sent_without_cookies});
}

HistoryRecordCopy history_copy_of(const PreparedRequest& prepared, const HttpExecutionResult& result,
                                  const StorageMask& mask, const StoredResponse& response) {
  HistoryRecordCopy copy;
  HistoryInsert& insert = copy.insert;
  insert.method = prepared.tab.method;
  // After a redirect the URL is the server's, not the one the send wrote, but for the
  // send's own pairs in it.
  insert.url = result.redirects.empty()
                   ? mask.request_url(result.final_url, prepared.tab.url)
                   : mask.server_url(result.final_url, result.redirects.front().url, prepared.tab.url);
  insert.status_code = result.status_code;
  insert.duration_ms = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(result.timing.total_us / 1000, std::numeric_limits<std::uint32_t>::max()));
  insert.request_headers = mask.request_headers(prepared.tab.headers);
  insert.request_body = mask.request_body(prepared.tab, result.request_body ? *result.request_body : std::string());
  insert.response_headers = response.headers;
  insert.response_body_owner = response.body;
  insert.response_body = *response.body;
  insert.response_body_sha256 = response.body_sha256;
  return copy;
}

}  // namespace corvanite::pipeline
