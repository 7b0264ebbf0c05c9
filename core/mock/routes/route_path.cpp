/*
 * Compiles a path template into regular expression text plus the facts that let callers index,
 * rank and quickly reject routes. mock_path_pattern normalizes the template, splits it into
 * segments and walks them once, appending to the text while it counts literals and wildcards and
 * collects variable names. The literal prefix and the segment keys grow only until the first
 * segment that is not wholly literal. Variable names and capture groups must stay in step, since
 * match_mock_route reads the variable at position i from group i + 1.
 */
#include "core/mock/routes/route_path.h"

#include <algorithm>

#include <fmt/core.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/util/text.h"

namespace corvanite {

namespace {

//! Letters and digits as variable names keep them: Unicode Alphabetic, or a number of any kind.
bool is_variable_name_char(UChar32 c) {
  if (c == '-' || c == '_') return true;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

//! The 18 characters that have a meaning in a pattern get a backslash; the rest, ":" and
//! non-ASCII letters included, stand for themselves.
void append_escaped_literal(std::string& out, std::string_view literal) {
  constexpr std::string_view kSpecial = "\\.+*?()|[]{}^$#&-~";
  for (char c : literal) {
    if (kSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
}

std::string variable_group(std::size_t position, bool lazy) {
  return fmt::format("(?P<p{}>[^/]+{})", position, lazy ? "?" : "");
}

}  // namespace

std::string normalize_route_path(std::string_view path) {
  std::string_view trimmed = trim_unicode_whitespace(path);
  // When neither character occurs, find_first_of gives npos and substr keeps the whole text.
  // "users/?x=1" becomes "users/" here and "/users" at the end, while an empty template becomes
  // "/".
  trimmed = trimmed.substr(0, trimmed.find_first_of("?#"));
  std::string out;
  out.reserve(trimmed.size() + 1);
  if (!trimmed.starts_with('/')) out += '/';
  out += trimmed;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string path_variable_name(std::string_view written) {
  std::string out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(written.data());
  const auto length = static_cast<std::int32_t>(written.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT moves past malformed bytes too and sets c negative, so they are dropped and the loop
    // still advances.
    if (c >= 0 && is_variable_name_char(c)) out.append(written.substr(start, i - start));
  }
  return out.empty() ? std::string("param") : out;
}

Result<MockPathPattern> mock_path_pattern(std::string_view path) {
  const std::string normalized = normalize_route_path(path);
  std::vector<std::string_view> segments;
  // Empty pieces are skipped, so "/a//b" gives the segments "a" and "b". The last round sets at to
  // size + 1, which ends the loop.
  for (std::size_t at = 0; at <= normalized.size();) {
    const std::size_t slash = std::min(normalized.find('/', at), normalized.size());
    if (slash > at) segments.push_back(std::string_view(normalized).substr(at, slash - at));
    at = slash + 1;
  }

  MockPathPattern pattern;
  std::string& text = pattern.text;
  text = "^";
  bool prefix_open = true;  //!< every segment so far was literal
  for (std::size_t s = 0; s < segments.size(); ++s) {
    const std::string_view segment = segments[s];
    const bool last = s + 1 == segments.size();
    if (prefix_open) {
      const bool literal = segment != "*" && segment != "**" && !segment.starts_with(':');
      const std::size_t brace = segment.find('{');
      if (literal) {
        pattern.literal_prefix += '/';
        // With no brace the whole segment is added; "/files/v{n}" stops at "/files/v".
        pattern.literal_prefix += segment.substr(0, brace);
      }
      if (s == 0 && literal && brace == std::string_view::npos) pattern.first_literal_segment = std::string(segment);
      // Reaching the second segment with prefix_open still true means that the first was wholly
      // literal, so this key is never set without the first one.
      if (s == 1 && literal && brace == std::string_view::npos) pattern.second_literal_segment = std::string(segment);
      prefix_open = literal && brace == std::string_view::npos;
    }
    if (segment == "**") {
      if (!last) {
        return make_error(CoreErrorKind::InvalidConfig, fmt::format("'{}': '**' can only be the last segment", path));
      }
      text += "(?:/.*)?";
      pattern.catch_all = true;
    } else if (segment == "*") {
      text += "/[^/]+";
      ++pattern.wildcard_segments;
    } else if (segment.starts_with(':')) {
      text += '/';
      // The size is read before the name is pushed, so the first variable gets p0, the second p1.
      text += variable_group(pattern.variable_names.size(), false);
      pattern.variable_names.push_back(path_variable_name(segment.substr(1)));
    } else if (segment.find('{') != std::string_view::npos) {
      text += '/';
      std::string_view rest = segment;
      for (std::size_t open = rest.find('{'); open != std::string_view::npos; open = rest.find('{')) {
        append_escaped_literal(text, rest.substr(0, open));
        const std::size_t close = rest.find('}', open + 1);
        if (close == std::string_view::npos) {
          return make_error(CoreErrorKind::InvalidConfig, fmt::format("'{}': '{{' without a closing '}}'", path));
        }
        // Lazy groups give the earlier variable the shortest text that still lets the rest match:
        // "{a}-{b}" splits "x-y-z" into "x" and "y-z". Such a segment does not add to
        // literal_segments, even with literal text around its braces.
        text += variable_group(pattern.variable_names.size(), true);
        pattern.variable_names.push_back(path_variable_name(rest.substr(open + 1, close - open - 1)));
        rest = rest.substr(close + 1);
      }
      append_escaped_literal(text, rest);
    } else {
      text += '/';
      append_escaped_literal(text, segment);
      ++pattern.literal_segments;
    }
  }
  // The root template becomes "^//?$", which takes "/" and "//".
  if (segments.empty()) text += '/';
  text += "/?$";
  const bool visible_ascii =
      std::all_of(normalized.begin(), normalized.end(), [](char c) { return c > 0x20 && c < 0x7F; });
  if (prefix_open && visible_ascii && !pattern.catch_all && pattern.wildcard_segments == 0 &&
      pattern.variable_names.empty()) {
    // The prefix is rebuilt from the segments, so for "/a//b" the exact path is "/a/b", just as in
    // the regular expression.
    pattern.exact_path = segments.empty() ? std::string("/") : pattern.literal_prefix;
  }
  return pattern;
}

}  // namespace corvanite
