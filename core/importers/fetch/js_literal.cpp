/*
 * Reads JavaScript literals by recursive descent, straight from the pasted bytes into JSON values.
 * read_js_value starts read_value at depth 0; that function picks a reader by the first byte, and
 * arrays, objects and wrapper calls come back to it with the depth raised by one. The JsCursor is
 * the only state shared between the readers: each one takes it where the last left it and moves it
 * on. Failures are returned as js_syntax_error values holding a cursor offset, so a message can
 * point into the paste.
 */
#include "core/importers/fetch/js_literal.h"

#include <cmath>

#include <fmt/format.h>

#include "core/processing/templating/template_context.h"
#include "core/reader/value.h"
#include "core/url/form_urlencoded.h"
#include "core/util/json_text.h"
#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite::importers {

namespace {

// Takes the place of an escape that names no Unicode scalar value, so that append_utf8 is handed
// neither a surrogate nor a number past 0x10FFFF.
constexpr std::uint32_t kReplacement = 0xFFFD;

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

//! The text's characters read as a hexadecimal number: an optional `+`, then hex digits
//! only, fitting in 32 bits.
std::optional<std::uint32_t> hex_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    const int digit = hex_digit_value(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint64_t>(digit);
    // Tested after each digit: the value is at most 0xFFFFFFFF before the next multiplication by
    // 16, so the 64-bit sum cannot wrap however long the run of digits is.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

bool is_scalar_value(std::uint32_t code) { return code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF); }

//! The escape after a backslash (the cursor on the character after it), appended to `out`.
void read_escape(JsCursor& cursor, std::string& out) {
  // Needs at least one byte left, which read_js_string checks first. The byte is consumed before
  // the switch, so the x and u cases find the cursor on their first digit.
  const char c = cursor.text[cursor.pos++];
  switch (c) {
    // A backslash before a line feed continues the string on the next line and adds nothing to it.
    case '\n': return;
    case '0': out += '\0'; return;
    case 'b': out += '\b'; return;
    case 'f': out += '\f'; return;
    case 'n': out += '\n'; return;
    case 'r': out += '\r'; return;
    case 't': out += '\t'; return;
    case 'v': out += '\v'; return;
    case 'x':
      // Without two hex digits nothing is added and the cursor stays just after the x, so the
      // characters there are read on as ordinary text.
      if (auto code = read_js_hex(cursor, 2)) append_utf8(out, *code);
      return;
    case 'u': break;
    // Any other character stands for itself, which covers quotes, the backslash and `\$`. Of a
    // multi-byte character only the first byte is added here; the loop in read_js_string copies
    // the others.
    default: out += c; return;
  }
  if (cursor.peek() == '{') {
    const std::size_t close = cursor.text.find('}', cursor.pos + 1);
    if (close == std::string_view::npos) {
      append_utf8(out, kReplacement);
      return;
    }
    const auto code = hex_number(cursor.text.substr(cursor.pos + 1, close - cursor.pos - 1));
    append_utf8(out, code && is_scalar_value(*code) ? *code : kReplacement);
    cursor.pos = close + 1;
    return;
  }
  const auto unit = read_js_hex(cursor, 4);
  if (!unit) {
    append_utf8(out, kReplacement);
    return;
  }
  if (*unit >= 0xD800 && *unit <= 0xDBFF && cursor.text.substr(cursor.pos, 2) == "\\u" &&
      cursor.pos + 6 <= cursor.text.size()) {
    cursor.pos += 2;
    const std::uint32_t low = read_js_hex(cursor, 4).value_or(0);
    append_utf8(out, 0x10000 + (*unit - 0xD800) * 0x400 + (low & 0x3FF));
    return;
  }
  // A surrogate that was not paired above is no scalar value and ends as U+FFFD.
  append_utf8(out, is_scalar_value(*unit) ? *unit : kReplacement);
}

//! A number value written back the way JavaScript writes it where that matters: an
//! integral value in the exactly representable range becomes an integer (1e3 is 1000).
JsValue normalise_number(JsValue number) {
  if (number.is_number_float()) {
    const double d = number.get<double>();
    // Both bounds are 2^53 and are excluded, so the cast to an integer is exact. Negative zero
    // stays a float because an integer cannot hold its sign, and 1.5 stays one because it differs
    // from its truncation.
    if (d > -9007199254740992.0 && d < 9007199254740992.0 && d == std::trunc(d) && !(d == 0 && std::signbit(d))) {
      return JsValue(static_cast<std::int64_t>(d));
    }
  }
  return number;
}

// Declared ahead because arrays, objects and the wrapper calls all read their contents through it.
Result<JsValue> read_value(JsCursor& cursor, std::size_t depth);

Result<JsValue> read_array(JsCursor& cursor, std::size_t depth) {
  ++cursor.pos;
  JsValue array = JsValue::array();
  while (true) {
    skip_js_blank(cursor);
    // Tested at the top of each round, so it ends both an empty array and one with a trailing
    // comma such as `[1,]`. A gap as in `[1,,2]` reaches read_value, which reports the unexpected
    // comma.
    if (cursor.peek() == ']') {
      ++cursor.pos;
      return array;
    }
    array.push_back(CORV_TRY(read_value(cursor, depth + 1)));
    skip_js_blank(cursor);
    if (cursor.peek() == ',') {
      ++cursor.pos;
      continue;
    }
    CORV_TRY(expect_js_char(cursor, ']'));
    return array;
  }
}

Result<JsValue> read_object(JsCursor& cursor, std::size_t depth) {
  ++cursor.pos;
  JsValue object = JsValue::object();
  while (true) {
    skip_js_blank(cursor);
    if (cursor.peek() == '}') {
      ++cursor.pos;
      return object;
    }
    std::string key;
    const char c = cursor.peek();
    if (c == '"' || c == '\'' || c == '`') {
      key = CORV_TRY(read_js_string(cursor));
    } else if (is_ascii_digit(c)) {
      // Number keys pass through read_js_number, so 1e3 is already the integer 1000 when it is
      // turned into the key's text.
      key = json_value_to_template_text(read_js_number(cursor));
    } else if (c == '.') {
      // Caught before the identifier branch, which would find no letters here and report a missing
      // property name instead.
      return std::unexpected(js_syntax_error("Spread (...) cannot be imported", cursor.pos));
    } else {
      key = std::string(read_js_identifier(cursor));
      if (key.empty()) return std::unexpected(js_syntax_error("Expected a property name", cursor.pos));
    }
    skip_js_blank(cursor);
    // A key without a colon, as in the shorthand `{ method }`, would take its value from a
    // variable, and nothing here can look one up.
    if (cursor.peek() != ':') {
      return std::unexpected(
          js_syntax_error(fmt::format("`{}` is a variable; only literal values can be imported", key), cursor.pos));
    }
    ++cursor.pos;
    // Assigning by key lets a repeated key replace the earlier value while keeping the place where
    // it was first written.
    object[key] = CORV_TRY(read_value(cursor, depth + 1));
    skip_js_blank(cursor);
    if (cursor.peek() == ',') {
      ++cursor.pos;
      continue;
    }
    CORV_TRY(expect_js_char(cursor, '}'));
    return object;
  }
}

//! The error for a container or call that would pass the nesting limit, at `offset`.
CoreError too_deep(std::size_t offset) {
  return js_syntax_error(fmt::format("Values nested deeper than {} levels cannot be imported", reader::kMaxValueDepth),
                         offset);
}

Result<JsValue> read_word(JsCursor& cursor, std::size_t depth) {
  const std::size_t start = cursor.pos;
  const std::string_view word = read_js_identifier(cursor);
  // Only these two words recurse into read_value, so only they count against the limit; true,
  // false and null may still stand at the deepest level. The saved start makes the error point at
  // the word itself.
  if ((word == "new" || word == "JSON") && depth >= reader::kMaxValueDepth) return std::unexpected(too_deep(start));
  if (word == "true") return JsValue(true);
  if (word == "false") return JsValue(false);
  // JSON has no undefined, so it becomes null.
  if (word == "null" || word == "undefined") return JsValue(nullptr);
  if (word == "new") {
    const std::string_view name = read_js_identifier(cursor);
    CORV_TRY(expect_js_char(cursor, '('));
    skip_js_blank(cursor);
    // Stands for a missing argument: `new Headers()` gives an empty object and `new
    // URLSearchParams()` an empty text.
    JsValue argument = JsValue::object();
    if (cursor.peek() != ')') argument = CORV_TRY(read_value(cursor, depth + 1));
    CORV_TRY(finish_js_call(cursor));
    if (name == "URLSearchParams") {
      // The returned value is a plain string that looks like any other, so the text is also
      // recorded on the cursor, where a caller can compare the two.
      cursor.search_params_texts.push_back(url_search_params_text(argument));
      return JsValue(cursor.search_params_texts.back());
    }
    if (name == "Headers") return argument;
    return std::unexpected(js_syntax_error(fmt::format("new {}(\u2026) cannot be imported", name), cursor.pos));
  }
  if (word == "JSON") {
    CORV_TRY(expect_js_char(cursor, '.'));
    if (read_js_identifier(cursor) != "stringify") {
      return std::unexpected(js_syntax_error("Only JSON.stringify(\u2026) is supported", cursor.pos));
    }
    CORV_TRY(expect_js_char(cursor, '('));
    JsValue argument = CORV_TRY(read_value(cursor, depth + 1));
    // Drops the replacer and indent arguments: `JSON.stringify({a: 1}, null, 2)` gives the same
    // compact text as without them.
    CORV_TRY(finish_js_call(cursor));
    return JsValue(dump_compact(argument));
  }
  return std::unexpected(
      js_syntax_error(fmt::format("`{}` is a variable; only literal values can be imported", word), cursor.pos));
}

Result<JsValue> read_value(JsCursor& cursor, std::size_t depth) {
  skip_js_blank(cursor);
  if (cursor.at_end()) return std::unexpected(js_syntax_error("The fetch call ends early", cursor.pos));
  const char c = cursor.peek();
  if (c == '"' || c == '\'' || c == '`') return JsValue(CORV_TRY(read_js_string(cursor)));
  if (c == '+' || c == '-' || c == '.' || is_ascii_digit(c)) return read_js_number(cursor);
  // The depth counts the containers and calls already open, starting from 0, so a bracket is
  // refused once kMaxValueDepth of them enclose it. Strings and numbers do not recurse and are
  // read at any depth.
  if ((c == '[' || c == '{') && depth >= reader::kMaxValueDepth) {
    return std::unexpected(too_deep(cursor.pos));
  }
  if (c == '[') return read_array(cursor, depth);
  if (c == '{') return read_object(cursor, depth);
  if (is_ascii_letter(c) || c == '_' || c == '$') return read_word(cursor, depth);
  // Takes the whole UTF-8 character, so that the message does not show a lone byte of it.
  const Utf8Step step = utf8_step(cursor.text, cursor.pos);
  return std::unexpected(js_syntax_error(
      fmt::format("Unexpected '{}'", utf8_lossy(cursor.text.substr(cursor.pos, step.length))), cursor.pos));
}

}  // namespace

