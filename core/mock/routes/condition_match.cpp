#include "core/mock/routes/condition_match.h"

#include <algorithm>
#include <charconv>

#include "core/util/float_text.h"
#include "core/util/json_text.h"
#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace {

//! An array index as a dot path writes it: an optional "+" and decimal digits only.
std::optional<std::size_t> dot_path_index(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty() || !std::all_of(piece.begin(), piece.end(), is_ascii_digit)) return std::nullopt;
  std::size_t index = 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), index);
  if (error != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
  return index;
}

//! The text a condition compares, or nothing when the request (or state) lacks it.
std::optional<std::string> condition_subject(const CompiledMockCondition& condition, std::string_view key,
                                             const MockRequestView& request, const MockPathParameters& parameters,
                                             const nlohmann::ordered_json* state) {
  switch (condition.target) {
    case MockPredicateTarget::Path:
      for (const auto& [name, value] : parameters) {
        if (name == key) return value;
      }
      return std::nullopt;
    case MockPredicateTarget::Query:
      for (const auto& row : request.query) {
        if (row.key == key) return row.value;
      }
      return std::nullopt;
    case MockPredicateTarget::Header:
      for (const auto& row : request.headers) {
        if (equal_ignoring_ascii_case(row.key, key)) return row.value;
      }
      return std::nullopt;
    case MockPredicateTarget::Json:
      if (request.json == nullptr) return std::nullopt;
      return mock_dot_path_text(*request.json, key);
    case MockPredicateTarget::Body:
      if (request.body.empty()) return std::nullopt;
      return utf8_lossy(request.body.substr(0, kMockBodyConditionBytes));
    case MockPredicateTarget::State: {
      if (state == nullptr) return std::nullopt;
      auto text = mock_dot_path_text(*state, key);
      if (text && *text == "null") return std::nullopt;
      return text;
    }
  }
  return std::nullopt;
}

bool compares_as_number(const CompiledMockCondition& condition, std::string_view subject) {
  const auto number = parse_float_text(trim_unicode_whitespace(subject), NanSign::Kept);
  if (!number || !condition.number) return false;
  switch (condition.op) {
    case MockPredicateOp::GreaterThan: return *number > *condition.number;
    case MockPredicateOp::GreaterOrEqual: return *number >= *condition.number;
    case MockPredicateOp::LessThan: return *number < *condition.number;
    case MockPredicateOp::LessOrEqual: return *number <= *condition.number;
    default: return false;
  }
}

}  // namespace

std::optional<std::string> mock_dot_path_text(const nlohmann::ordered_json& root, std::string_view path) {
  const nlohmann::ordered_json* at = &root;
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t dot = std::min(path.find('.', start), path.size());
    const std::string_view piece = path.substr(start, dot - start);
    start = dot + 1;
    if (piece.empty()) continue;
    if (at->is_object()) {
      const auto member = at->find(std::string(piece));
      if (member == at->end()) return std::nullopt;
      at = &*member;
    } else if (at->is_array()) {
      const auto index = dot_path_index(piece);
      if (!index || *index >= at->size()) return std::nullopt;
      at = &(*at)[*index];
    } else {
      return std::nullopt;
    }
  }
  if (at->is_string()) return at->get<std::string>();
  return dump_compact(*at);
}

bool mock_condition_matches(const CompiledMockCondition& condition, const MockRequestView& request,
                            const MockPathParameters& parameters, const nlohmann::ordered_json* state) {
  const std::string_view key = trim_unicode_whitespace(condition.key);
  const auto subject = condition_subject(condition, key, request, parameters, state);
  if (!subject) {
    return condition.op == MockPredicateOp::NotEquals || condition.op == MockPredicateOp::NotContains ||
           condition.op == MockPredicateOp::Missing;
  }
  const std::string_view value = *subject;
  switch (condition.op) {
    case MockPredicateOp::Equals: return trim_unicode_whitespace(value) == trim_unicode_whitespace(condition.value);
    case MockPredicateOp::NotEquals:
      return trim_unicode_whitespace(value) != trim_unicode_whitespace(condition.value);
    case MockPredicateOp::Contains: return value.find(condition.value) != std::string_view::npos;
    case MockPredicateOp::NotContains: return value.find(condition.value) == std::string_view::npos;
    case MockPredicateOp::GreaterThan:
    case MockPredicateOp::GreaterOrEqual:
    case MockPredicateOp::LessThan:
    case MockPredicateOp::LessOrEqual: return compares_as_number(condition, value);
    case MockPredicateOp::OneOf: {
      const std::string_view trimmed = trim_unicode_whitespace(value);
      return std::find(condition.choices.begin(), condition.choices.end(), trimmed) != condition.choices.end();
    }
    case MockPredicateOp::Regex: return condition.pattern != nullptr && mock_regex_finds(*condition.pattern, value);
    case MockPredicateOp::Exists: return true;
    case MockPredicateOp::Missing: return false;
  }
  return false;
}

}  // namespace corvanite
