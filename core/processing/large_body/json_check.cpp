/*
 * Checks that a text is exactly one JSON value, without building that value, and reports the first
 * error with its line and column. One loop alternates between expecting a value and having just
 * finished one; open brackets sit on an explicit stack, so deep nesting takes heap memory and no
 * recursion. The helpers share one cursor: they move it past what they accept and, on an error,
 * leave it where the position is to be counted. An empty optional means success throughout.
 */
#include "core/processing/large_body/json_check.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace {

// Good for one run: nothing puts the cursor back to the start.
class Checker {
 public:
  explicit Checker(std::string_view t) : t_(t) {}

  std::optional<JsonCheckError> run() {
    enum class State { Value, AfterValue } state = State::Value;
    while (true) {
      if (state == State::Value) {
        skip_ws();
        if (i_ >= t_.size()) return fail(stack_.empty() ? "EOF while parsing a value" : eof_text());
        const char c = t_[i_];
        if (c == '{' || c == '[') {
          stack_.push_back(c);
          ++i_;
          skip_ws();
          // An empty container is closed here because the Value state accepts no closing bracket:
          // `[]` goes straight to AfterValue, while `[}` fails with "expected value".
          if (i_ < t_.size() && t_[i_] == (c == '{' ? '}' : ']')) {
            ++i_;
            stack_.pop_back();
            state = State::AfterValue;
            continue;
          }
          if (c == '{') {
            if (auto e = member_key()) return e;
          }
          continue;
        }
        if (c == '"') {
          if (auto e = string()) return e;
        } else if (c == '-' || is_ascii_digit(c)) {
          if (auto e = number()) return e;
        } else if (!literal("true") && !literal("false") && !literal("null")) {
          return fail("expected value");
        }
        state = State::AfterValue;
        continue;
      }
      // After a value.
      skip_ws();
      // With no bracket open the top-level value is complete, and only white space may follow it.
      if (stack_.empty()) {
        if (i_ < t_.size()) return fail("trailing characters");
        return std::nullopt;
      }
      if (i_ >= t_.size()) return fail(eof_text());
      const char top = stack_.back();
      const char c = t_[i_];
      if (c == ',') {
        ++i_;
        skip_ws();
        // Either bracket counts, whichever container is open, and the cursor stays on it for the
        // report. A text that ends after the comma is left to member_key or the Value state.
        if (i_ < t_.size() && (t_[i_] == ']' || t_[i_] == '}')) return fail("trailing comma");
        if (top == '{') {
          if (auto e = member_key()) return e;
        }
        state = State::Value;
        continue;
      }
      // The state stays AfterValue, since the closed container is itself a finished value of its
      // parent.
      if (c == (top == '{' ? '}' : ']')) {
        ++i_;
        stack_.pop_back();
        continue;
      }
      return fail(top == '{' ? "expected `,` or `}`" : "expected `,` or `]`");
    }
  }

 private:
  std::string_view t_;
  std::size_t i_ = 0;
  std::vector<char> stack_;

  // Needs a non-empty stack; callers test that first.
  const char* eof_text() const { return stack_.back() == '{' ? "EOF while parsing an object" : "EOF while parsing a list"; }

  void skip_ws() {
    while (i_ < t_.size() && is_json_whitespace(t_[i_])) ++i_;
  }

  //! A key string, white space and the colon; the value follows.
  std::optional<JsonCheckError> member_key() {
    skip_ws();
    if (i_ >= t_.size()) return fail("EOF while parsing an object");
    if (t_[i_] != '"') return fail("key must be a string");
    if (auto e = string()) return e;
    skip_ws();
    if (i_ >= t_.size()) return fail("EOF while parsing an object");
    if (t_[i_] != ':') return fail("expected `:`");
    ++i_;
    return std::nullopt;
  }

  // Moves the cursor only on a full match, so the words can be tried in turn. What follows is not
  // looked at: a top-level `truex` fails later, at the `x`, as trailing characters.
  bool literal(std::string_view word) {
    if (t_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  // Starts on a `-` or a digit. A leading zero ends the integer part, so `01` reads as `0` and the
  // caller then rejects the `1`.
  std::optional<JsonCheckError> number() {
    if (t_[i_] == '-') ++i_;
    if (i_ >= t_.size()) return fail("EOF while parsing a value");
    if (t_[i_] == '0') {
      ++i_;
    } else if (is_ascii_digit(t_[i_])) {
      while (i_ < t_.size() && is_ascii_digit(t_[i_])) ++i_;
    } else {
      return fail("invalid number");
    }
    if (i_ < t_.size() && t_[i_] == '.') {
      ++i_;
      if (i_ >= t_.size() || !is_ascii_digit(t_[i_])) return fail("invalid number");
      while (i_ < t_.size() && is_ascii_digit(t_[i_])) ++i_;
    }
    if (i_ < t_.size() && (t_[i_] == 'e' || t_[i_] == 'E')) {
      ++i_;
      if (i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-')) ++i_;
      if (i_ >= t_.size() || !is_ascii_digit(t_[i_])) return fail("invalid number");
      while (i_ < t_.size() && is_ascii_digit(t_[i_])) ++i_;
    }
    return std::nullopt;
  }

  static bool hex(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

  std::optional<JsonCheckError> string() {
    ++i_;  // opening quote
    while (true) {
      // Plain ASCII runs go fast; quotes, escapes, control and non-ASCII bytes stop them.
      while (i_ < t_.size()) {
        const auto c = static_cast<unsigned char>(t_[i_]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++i_;
      }
      if (i_ >= t_.size()) return fail("EOF while parsing a string");
      const auto c = static_cast<unsigned char>(t_[i_]);
      if (c == '"') {
        ++i_;
        return std::nullopt;
      }
      if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c == '\\') {
        if (i_ + 1 >= t_.size()) return fail("EOF while parsing a string");
        const char e = t_[i_ + 1];
        if (e == 'u') {
          if (i_ + 6 > t_.size()) return fail("EOF while parsing a string");
          for (std::size_t k = 2; k < 6; ++k)
            if (!hex(t_[i_ + k])) return fail("invalid escape");
          i_ += 6;
          continue;
        }
        // strchr also matches the terminating zero of its list, so a zero byte after the backslash
        // needs its own test.
        if (std::strchr("\"\\/bfnrt", e) == nullptr || e == '\0') return fail("invalid escape");
        i_ += 2;
        continue;
      }
      const Utf8Step step = utf8_step(t_, i_);
      if (!step.valid) return fail("invalid unicode code point");
      i_ += step.length;
    }
  }

  //! The error at the current position: line and column counted up to it.
  JsonCheckError fail(std::string message) const {
    const std::size_t at = std::min(i_, t_.size());
    JsonCheckError e;
    e.message = std::move(message);
    std::size_t line_start = 0;
    std::uint64_t lines = 1;
    for (const char* p = t_.data(); (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(t_.data() + at - p)))) != nullptr; ++p) {
      ++lines;
      line_start = static_cast<std::size_t>(p - t_.data()) + 1;
    }
    e.line = static_cast<std::uint32_t>(std::min<std::uint64_t>(lines, 4'294'967'295u));
    // The column of the byte at fault; at the very end, of the last byte read.
    const std::size_t col = at >= t_.size() ? at - line_start : at - line_start + 1;
    // Clamped so that a huge offset does not wrap around in 32 bits.
    e.column = static_cast<std::uint32_t>(std::min<std::size_t>(col, 4'294'967'295u));
    return e;
  }
};

}  // namespace

std::optional<JsonCheckError> check_json_text(std::string_view text) { return Checker(text).run(); }

}  // namespace corvanite
