#pragma once
// The shared mock state's object: keys in an order of their own. A new key goes to the
// end, a present key keeps its place when its value changes, and a removed key's place
// is taken by the last key (so a removal never shifts the keys behind it). Values are
// JSON values that keep their members in document order. The object knows its size as
// compact JSON without writing it: each member's size is taken as it is set.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvanite {

class MockStateObject {
 public:
  using Entry = std::pair<std::string, nlohmann::ordered_json>;

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::vector<Entry>& entries() const { return entries_; }

  //! The value under the key, or null when the key is missing.
  const nlohmann::ordered_json* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  //! Replaces a present key's value in its place, or appends the key.
  void set(std::string key, nlohmann::ordered_json value);
  //! The same, where the caller has measured the value: `value_bytes` is its length as
  //! compact JSON (compact_json_bytes).
  void set(std::string key, nlohmann::ordered_json value, std::size_t value_bytes);
  //! Removes the key, the last key moving into its place; its former value, or nothing
  //! when it was missing.
  std::optional<nlohmann::ordered_json> remove(std::string_view key);
  void clear();

  //! The length of the object written as compact JSON.
  std::size_t json_bytes() const;
  //! What json_bytes() would be with `key` holding a value of `value_bytes` bytes (the key
  //! added when it is missing).
  std::size_t json_bytes_with(std::string_view key, std::size_t value_bytes) const;

  //! The object as a JSON object, keys in this order.
  nlohmann::ordered_json to_json() const;
  //! The members of a JSON object in their order; a repeated key keeps its first place and
  //! takes its last value. Anything but an object gives an empty object.
  static MockStateObject from_json(const nlohmann::ordered_json& object);

 private:
  std::vector<Entry> entries_;
  std::vector<std::size_t> member_bytes_;               //!< per entry: `"key":value` as compact JSON
  std::size_t members_total_ = 0;                       //!< the sum of member_bytes_
  std::unordered_map<std::string, std::size_t> index_;  //!< key -> position in entries_
};

//! The length of `value` written as compact JSON (invalid UTF-8 replaced, as it is stored).
std::size_t compact_json_bytes(const nlohmann::ordered_json& value);

}  // namespace corvanite
