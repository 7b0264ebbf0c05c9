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

//! The body as an entry names it: its body file, or (none: an empty body) its bytes.
void put_body(nlohmann::json& form, const char* file_name, const char* bytes_name, const SendRecords& records,
              std::string_view body) {
  if (records.body_file) {
    form[file_name] = kept_body_form(*records.body_file);
  } else {
    form[bytes_name] = base64_encode(body);
  }
}

nlohmann::json history_form(const SendRecords& records) {
  const HistoryInsert& insert = *records.row;
  nlohmann::json form = {{"method", std::string(kHttpMethodNames[static_cast<std::size_t>(insert.method)])},
                         {"url", insert.url},
                         {"status_code", insert.status_code},
                         {"duration_ms", insert.duration_ms},
                         {"request_headers", reader::to_json_text(insert.request_headers)},
                         {"request_body", base64_encode(insert.request_body)},
                         {"response_headers", reader::to_json_text(insert.response_headers)},
                         {"created_at", insert.created_at},
                         {"id", insert.id}};
  put_body(form, "response_body_file", "response_body", records, insert.response_body);
  return form;
}

nlohmann::json cookies_form(const std::vector<CookieEntry>& cookies) {
  nlohmann::json form = nlohmann::json::array();
  for (const auto& cookie : cookies) form.push_back(nlohmann::json::array({cookie.name, cookie.value}));
  return form;
}

nlohmann::json latest_form(const SendRecords& latest) {
  nlohmann::json form = {{"collection_id", latest.collection_id},
                         {"request_id", latest.request_id},
                         {"status_code", latest.status_code},
                         {"headers", reader::to_json_text(latest.response.headers)},
                         {"cookies", cookies_form(latest.response.cookies)},
                         {"recorded_at", latest.recorded_at}};
  put_body(form, "body_file", "body", latest,
           latest.response.body ? std::string_view(*latest.response.body) : std::string_view());
  return form;
}

//! The bodies an entry names, each read once: the history row and the latest response name
//! the same file.
class EntryBodies {
 public:
  explicit EntryBodies(const Storage& storage) : storage_(storage) {}

  //! The body of `form`: from the file its member `file_name` names, or its member
  //! `bytes_name` in base64.
  Result<std::shared_ptr<const std::string>> read(const nlohmann::json& form, const char* file_name,
                                                  const char* bytes_name) {
    if (const auto named = form.find(file_name); named != form.end()) {
      const std::string* sha = named->is_object() && named->contains("sha256") && (*named)["sha256"].is_string()
                                   ? &(*named)["sha256"].get_ref<const std::string&>()
                                   : nullptr;
      if (sha != nullptr && *sha == read_sha_ && read_) return read_;
      auto body = read_kept_body_file(storage_, *named);
      if (!body) return std::unexpected(not_an_entry(body.error().message));
      read_ = std::move(*body);
      read_sha_ = sha != nullptr ? *sha : std::string();
      return read_;
    }
    return std::make_shared<const std::string>(CORV_TRY(bytes_member(form, bytes_name)));
  }

  //! The digest of the body file read last, when one was read.
  std::optional<std::string> sha256() const {
    return read_ ? std::optional<std::string>(read_sha_) : std::nullopt;
  }

 private:
  const Storage& storage_;
  std::shared_ptr<const std::string> read_;
  std::string read_sha_;
};

Result<HistoryInsert> read_history(const nlohmann::json& form, EntryBodies& bodies,
                                   std::shared_ptr<const std::string>& body) {
  HistoryInsert insert;
  insert.method = parse_http_method(CORV_TRY(text_member(form, "method")));
  insert.url = CORV_TRY(text_member(form, "url"));
  insert.status_code = static_cast<std::uint16_t>(CORV_TRY(number_member(form, "status_code")));
  insert.duration_ms = CORV_TRY(number_member(form, "duration_ms"));
  insert.request_headers = CORV_TRY(rows_member(form, "request_headers"));
  insert.request_body = CORV_TRY(bytes_member(form, "request_body"));
  insert.response_headers = CORV_TRY(rows_member(form, "response_headers"));
  const bool in_file = form.contains("response_body_file");
  body = CORV_TRY(bodies.read(form, "response_body_file", "response_body"));
  insert.response_body = *body;
  insert.response_body_owner = body;
  // The file was checked against its digest as it was read.
  if (in_file) insert.response_body_sha256 = bodies.sha256();
  insert.created_at = CORV_TRY(text_member(form, "created_at"));
  // A file kept by an older build names no id: the row gets a new one.
  if (form.contains("id")) insert.id = CORV_TRY(text_member(form, "id"));
  return insert;
}

//! The cookies of a latest response's form.
Result<std::vector<CookieEntry>> read_cookies(const nlohmann::json& form) {
  const auto cookies = form.find("cookies");
  if (cookies == form.end() || !cookies->is_array()) return std::unexpected(not_an_entry("no `cookies`"));
  std::vector<CookieEntry> read;
  for (const auto& pair : *cookies) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      return std::unexpected(not_an_entry("a cookie is not a name and a value"));
    }
    CookieEntry cookie;
    cookie.name = pair[0].get<std::string>();
    cookie.value = pair[1].get<std::string>();
    read.push_back(std::move(cookie));
  }
  return read;
}

