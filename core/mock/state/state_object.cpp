/*
 * Keeps the members in a vector, beside a parallel vector of their compact lengths and a hash map
 * from key to position, so that neither a lookup nor the total size walks the members. Each change
 * must update the entries, lengths, sum and index together, since the lookups and size queries
 * rely on them unchecked. Loading goes through `set` too, and so measures every member.
 */
#include "core/mock/state/state_object.h"

namespace corvanite {

namespace {

using json = nlohmann::ordered_json;

std::size_t key_json_bytes(std::string_view key) { return compact_json_bytes(json(std::string(key))); }

//! `"key":` and the value.
std::size_t member_json_bytes(std::string_view key, std::size_t value_bytes) {
  return key_json_bytes(key) + 1 + value_bytes;
}

//! Braces, and a comma between members.
std::size_t object_json_bytes(std::size_t members, std::size_t members_total) {
  // Two members of 6 and 8 bytes give 2 + 14 + 1 = 17. The test for zero keeps the unsigned
  // subtraction from wrapping; an empty object gives 2.
  return 2 + members_total + (members > 0 ? members - 1 : 0);
}

}  // namespace

std::size_t compact_json_bytes(const json& value) {
  // The default error handler would throw on invalid UTF-8.
  return value.dump(-1, ' ', false, json::error_handler_t::replace).size();
}

const json* MockStateObject::find(std::string_view key) const {
  const auto it = index_.find(std::string(key));
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

void MockStateObject::set(std::string key, json value) {
  const std::size_t value_bytes = compact_json_bytes(value);
  set(std::move(key), std::move(value), value_bytes);
}

void MockStateObject::set(std::string key, json value, std::size_t value_bytes) {
  const std::size_t member = member_json_bytes(key, value_bytes);
  if (const auto it = index_.find(key); it != index_.end()) {
    members_total_ = members_total_ - member_bytes_[it->second] + member;
    member_bytes_[it->second] = member;
    entries_[it->second].second = std::move(value);
    return;
  }
  // The size before the append is the new entry's position; the key is copied here, as the next
  // line moves it away.
  index_.emplace(key, entries_.size());
  entries_.emplace_back(std::move(key), std::move(value));
  member_bytes_.push_back(member);
  members_total_ += member;
}

std::optional<json> MockStateObject::remove(std::string_view key) {
  const auto it = index_.find(std::string(key));
  if (it == index_.end()) return std::nullopt;
  const std::size_t at = it->second;
  index_.erase(it);
  json former = std::move(entries_[at].second);
  members_total_ -= member_bytes_[at];
  // With a, b, c, removing a puts c at position 0 and re-points its index. Removing c skips this:
  // the block would move the entry onto itself and index the removed key again.
  if (at + 1 != entries_.size()) {
    entries_[at] = std::move(entries_.back());
    member_bytes_[at] = member_bytes_.back();
    index_[entries_[at].first] = at;
  }
  entries_.pop_back();
  member_bytes_.pop_back();
  return former;
}

void MockStateObject::clear() {
  entries_.clear();
  member_bytes_.clear();
  members_total_ = 0;
  index_.clear();
}

std::size_t MockStateObject::json_bytes() const { return object_json_bytes(entries_.size(), members_total_); }

std::size_t MockStateObject::json_bytes_with(std::string_view key, std::size_t value_bytes) const {
  const std::size_t member = member_json_bytes(key, value_bytes);
  if (const auto it = index_.find(std::string(key)); it != index_.end()) {
    return object_json_bytes(entries_.size(), members_total_ - member_bytes_[it->second] + member);
  }
  return object_json_bytes(entries_.size() + 1, members_total_ + member);
}

json MockStateObject::to_json() const {
  json object = json::object();
  for (const auto& [key, value] : entries_) object[key] = value;
  return object;
}

MockStateObject MockStateObject::from_json(const json& object) {
  MockStateObject out;
  if (!object.is_object()) return out;
  for (auto it = object.begin(); it != object.end(); ++it) out.set(it.key(), it.value());
  return out;
}

}  // namespace corvanite
