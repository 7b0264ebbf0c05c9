#include "core/pipeline/kept_send_records.h"

#include <memory>

#include <fmt/format.h>

#include "core/chaining/chain_responses.h"
#include "core/models/request_tab.h"
#include "core/models/rows.h"
#include "core/reader/record_table.h"
#include "core/storage/database.h"
#include "core/util/base64.h"

namespace corvanite::pipeline {

namespace {

CoreError not_an_entry(std::string_view why) {
  return CoreError{CoreErrorKind::SerializationError, fmt::format("A kept send record is not one: {}", why)};
}

Result<std::string> text_member(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::unexpected(not_an_entry(fmt::format("no text `{}`", name)));
  return it->get<std::string>();
}

Result<std::string> bytes_member(const nlohmann::json& object, const char* name) {
  const std::string text = CORV_TRY(text_member(object, name));
  auto bytes = base64_decode(text);
  if (!bytes) return std::unexpected(not_an_entry(fmt::format("`{}` is not base64", name)));
  return std::move(*bytes);
}

Result<std::uint32_t> number_member(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_number_unsigned()) {
    return std::unexpected(not_an_entry(fmt::format("no number `{}`", name)));
  }
  return it->get<std::uint32_t>();
}

Result<std::vector<KeyValueRow>> rows_member(const nlohmann::json& object, const char* name) {
  const std::string text = CORV_TRY(text_member(object, name));
  auto rows = parse_key_value_rows(text);
  if (!rows) return std::unexpected(not_an_entry(fmt::format("`{}`: {}", name, rows.error().message)));
  return std::move(*rows);
}

nlohmann::json history_form(const HistoryInsert& insert) {
  return {{"method", std::string(kHttpMethodNames[static_cast<std::size_t>(insert.method)])},
          {"url", insert.url},
          {"status_code", insert.status_code},
          {"duration_ms", insert.duration_ms},
          {"request_headers", reader::to_json_text(insert.request_headers)},
          {"request_body", base64_encode(insert.request_body)},
          {"response_headers", reader::to_json_text(insert.response_headers)},
          {"response_body", base64_encode(insert.response_body)},
          {"created_at", insert.created_at},
          {"id", insert.id}};
}

nlohmann::json latest_form(const SendRecords& latest) {
  nlohmann::json cookies = nlohmann::json::array();
  for (const auto& cookie : latest.response.cookies) cookies.push_back(nlohmann::json::array({cookie.name, cookie.value}));
  return {{"collection_id", latest.collection_id},
          {"request_id", latest.request_id},
          {"status_code", latest.status_code},
          {"headers", reader::to_json_text(latest.response.headers)},
          {"cookies", std::move(cookies)},
          {"body", base64_encode(latest.response.body ? std::string_view(*latest.response.body) : std::string_view())},
          {"recorded_at", latest.recorded_at}};
}

Result<HistoryInsert> read_history(const nlohmann::json& form, std::shared_ptr<std::string>& body) {
  HistoryInsert insert;
  insert.method = parse_http_method(CORV_TRY(text_member(form, "method")));
  insert.url = CORV_TRY(text_member(form, "url"));
  insert.status_code = static_cast<std::uint16_t>(CORV_TRY(number_member(form, "status_code")));
  insert.duration_ms = CORV_TRY(number_member(form, "duration_ms"));
  insert.request_headers = CORV_TRY(rows_member(form, "request_headers"));
  insert.request_body = CORV_TRY(bytes_member(form, "request_body"));
  insert.response_headers = CORV_TRY(rows_member(form, "response_headers"));
  body = std::make_shared<std::string>(CORV_TRY(bytes_member(form, "response_body")));
  insert.response_body = *body;
  insert.response_body_owner = body;
  insert.created_at = CORV_TRY(text_member(form, "created_at"));
  // A file kept by an older build names no id: the row gets a new one.
  if (form.contains("id")) insert.id = CORV_TRY(text_member(form, "id"));
  return insert;
}

//! The latest response's members of `latest`, read from its form.
Status read_latest(const nlohmann::json& form, SendRecords& latest) {
  latest.latest = true;
  // A file kept by an older build names no collection: the row is one kept before (''),
  // as its collection-less rows are.
  if (form.contains("collection_id")) latest.collection_id = CORV_TRY(text_member(form, "collection_id"));
  latest.request_id = CORV_TRY(text_member(form, "request_id"));
  latest.status_code = static_cast<std::uint16_t>(CORV_TRY(number_member(form, "status_code")));
  latest.response.headers = CORV_TRY(rows_member(form, "headers"));
  const auto cookies = form.find("cookies");
  if (cookies == form.end() || !cookies->is_array()) return std::unexpected(not_an_entry("no `cookies`"));
  for (const auto& pair : *cookies) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      return std::unexpected(not_an_entry("a cookie is not a name and a value"));
    }
    CookieEntry cookie;
    cookie.name = pair[0].get<std::string>();
    cookie.value = pair[1].get<std::string>();
    latest.response.cookies.push_back(std::move(cookie));
  }
  latest.response.body = std::make_shared<const std::string>(CORV_TRY(bytes_member(form, "body")));
  latest.recorded_at = CORV_TRY(text_member(form, "recorded_at"));
  return {};
}

}  // namespace

KeptWrite kept_send_records_entry(const SendRecords& records) {
  nlohmann::json entry = nlohmann::json::object();
  if (records.history && records.row) entry["history"] = history_form(*records.row);
  if (records.latest) entry["latest"] = latest_form(records);
  return KeptWrite{std::string(kKeptSendRecordsKind), std::move(entry)};
}

Status write_kept_send_records(const Storage& storage, const nlohmann::json& entry) {
  if (!entry.is_object()) return std::unexpected(not_an_entry("not an object"));
  SendRecords records;
  std::shared_ptr<std::string> body;
  if (const auto it = entry.find("latest"); it != entry.end()) CORV_TRY(read_latest(*it, records));
  if (const auto it = entry.find("history"); it != entry.end()) {
    records.row = CORV_TRY(read_history(*it, body));
    records.history = true;
  }
  auto group = CORV_TRY(CommitGroup::open(storage.db));
  const Status written = [&]() -> Status {
    if (records.latest) {
      CORV_TRY(record_chain_response(storage, records.collection_id, records.request_id, records.status_code,
                                     records.response, records.recorded_at));
    }
    if (records.history) CORV_TRY(insert_history_entry(storage, *records.row));
    return {};
  }();
  if (!group) return written;
  // Both or neither: the entry stays in the file whole.
  if (!written) {
    group->roll_back(written.error());
    return written;
  }
  return group->commit();
}

}  // namespace corvanite::pipeline
