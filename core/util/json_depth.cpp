#include "core/util/json_depth.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/util/json_check.h"

namespace corvanite {

namespace {

//! nlohmann's own tree builder (the one its parse uses) behind a count of the open arrays
//! and objects: the event that would open one too many ends the read.
template <class Json>
class BoundedTreeBuilder {
 public:
  using number_integer_t = typename Json::number_integer_t;
  using number_unsigned_t = typename Json::number_unsigned_t;
  using number_float_t = typename Json::number_float_t;
  using string_t = typename Json::string_t;
  using binary_t = typename Json::binary_t;

  BoundedTreeBuilder(Json& root, std::size_t max_nesting) : tree_(root, /*allow_exceptions=*/false), max_(max_nesting) {}

  bool null() { return tree_.null(); }
  bool boolean(bool v) { return tree_.boolean(v); }
  bool number_integer(number_integer_t v) { return tree_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return tree_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) { return tree_.number_float(v, s); }
  bool string(string_t& v) { return tree_.string(v); }
  bool binary(binary_t& v) { return tree_.binary(v); }
  bool key(string_t& v) { return tree_.key(v); }
  bool start_object(std::size_t n) { return open() && tree_.start_object(n); }
  bool end_object() {
    --open_;
    return tree_.end_object();
  }
  bool start_array(std::size_t n) { return open() && tree_.start_array(n); }
  bool end_array() {
    --open_;
    return tree_.end_array();
  }
  bool parse_error(std::size_t at, const std::string& token, const nlohmann::detail::exception& e) {
    return tree_.parse_error(at, token, e);
  }

  bool too_deep() const { return too_deep_; }

 private:
  bool open() {
    if (open_ == max_) {
      too_deep_ = true;
      return false;
    }
    ++open_;
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<Json> tree_;
  std::size_t max_;
  std::size_t open_ = 0;
  bool too_deep_ = false;
};

//! The members of one top-level object, each value built by nlohmann's tree builder of
//! its own until it opens one level too many; from there on the member's events are only
//! counted, to find where it ends.
class ObjectMembersBuilder {
 public:
  using Json = nlohmann::ordered_json;
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit ObjectMembersBuilder(std::size_t max_member_nesting) : max_(max_member_nesting) {}

