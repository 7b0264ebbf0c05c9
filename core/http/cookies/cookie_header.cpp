/*
 * Joins a request's own cookie text with the text the jar offers. Both are cut at semicolons, jar
 * pieces whose names the user already sent are dropped, and the rest follow the user's value. The
 * result is checked last, and nullopt tells the caller to leave the header alone.
 */
#include "core/http/cookies/cookie_header.h"

#include <algorithm>
#include <vector>

#include "core/http/request_head.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

bool is_visible_text(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c <= 0x7E);
  });
}

// The pieces are views into `text`, so they live only as long as it does; "a=1;" gives "a=1" and
// an empty piece.
std::vector<std::string_view> split_pieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const auto at = text.find(';');
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

// Without a '=', the whole piece counts as the name.
std::string_view piece_name(std::string_view piece) { return trim_spaces_and_tabs(piece.substr(0, piece.find('='))); }

}  // namespace

std::optional<std::string> merge_cookie_header(const std::string* user_value, std::string_view jar_text) {
  std::string merged;
  // A user value of only ";" and blanks names no cookie: the jar's text stands alone
  // rather than a value that begins with "; ".
  const bool user_names_nothing =
      user_value && std::all_of(user_value->begin(), user_value->end(), [](char c) { return c == ';' || c == ' ' || c == '\t'; });
  if (!user_value || !is_visible_text(*user_value) || user_names_nothing) {
    merged = std::string(jar_text);
  } else {
    std::vector<std::string_view> user_names;
    for (auto piece : split_pieces(*user_value)) user_names.push_back(piece_name(piece));
    std::string kept;
    for (auto piece : split_pieces(jar_text)) {
      piece = trim_spaces_and_tabs(piece);
      const auto name = piece_name(piece);
      // With "a=1; b=2" from the user and "b=9; c=3" from the jar, only "c=3" is kept and the
      // result is "a=1; b=2; c=3".
      if (name.empty() || std::find(user_names.begin(), user_names.end(), name) != user_names.end()) continue;
      if (!kept.empty()) kept += "; ";
      kept += piece;
    }
    if (kept.empty()) return std::nullopt;
    std::string_view base = *user_value;
    while (!base.empty() && (base.back() == ';' || base.back() == ' ')) base.remove_suffix(1);
    merged = std::string(base) + "; " + kept;
  }
  if (!is_valid_header_value(merged)) return std::nullopt;
  return merged;
}

}  // namespace corvanite
