#include "core/webhook/kept_hits.h"

#include <memory>
#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <spdlog/spdlog.h>

#include "core/storage/database.h"
#include "core/storage/kept_body_files.h"
#include "core/util/base64.h"

namespace corvanite {

namespace {

//! The most the wrapping of one hit's entry takes: {"kind":"webhook_hits","entry":{"hits":
//! [{"hit":"…","body_file":{"sha256":"<64 digits>","size":<20 digits>}}]}} and its comma.
constexpr std::uint64_t kEntrySkeletonBytes = 256;
//! The most the stored form's keys, punctuation, numbers and names of kinds take, once the
//! form is a text inside the entry (each quote escaped): about 520 bytes.
constexpr std::uint64_t kHitSkeletonBytes = 1024;
//! The same for one header row, its texts aside: about 70 bytes.
constexpr std::uint64_t kRowSkeletonBytes = 128;

//! The most a text of the stored form takes in the entry: written as a JSON string by the
//! form's writer (quoted, escaped, invalid UTF-8 made U+FFFD), then that form written as a
//! JSON string of the entry, which escapes its quotes and backslashes again.
std::uint64_t nested_text_bound(std::string_view text) {
  std::uint64_t bytes = 4;  // its two quotes, each escaped
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      bytes += 4;  // \\" or \\\\ once escaped twice
    } else if (byte == '\b' || byte == '\f' || byte == '\n' || byte == '\r' || byte == '\t') {
      bytes += 3;  // \\n
    } else if (byte < 0x20) {
      bytes += 7;  // \\u001f
    } else if (byte >= 0x80) {
      bytes += 3;  // at most U+FFFD's three bytes for each byte of an invalid sequence
    } else {
      bytes += 1;
    }
  }
  return bytes;
}

//! The hit of one kept form, or why it does not read.
Result<CapturedHit> read_kept_hit(const Storage& storage, const nlohmann::json& form) {
  const auto not_one = [](std::string_view why) {
    return make_error(CoreErrorKind::SerializationError, "A kept webhook hit is not one: " + std::string(why));
  };
  if (!form.is_object() || !form.contains("hit") || !form["hit"].is_string()) return not_one("no stored form");
  auto hit = parse_stored_hit(form["hit"].get_ref<const std::string&>());
  if (!hit) return not_one(hit.error().message);
  CapturedHit captured{std::move(*hit), nullptr, nullptr};
  if (const auto file = form.find("body_file"); file != form.end()) {
    auto body = read_kept_body_file(storage, *file);
    if (!body) return not_one(body.error().message);
    captured.body = std::move(*body);
  } else if (form.contains("body")) {
    if (!form["body"].is_string()) return not_one("a body that is not text");
    auto body = base64_decode(form["body"].get_ref<const std::string&>());
    if (!body) return not_one("a body that is not base64");
    captured.body = std::make_shared<const std::string>(std::move(*body));
  }
  return captured;
}

//! The hits that have no row yet: a hit's id names its row.
Result<std::vector<CapturedHit>> not_stored_yet(const Storage& storage, std::vector<CapturedHit> hits) {
  auto guard = CORV_TRY(lock_db(storage));
  std::vector<CapturedHit> left;
  try {
    SQLite::Statement stored(guard.db(), "SELECT 1 FROM webhook_hits WHERE id = ?1");
    for (auto& hit : hits) {
      stored.reset();
      stored.bind(1, hit.hit.summary.id);
      if (!stored.executeStep()) left.push_back(std::move(hit));
    }
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  return left;
}

}  // namespace