CoreError js_syntax_error(std::string_view message, std::size_t offset) {
  return CoreError{CoreErrorKind::InvalidConfig, fmt::format("{} (fetch call, character {}).", message, offset + 1)};
}

Result<JsValue> read_js_value(JsCursor& cursor) { return read_value(cursor, 0); }

void skip_js_blank(JsCursor& cursor) {
  const std::string_view text = cursor.text;
  while (cursor.pos < text.size()) {
    const char c = text[cursor.pos];
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') {
      ++cursor.pos;
    } else if (text.substr(cursor.pos, 2) == "//") {
      const std::size_t end = text.find('\n', cursor.pos + 2);
      // A line comment stops on its line feed, which the next round skips as a blank; an unclosed
      // block comment runs to the end of the text.
      cursor.pos = end == std::string_view::npos ? text.size() : end;
    } else if (text.substr(cursor.pos, 2) == "/*") {
      const std::size_t end = text.find("*/", cursor.pos + 2);
      cursor.pos = end == std::string_view::npos ? text.size() : end + 2;
    } else {
      return;
    }
  }
}

Result<std::string> read_js_string(JsCursor& cursor) {
  const char quote = cursor.text[cursor.pos++];
  std::string bytes;
  while (true) {
    if (cursor.at_end()) return std::unexpected(js_syntax_error("Unclosed string", cursor.text.size()));
    const char c = cursor.text[cursor.pos];
    if (c == quote) {
      ++cursor.pos;
      // Decoded only once the string is complete: the loop copies single bytes, so a multi-byte
      // character is whole only in the gathered text.
      return utf8_lossy(bytes);
    }
    // Only `${` inside backticks is an interpolation. A lone `$` is text, and `\${` goes through
    // read_escape, so its `$` does not arrive here.
    if (quote == '`' && c == '$' && cursor.pos + 1 < cursor.text.size() && cursor.text[cursor.pos + 1] == '{') {
      return std::unexpected(js_syntax_error("Template strings with ${\u2026} cannot be imported", cursor.pos + 1));
    }
    ++cursor.pos;
    if (c != '\\') {
      bytes += c;
      continue;
    }
    if (cursor.at_end()) return std::unexpected(js_syntax_error("Unclosed string", cursor.text.size()));
    read_escape(cursor, bytes);
  }
}