  bool null() { return value([](auto& tree) { return tree.null(); }); }
  bool boolean(bool v) { return value([v](auto& tree) { return tree.boolean(v); }); }
  bool number_integer(number_integer_t v) { return value([v](auto& tree) { return tree.number_integer(v); }); }
  bool number_unsigned(number_unsigned_t v) { return value([v](auto& tree) { return tree.number_unsigned(v); }); }
  bool number_float(number_float_t v, const string_t& s) {
    return value([v, &s](auto& tree) { return tree.number_float(v, s); });
  }
  bool string(string_t& v) { return value([&v](auto& tree) { return tree.string(v); }); }
  bool binary(binary_t& v) { return value([&v](auto& tree) { return tree.binary(v); }); }
  bool key(string_t& v) {
    if (open_ == 1) {
      // A new member: its value gets a tree of its own.
      key_ = v;
      member_ = Json();
      tree_.emplace(member_, /*allow_exceptions=*/false);
      skipping_ = false;
      return true;
    }
    return skipping_ || tree_->key(v);
  }
  bool start_object(std::size_t n) {
    if (open_ == 0) {
      open_ = 1;  // the object whose members are read
      return true;
    }
    return open([n](auto& tree) { return tree.start_object(n); });
  }
  bool start_array(std::size_t n) {
    if (open_ == 0) return false;  // not an object
    return open([n](auto& tree) { return tree.start_array(n); });
  }
  bool end_object() {
    if (open_ == 1) {
      open_ = 0;
      return true;
    }
    return close([](auto& tree) { return tree.end_object(); });
  }
  bool end_array() { return close([](auto& tree) { return tree.end_array(); }); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  BoundedObjectMembers take() {
    BoundedObjectMembers out;
    for (auto& [key, member] : members_) {
      if (member) out.members.emplace_back(std::move(key), std::move(*member));
      else out.too_deep.push_back(std::move(key));
    }
    return out;
  }

 private:
  //! A scalar: a member's whole value, or one inside it.
  template <class Event>
  bool value(Event event) {
    if (open_ == 0) return false;  // not an object
    if (skipping_) return true;
    if (!event(*tree_)) return false;
    if (open_ == 1) keep_member();
    return true;
  }
  template <class Event>
  bool open(Event event) {
    ++open_;
    if (skipping_) return true;
    if (open_ - 1 > max_) {
      skipping_ = true;  // the tree so far is dropped with the member
      return true;
    }
    return event(*tree_);
  }
  template <class Event>
  bool close(Event event) {
    if (!skipping_ && !event(*tree_)) return false;
    if (--open_ == 1) keep_member();
    return true;
  }
  //! The member whose value just ended: its value, or none when it nests too deep.
  void keep_member() {
    tree_.reset();
    std::optional<Json> value;
    if (!skipping_) value = std::move(member_);
    member_ = Json();
    if (const auto it = index_.find(key_); it != index_.end()) {
      members_[it->second].second = std::move(value);
      return;
    }
    index_.emplace(key_, members_.size());
    members_.emplace_back(std::move(key_), std::move(value));
  }

  std::size_t max_;
  std::size_t open_ = 0;  //!< open arrays and objects, the top object included
  bool skipping_ = false;
  std::string key_;
  Json member_;
  std::optional<nlohmann::detail::json_sax_dom_parser<Json>> tree_;
  std::vector<std::pair<std::string, std::optional<Json>>> members_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace

std::optional<BoundedObjectMembers> parse_json_object_members_bounded(std::string_view text,
                                                                      std::size_t max_member_nesting) {
  ObjectMembersBuilder builder(max_member_nesting);
  bool read = false;
  try {
    read = nlohmann::ordered_json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const nlohmann::json::exception&) {
    read = false;  // the builder reports every fault as a value; this is only a guard
  }
  if (!read) return std::nullopt;
  return builder.take();
}

template <class Json>
std::expected<Json, JsonTextFault> parse_json_bounded(std::string_view text, std::size_t max_nesting) {
  Json root;
  BoundedTreeBuilder<Json> builder(root, max_nesting);
  bool read = false;
  try {
    read = Json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const nlohmann::json::exception&) {
    read = false;  // the builder reports every fault as a value; this is only a guard
  }
  // The read stopped at the bracket too deep: whether the text is JSON at all is told by
  // the scan that builds nothing.
  if (builder.too_deep()) {
    return std::unexpected(is_single_json_value(text) ? JsonTextFault::TooDeep : JsonTextFault::NotJson);
  }
  if (!read) return std::unexpected(JsonTextFault::NotJson);
  return root;
}

template std::expected<nlohmann::json, JsonTextFault> parse_json_bounded<nlohmann::json>(std::string_view,
                                                                                         std::size_t);
template std::expected<nlohmann::ordered_json, JsonTextFault> parse_json_bounded<nlohmann::ordered_json>(
    std::string_view, std::size_t);

std::size_t json_text_nesting(std::string_view text) {
  std::size_t open = 0;
  std::size_t deepest = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '"':
        // To the closing quote; an escape's second character never closes.
        for (++i; i < text.size() && text[i] != '"'; ++i) {
          if (text[i] == '\\') ++i;
        }
        break;
      case '[':
      case '{': deepest = std::max(deepest, ++open); break;
      case ']':
      case '}':
        if (open > 0) --open;
        break;
      default: break;
    }
  }
  return deepest;
}

std::size_t json_value_nesting(const nlohmann::ordered_json& value) {
  std::vector<std::pair<const nlohmann::ordered_json*, std::size_t>> pending{{&value, 0}};
  std::size_t deepest = 0;
  while (!pending.empty()) {
    const auto [node, around] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) continue;
    deepest = std::max(deepest, around + 1);
    for (const auto& child : *node) {
      if (child.is_structured()) pending.emplace_back(&child, around + 1);
    }
  }
  return deepest;
}

}  // namespace corvanite
