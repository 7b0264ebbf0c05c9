#include "core/webhook/kept_hits.h"

#include <memory>
#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <spdlog/spdlog.h>

#include "core/storage/database.h"
#include "core/util/base64.h"

namespace corvanite {

namespace {

//! The hit of one kept form, or why it does not read.
Result<CapturedHit> read_kept_hit(const nlohmann::json& form) {
  const auto not_one = [](std::string_view why) {
    return make_error(CoreErrorKind::SerializationError, "A kept webhook hit is not one: " + std::string(why));
  };
  if (!form.is_object() || !form.contains("hit") || !form["hit"].is_string()) return not_one("no stored form");
  auto hit = parse_stored_hit(form["hit"].get_ref<const std::string&>());
  if (!hit) return not_one(hit.error().message);
  CapturedHit captured{std::move(*hit), nullptr};
  if (form.contains("body")) {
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

std::vector<KeptWrite> kept_hits_entries(const std::vector<CapturedHit>& hits) {
  std::vector<KeptWrite> entries;
  entries.reserve(hits.size());
  for (const auto& hit : hits) {
    nlohmann::json form = {{"hit", stored_hit_json(hit.hit)}};
    if (hit.body) form["body"] = base64_encode(*hit.body);
    nlohmann::json forms = nlohmann::json::array();
    forms.push_back(std::move(form));
    entries.push_back(KeptWrite{std::string(kKeptHitsKind), nlohmann::json{{"hits", std::move(forms)}}});
  }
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
    auto hit = read_kept_hit(form);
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

}  // namespace corvanite