//! The collection a latest response's form names. A file kept by an older build names
//! none: the row is one kept before (''), as its collection-less rows are.
Result<std::string> collection_of_latest(const nlohmann::json& form) {
  if (!form.contains("collection_id")) return std::string();
  return text_member(form, "collection_id");
}

//! The latest response's members of `latest`, read from its form.
Status read_latest(const nlohmann::json& form, EntryBodies& bodies, SendRecords& latest) {
  latest.latest = true;
  latest.collection_id = CORV_TRY(collection_of_latest(form));
  latest.request_id = CORV_TRY(text_member(form, "request_id"));
  latest.status_code = static_cast<std::uint16_t>(CORV_TRY(number_member(form, "status_code")));
  latest.response.headers = CORV_TRY(rows_member(form, "headers"));
  latest.response.cookies = CORV_TRY(read_cookies(form));
  latest.response.body = CORV_TRY(bodies.read(form, "body_file", "body"));
  latest.recorded_at = CORV_TRY(text_member(form, "recorded_at"));
  return {};
}

//! The latest response of a form as readers see it while its entry waits in the file:
//! its columns as the row will hold them, its body named by its file (read when used).
Result<std::shared_ptr<const WaitingLatestResponse>> waiting_latest_of(const nlohmann::json& form) {
  if (!form.is_object()) return std::unexpected(not_an_entry("no latest response"));
  WaitingLatestResponse waiting;
  waiting.collection_id = CORV_TRY(collection_of_latest(form));
  waiting.request_id = CORV_TRY(text_member(form, "request_id"));
  waiting.status_code = static_cast<std::uint16_t>(CORV_TRY(number_member(form, "status_code")));
  waiting.headers_json = CORV_TRY(text_member(form, "headers"));
  waiting.cookies_json = cookies_form(CORV_TRY(read_cookies(form))).dump(-1, ' ', false,
                                                                          nlohmann::json::error_handler_t::replace);
  waiting.recorded_at = CORV_TRY(text_member(form, "recorded_at"));
  if (const auto file = form.find("body_file"); file != form.end()) {
    if (!file->is_object() || !file->contains("sha256") || !(*file)["sha256"].is_string() || !file->contains("size") ||
        !(*file)["size"].is_number_unsigned()) {
      return std::unexpected(not_an_entry("`body_file` is not one"));
    }
    waiting.body_sha256 = (*file)["sha256"].get<std::string>();
    waiting.body_size = (*file)["size"].get<std::uint64_t>();
  } else {
    waiting.body = std::make_shared<const std::string>(CORV_TRY(bytes_member(form, "body")));
    waiting.body_size = waiting.body->size();
  }
  return std::make_shared<const WaitingLatestResponse>(std::move(waiting));
}

//! What a note of an entry holds.
struct KeptSendNote {
  WaitingLatestResponses::Mark latest;
  std::vector<BodyFileNames::Hold> body_files;
};

}  // namespace

KeptWrite kept_send_records_entry(const SendRecords& records) {
  nlohmann::json entry = nlohmann::json::object();
  if (records.history && records.row) entry["history"] = history_form(records);
  if (records.latest) entry["latest"] = latest_form(records);
  return KeptWrite{std::string(kKeptSendRecordsKind), std::move(entry)};
}

Status write_kept_send_records(const Storage& storage, const nlohmann::json& entry) {
  if (!entry.is_object()) return std::unexpected(not_an_entry("not an object"));
  SendRecords records;
  EntryBodies bodies(storage);
  std::shared_ptr<const std::string> body;
  if (const auto it = entry.find("latest"); it != entry.end()) CORV_TRY(read_latest(*it, bodies, records));
  if (const auto it = entry.find("history"); it != entry.end()) {
    records.row = CORV_TRY(read_history(*it, bodies, body));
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

KeptWriteNote note_kept_send_records(const Storage& storage, const nlohmann::json& entry) {
  KeptWriteNote note;
  if (!entry.is_object() || !storage.history_upkeep) return note;
  auto held = std::make_shared<KeptSendNote>();
  std::vector<std::string> paths;
  for (const auto& [part, member] : {std::pair{"history", "response_body_file"}, std::pair{"latest", "body_file"}}) {
    const auto form = entry.find(part);
    if (form == entry.end() || !form->is_object()) continue;
    const auto named = form->find(member);
    if (named == form->end()) continue;
    if (auto path = kept_body_file_path(storage, *named)) {
      held->body_files.push_back(hold_kept_body_file(storage, *named));
      paths.push_back(std::move(*path));
    }
  }
  if (const auto latest = entry.find("latest"); latest != entry.end()) {
    if (auto waiting = waiting_latest_of(*latest)) {
      held->latest = list_waiting_latest_response(storage.history_upkeep->waiting_latest, std::move(*waiting));
    }
  }
  note.held = std::move(held);
  if (!paths.empty()) note.when_written = sweep_once_written(storage, std::move(paths));
  return note;
}

}  // namespace corvanite::pipeline
