#include "core/webhook/kept_hits.h"

#include <memory>
#include <string>

#include "core/util/base64.h"

namespace corvanite {

KeptWrite kept_hits_entry(const std::vector<CapturedHit>& hits) {
  nlohmann::json forms = nlohmann::json::array();
  for (const auto& hit : hits) {
    nlohmann::json form = {{"hit", stored_hit_json(hit.hit)}};
    if (hit.body) form["body"] = base64_encode(*hit.body);
    forms.push_back(std::move(form));
  }
  return KeptWrite{std::string(kKeptHitsKind), nlohmann::json{{"hits", std::move(forms)}}};
}

Status write_kept_hits(const Storage& storage, const nlohmann::json& entry) {
  const auto not_one = [](std::string_view why) {
    return make_error(CoreErrorKind::SerializationError, "Kept webhook hits are not such: " + std::string(why));
  };
  if (!entry.is_object() || !entry.contains("hits") || !entry["hits"].is_array()) return not_one("no `hits`");
  std::vector<CapturedHit> hits;
  for (const auto& form : entry["hits"]) {
    if (!form.is_object() || !form.contains("hit") || !form["hit"].is_string()) return not_one("a hit without its form");
    auto hit = parse_stored_hit(form["hit"].get_ref<const std::string&>());
    if (!hit) return not_one(hit.error().message);
    CapturedHit captured{std::move(*hit), nullptr};
    if (form.contains("body")) {
      if (!form["body"].is_string()) return not_one("a body that is not text");
      auto body = base64_decode(form["body"].get_ref<const std::string&>());
      if (!body) return not_one("a body that is not base64");
      captured.body = std::make_shared<const std::string>(std::move(*body));
    }
    hits.push_back(std::move(captured));
  }
  WebhookHitWriter writer(storage);
  auto stored = writer.store(hits);
  if (!stored) return std::unexpected(std::move(stored).error());
  return {};
}

}  // namespace corvanite