std::uint64_t kept_hit_entry_bound(const StoredHit& hit) {
  const WebhookHitSummary& summary = hit.summary;
  std::uint64_t bytes = kEntrySkeletonBytes + kHitSkeletonBytes;
  for (const std::string* text : {&summary.id, &summary.inbox_id, &summary.received_at, &summary.method, &summary.path,
                                  &summary.query, &summary.client_ip, &summary.content_type, &hit.url,
                                  &hit.http_version, &hit.response_body}) {
    bytes += nested_text_bound(*text);
  }
  for (const auto& optional : {&summary.event, &summary.source}) {
    if (*optional) bytes += nested_text_bound(**optional);
  }
  for (const auto* rows : {&hit.headers, &hit.response_headers}) {
    for (const KeyValueRow& row : *rows) {
      bytes += kRowSkeletonBytes + nested_text_bound(row.id) + nested_text_bound(row.key) +
               nested_text_bound(row.value) + nested_text_bound(row.description);
    }
  }
  return bytes;
}

bool put_hit_body_in_file(const Storage& storage, CapturedHit& hit) {
  if (!hit.waiting || hit.waiting->body_file || !hit.body || hit.body->empty()) return true;
  auto kept = keep_body_in_file(storage, *hit.body);
  if (!kept) {
    spdlog::error("webhook receiver: the body of a hit waiting for the database could not be put in its file: {}",
                  kept.error().display());
    return false;
  }
  hit.waiting->body_file = std::move(*kept);
  return true;
}

KeptWrite kept_hit_entry(const CapturedHit& hit) {
  nlohmann::json form = {{"hit", stored_hit_json(hit.hit)}};
  if (hit.waiting && hit.waiting->body_file) {
    form["body_file"] = kept_body_form(*hit.waiting->body_file);
  } else if (hit.body) {
    form["body"] = base64_encode(*hit.body);
  }
  nlohmann::json forms = nlohmann::json::array();
  forms.push_back(std::move(form));
  return KeptWrite{std::string(kKeptHitsKind), nlohmann::json{{"hits", std::move(forms)}}};
}

std::vector<KeptWrite> kept_hits_entries(const std::vector<CapturedHit>& hits) {
  std::vector<KeptWrite> entries;
  entries.reserve(hits.size());
  for (const auto& hit : hits) entries.push_back(kept_hit_entry(hit));
  return entries;
}

Status write_kept_hits(const Storage& storage, const nlohmann::json& entry) {
  if (!entry.is_object() || !entry.contains("hits") || !entry["hits"].is_array()) {
    return make_error(CoreErrorKind::SerializationError, "Kept webhook hits are not such: no `hits`");
  }
  // An entry of an older file holds several hits: each is read on its own all the same.
  std::vector<CapturedHit> hits;
  std::optional<CoreError> unreadable;
  for (const auto& form : entry["hits"]) {
    auto hit = read_kept_hit(storage, form);
    if (hit) {
      hits.push_back(std::move(*hit));
      continue;
    }
    spdlog::error("webhook receiver: a hit kept aside was dropped: {}", hit.error().message);
    unreadable = std::move(hit).error();
  }
  if (hits.empty()) {
    if (unreadable) return std::unexpected(std::move(*unreadable));
    return {};
  }
  hits = CORV_TRY(not_stored_yet(storage, std::move(hits)));
  if (hits.empty()) return {};
  WebhookHitWriter writer(storage);
  auto stored = writer.store(hits);
  if (!stored) return std::unexpected(std::move(stored).error());
  return {};
}

KeptWriteNote note_kept_hits(const Storage& storage, const nlohmann::json& entry) {
  KeptWriteNote note;
  if (!entry.is_object() || !entry.contains("hits") || !entry["hits"].is_array()) return note;
  auto holds = std::make_shared<std::vector<BodyFileNames::Hold>>();
  std::vector<std::string> paths;
  for (const auto& form : entry["hits"]) {
    if (!form.is_object() || !form.contains("body_file")) continue;
    if (auto path = kept_body_file_path(storage, form["body_file"])) {
      holds->push_back(hold_kept_body_file(storage, form["body_file"]));
      paths.push_back(std::move(*path));
    }
  }
  if (paths.empty()) return note;
  note.held = std::move(holds);
  note.when_written = sweep_once_written(storage, std::move(paths));
  return note;
}

}  // namespace corvanite
