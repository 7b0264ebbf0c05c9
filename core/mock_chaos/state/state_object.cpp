/*
 * Keeps the entries in a vector and, beside it, a hash index from key to position, so no operation
 * but conversion scans the entries. Each change must update both, because lookups use the stored
 * position unchecked.
 */
#include "core/mock_chaos/state/state_object.h"

namespace corvanite {

const nlohmann::ordered_json* MockStateObject::find(std::string_view key) const {
  const auto it = index_.find(std::string(key));
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

void MockStateObject::set(std::string key, nlohmann::ordered_json value) {
  if (const auto it = index_.find(key); it != index_.end()) {
    entries_[it->second].second = std::move(value);
    return;
  }
  // The index copies the key before the next line moves it away; the size before appending is the
  // new position.
  index_.emplace(key, entries_.size());
  entries_.emplace_back(std::move(key), std::move(value));
}

std::optional<nlohmann::ordered_json> MockStateObject::remove(std::string_view key) {
  const auto it = index_.find(std::string(key));
  if (it == index_.end()) return std::nullopt;
  const std::size_t at = it->second;
  index_.erase(it);
  nlohmann::ordered_json former = std::move(entries_[at].second);
  // Removing `a` from [a, b, c] leaves [c, b] with `c` indexed at 0. For the last entry this step
  // would put the erased key back into the index.
  if (at + 1 != entries_.size()) {
    entries_[at] = std::move(entries_.back());
    index_[entries_[at].first] = at;
  }
  entries_.pop_back();
  return former;
}

void MockStateObject::clear() {
  entries_.clear();
  index_.clear();
}

nlohmann::ordered_json MockStateObject::to_json() const {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& [key, value] : entries_) object[key] = value;
  return object;
}

MockStateObject MockStateObject::from_json(const nlohmann::ordered_json& object) {
  MockStateObject out;
  if (!object.is_object()) return out;
  for (auto it = object.begin(); it != object.end(); ++it) out.set(it.key(), it.value());
  return out;
}

}  // namespace corvanite