JsValue read_js_number(JsCursor& cursor) {
  std::string run;
  while (!cursor.at_end()) {
    const char c = cursor.peek();
    if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.' && c != '_') break;
    if (c != '_') run += c;
    ++cursor.pos;
  }
  // Parsed with exceptions off, so a run that is not JSON gives a value that is no number. `1_000`
  // becomes 1000, while `0x10` and `.5` come back as strings.
  JsValue number = JsValue::parse(run, nullptr, false);
  if (number.is_number()) return normalise_number(std::move(number));
  return JsValue(run);
}

std::string_view read_js_identifier(JsCursor& cursor) {
  skip_js_blank(cursor);
  const std::size_t start = cursor.pos;
  while (!cursor.at_end()) {
    const char c = cursor.peek();
    if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '_' && c != '$') break;
    ++cursor.pos;
  }
  // Empty when no such character stands there, though the blanks before it have been passed;
  // callers test for the empty view. It points into the cursor's text, not into a copy.
  return cursor.text.substr(start, cursor.pos - start);
}

Result<void> expect_js_char(JsCursor& cursor, char expected) {
  skip_js_blank(cursor);
  if (cursor.peek() == expected && !cursor.at_end()) {
    ++cursor.pos;
    return {};
  }
  return std::unexpected(js_syntax_error(fmt::format("Expected '{}'", expected), cursor.pos));
}

