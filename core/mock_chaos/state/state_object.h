#pragma once
// The shared mock state's object: keys in an order of their own. A new key goes to the
// end, a present key keeps its place when its value changes, and a removed key's place
// is taken by the last key (so a removal never shifts the keys behind it). Values are
// JSON values that keep their members in document order.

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
  //! Removes the key, the last key moving into its place; its former value, or nothing
  //! when it was missing.
  std::optional<nlohmann::ordered_json> remove(std::string_view key);
  void clear();

  //! The object as a JSON object, keys in this order.
  nlohmann::ordered_json to_json() const;
  //! The members of a JSON object in their order; a repeated key keeps its first place and
  //! takes its last value. Anything but an object gives an empty object.
  static MockStateObject from_json(const nlohmann::ordered_json& object);

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> index_;  //!< key -> position in entries_
};

}  // namespace corvanite
