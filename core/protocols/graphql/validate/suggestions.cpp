/*
 * Builds the "Did you mean" endings of messages. Candidates are compared with the mistyped name by
 * a case-insensitive edit distance, those within a threshold that grows with the name are kept,
 * sorted by distance and then by name, and at most five are written out. The small quoting helper
 * is used for names in the other messages as well.
 */
#include <algorithm>

#include "core/protocols/graphql/validate/validation_context.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace {

constexpr std::size_t kMaxSuggestions = 5;

//! The simple lower-case mapping of the Latin, Greek and Cyrillic capitals; other
//! characters are their own lower case.
std::uint32_t lower_code_point(std::uint32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0xC0) return c;
  // 0xD7 is the multiplication sign, which sits among the capitals but has no lower case.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  // From here on capitals and small letters mostly alternate. Which parity is the capital changes
  // between blocks: 0x100 maps to 0x101, but 0x139 to 0x13A.
  if (c >= 0x100 && c <= 0x137 && c % 2 == 0) return c + 1;
  if (c >= 0x139 && c <= 0x148 && c % 2 == 1) return c + 1;
  if (c >= 0x14A && c <= 0x177 && c % 2 == 0) return c + 1;
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E && c % 2 == 1) return c + 1;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  // 0x482 to 0x489 are a sign and combining marks, not letter pairs.
  if (c >= 0x460 && c <= 0x4FF && c % 2 == 0 && !(c >= 0x482 && c <= 0x489)) return c + 1;
  return c;
}

std::vector<std::uint32_t> lower_characters(std::string_view text) {
  std::vector<std::uint32_t> out;
  for (const auto piece : utf8_code_points(text)) out.push_back(lower_code_point(decode_utf8_piece(piece)));
  return out;
}

}  // namespace

// Levenshtein distance over lower-cased characters, not bytes, kept in a single row. Swapping two
// letters costs 2, so "nmae" is 2 away from "name", and "Name" is 0 away.
std::size_t name_distance(std::string_view a, std::string_view b) {
  const auto x = lower_characters(a);
  const auto y = lower_characters(b);
  std::vector<std::size_t> row(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    // diagonal holds the previous row's value one column to the left, which row[j - 1] has already
    // overwritten.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

// Counted in bytes with integer division: 4 bytes give 8 / 5 + 1 = 2, 10 bytes give 5, and an
// empty name gives 1.
std::size_t suggestion_threshold(std::string_view name) { return (2 * name.size()) / 5 + 1; }

std::vector<std::pair<std::size_t, std::string_view>> similar_names(std::string_view name,
                                                                    const std::vector<std::string_view>& candidates,
                                                                    std::size_t threshold) {
  std::vector<std::pair<std::size_t, std::string_view>> out;
  const auto lowered = lower_characters(name);
  for (const auto candidate : candidates) {
    const std::size_t distance = name_distance(name, candidate);
    if (distance <= threshold || lower_characters(candidate) == lowered) out.emplace_back(distance, candidate);
  }
  return out;
}

// The tie-break by name gives a fixed order even if the candidates came from a hash map.
void sort_suggestions(std::vector<std::pair<std::size_t, std::string_view>>& list) {
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second < b.second;
  });
}

namespace {

std::vector<std::string> closest(std::string_view name, const std::vector<std::string_view>& candidates) {
  auto kept = similar_names(name, candidates, suggestion_threshold(name));
  sort_suggestions(kept);
  std::vector<std::string> out;
  for (const auto& [distance, candidate] : kept) {
    if (out.size() == kMaxSuggestions) break;
    out.emplace_back(candidate);
  }
  return out;
}

}  // namespace

std::string suggestion_suffix(std::string_view name, const std::vector<std::string_view>& candidates) {
  return did_you_mean_suffix(closest(name, candidates));
}

std::vector<std::string> suggest_enum_values(std::string_view name, const std::vector<GraphqlEnumValueInfo>& values) {
  std::vector<std::string_view> candidates;
  for (const auto& v : values) candidates.push_back(v.name);
  return closest(name, candidates);
}

// Starts with a space so that it can follow a finished sentence, and is empty without names. Three
// names give: "a", "b" or "c"?
std::string did_you_mean_suffix(const std::vector<std::string>& names) {
  if (names.empty()) return {};
  std::string out = " Did you mean ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
    out += in_quotes(names[i]);
  }
  return out + "?";
}

std::string in_quotes(std::string_view text) { return '"' + std::string(text) + '"'; }

// True for "_" and "___", false for "_a" and for empty text.
bool is_placeholder_text(std::string_view text) {
  return !text.empty() && text.find_first_not_of('_') == std::string_view::npos;
}

}  // namespace corvanite