Result<void> finish_js_call(JsCursor& cursor) {
  while (true) {
    skip_js_blank(cursor);
    if (cursor.peek() != ',') break;
    ++cursor.pos;
    skip_js_blank(cursor);
    // Allows a trailing comma before the parenthesis. Arguments that are dropped must still be
    // readable literals, or the whole call fails.
    if (cursor.peek() == ')') break;
    CORV_TRY(read_js_value(cursor));
  }
  return expect_js_char(cursor, ')');
}

std::string url_search_params_text(const JsValue& argument) {
  if (argument.is_string()) return argument.get<std::string>();
  if (!argument.is_object()) return "";
  std::string out;
  for (const auto& [key, value] : argument.items()) {
    // Works as a test for the first pair because each pair adds at least its `=`, even with an
    // empty key and value. `{a: 1, b: 2}` gives `a=1&b=2`.
    if (!out.empty()) out += '&';
    out += form_urlencode(key);
    out += '=';
    out += form_urlencode(json_value_to_template_text(value));
  }
  return out;
}

std::optional<std::uint32_t> read_js_hex(JsCursor& cursor, std::size_t count) {
  if (cursor.pos + count > cursor.text.size()) return std::nullopt;
  const auto value = hex_number(cursor.text.substr(cursor.pos, count));
  // The cursor moves only on success; read_escape relies on this when it falls back to reading the
  // characters as text.
  if (value) cursor.pos += count;
  return value;
}

}  // namespace corvanite::importers
