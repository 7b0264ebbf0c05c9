/*
 * Checks that a text is exactly one JSON value and cuts the members or elements out of a top-level
 * object or array. One scanner does both in a single pass, keeping the open containers in a vector
 * instead of recursing, so deep nesting does not use up the call stack. Keys and values are handed
 * out as views into the caller's text, escapes undecoded, and hold only as long as that text does.
 * Removing white space is a separate pass that checks nothing.
 */
#include "core/util/json_check.h"

#include <cstddef>
#include <string>
#include <vector>

#include "core/util/text.h"

namespace corvanite {

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

//! With a list of parts given, the scanner notes each member of the top-level object, or
//! each element of the top-level array (its key then empty), as written.
class Scanner {
 public:
  explicit Scanner(std::string_view text, std::vector<JsonMemberText>* members = nullptr)
      : s_(text), members_(members) {}

  bool run() {
    // What the scanner expects next, and the containers open around it.
    enum class Want { Value, ValueOrClose, KeyOrClose, Key, Colon, CommaOrClose };
    // Its size is the nesting depth: 0 at the outermost value, 1 directly inside it, which is
    // where parts are noted.
    std::vector<char> open;  // '[' or '{'
    Want want = Want::Value;
    for (;;) {
      skip_space();
      if (i_ == s_.size()) return false;
      const char c = s_[i_];
      switch (want) {
        // Expected only right after '[', so "[]" passes; after a comma plain Value is expected,
        // and "[1,]" fails.
        case Want::ValueOrClose:
          if (c == ']') {
            ++i_;
            // Leaving the switch by `break` means that a value has ended, here the array itself;
            // `continue` means that more of it is to come.
            open.pop_back();
            break;
          }
          [[fallthrough]];
        case Want::Value:
          // Deeper values do not touch this, so when a nested container closes, the start still
          // points at its opening bracket.
          if (members_ && open.size() == 1) value_start_ = i_;
          if (c == '[' || c == '{') {
            ++i_;
            open.push_back(c);
            want = c == '[' ? Want::ValueOrClose : Want::KeyOrClose;
            continue;
          }
          if (!scalar()) return false;
          break;
        case Want::KeyOrClose:
          if (c == '}') {
            ++i_;
            open.pop_back();
            break;
          }
          [[fallthrough]];
        case Want::Key: {
          const std::size_t key_start = i_;
          if (c != '"' || !string()) return false;
          // Drops the quotes: for "ab" starting at 5, string() leaves i_ at 9, and the key is the
          // 2 bytes from 6.
          if (members_ && open.size() == 1) key_ = s_.substr(key_start + 1, i_ - key_start - 2);
          want = Want::Colon;
          continue;
        }
        case Want::Colon:
          if (c != ':') return false;
          ++i_;
          want = Want::Value;
          continue;
        case Want::CommaOrClose:
          if (c == ',') {
            ++i_;
            // `open` cannot be empty here, because the scan returns as soon as the outermost value
            // ends.
            want = open.back() == '[' ? Want::Value : Want::Key;
            continue;
          }
          if ((c == ']' && open.back() == '[') || (c == '}' && open.back() == '{')) {
            ++i_;
            open.pop_back();
            break;
          }
          return false;
      }
      // A value has just ended.
      if (members_ && open.size() == 1) {
        // In {"a": [1, 2]} the numbers end at depth 2 and are passed over; the inner ']' brings
        // the depth back to 1 and notes "[1, 2]" under a. The last '}' leaves depth 0 and notes
        // nothing.
        members_->push_back({open.back() == '{' ? key_ : std::string_view(), s_.substr(value_start_, i_ - value_start_)});
      }
      if (open.empty()) {
        skip_space();
        // Only white space may follow the outermost value, so "1 2" fails.
        return i_ == s_.size();
      }
      want = Want::CommaOrClose;
    }
  }

 private:
  void skip_space() {
    while (i_ < s_.size() && is_json_space(s_[i_])) ++i_;
  }

  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  bool scalar() {
    switch (s_[i_]) {
      case '"': return string();
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      // Any other character lands here too, and number() refuses it for want of a digit.
      default: return number();
    }
  }

  bool string() {
    ++i_;  // the opening quote
    while (i_ < s_.size()) {
      // Unsigned, so that bytes of multi-byte characters do not compare as below 0x20.
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++i_ == s_.size()) return false;
        const char e = s_[i_];
        if (e == 'u') {
          for (int k = 1; k <= 4; ++k) {
            if (i_ + k >= s_.size() || !is_hex_digit(s_[i_ + k])) return false;
          }
          // Stops on the last hex digit; the shared step below moves past it, as it does for a
          // one-letter escape.
          i_ += 4;
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return false;
        }
      }
      ++i_;
    }
    return false;
  }

  bool digits() {
    const std::size_t start = i_;
    while (i_ < s_.size() && is_ascii_digit(s_[i_])) ++i_;
    return i_ > start;
  }

  bool number() {
    if (s_[i_] == '-') ++i_;
    if (i_ == s_.size()) return false;
    // A leading zero stands alone: in "01" the number ends after the 0, and run() then refuses the
    // 1.
    if (s_[i_] == '0') {
      ++i_;
    } else if (!digits()) {
      return false;
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (!digits()) return false;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digits()) return false;
    }
    return true;
  }

  std::string_view s_;
  // Never set back, so a Scanner serves for one run.
  std::size_t i_ = 0;
  std::vector<JsonMemberText>* members_ = nullptr;
  std::string_view key_;
  std::size_t value_start_ = 0;
};

}  // namespace

bool is_single_json_value(std::string_view text) { return Scanner(text).run(); }

namespace {

//! The parts of a text that is one JSON value whose first character (after white space)
//! is `opener`.
std::optional<std::vector<JsonMemberText>> top_level_parts(std::string_view text, char opener) {
  // The scanner accepts a value of any kind, so the kind is settled here first.
  const std::size_t first = text.find_first_not_of(" \t\n\r");
  if (first == std::string_view::npos || text[first] != opener) return std::nullopt;
  std::vector<JsonMemberText> parts;
  if (!Scanner(text, &parts).run()) return std::nullopt;
  return parts;
}

}  // namespace

std::optional<std::string_view> json_object_member_text(std::string_view text, std::string_view key) {
  auto members = json_object_member_texts(text);
  if (!members) return std::nullopt;
  std::optional<std::string_view> found;
  for (const JsonMemberText& member : *members) {
    // No early exit: of duplicate keys the last wins, so {"a":1,"a":2} gives 2 for a. Keys are
    // compared as written, without decoding escapes.
    if (member.key == key) found = member.value;
  }
  return found;
}

std::optional<std::vector<JsonMemberText>> json_object_member_texts(std::string_view text) {
  return top_level_parts(text, '{');
}

std::optional<std::vector<std::string_view>> json_array_element_texts(std::string_view text) {
  auto parts = top_level_parts(text, '[');
  if (!parts) return std::nullopt;
  std::vector<std::string_view> elements;
  elements.reserve(parts->size());
  for (const JsonMemberText& part : *parts) elements.push_back(part.value);
  return elements;
}

std::string without_json_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      out += c;
      // The character after a backslash is copied with it, so that an escaped quote does not end
      // the string and blanks behind it are kept.
      if (c == '\\' && i + 1 < text.size()) {
        out += text[++i];
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (is_json_space(c)) continue;
    if (c == '"') in_string = true;
    out += c;
  }
  return out;
}

}  // namespace corvanite
