#include "core/util/json_depth.h"

#include <algorithm>
#include <string>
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

}  // namespace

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
