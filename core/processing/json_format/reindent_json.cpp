#include "core/processing/json_format/reindent_json.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/reader/json_parser.h"
#include "core/util/json_nesting.h"
#include "core/util/text.h"

namespace corvanite {
namespace {

constexpr std::string_view kIndent = "  ";

//! The longest UTF-8 sequence, in bytes: a code point is decoded within a window this wide,
//! so that offsets are not bound to ICU's 32-bit lengths.
constexpr std::size_t kMaxSequenceBytes = 4;

bool is_white_space(std::int32_t c) { return c >= 0 && u_isUWhiteSpace(c); }

//! Letters and digits in the Unicode sense: Alphabetic, or a numeric general category.
bool is_word_character(std::int32_t c) {
  if (c < 0) return false;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

//! Whether the walk lays the body out or makes only the validation copy.
enum class Layout { Written, Skipped };

//! One walk over the input, character by character, with no recursion at any depth. The
//! layout is written while it stays within its budget (layout_budget): a body nested deep
//! indents each line once more a level, so its layout grows with the square of its depth,
//! and the piece that would pass the budget ends it. The validation copy is made to the end
//! all the same.
class Reindenter {
 public:
  Reindenter(std::string_view text, Layout layout)
      : text_(text), writing_(layout == Layout::Written), budget_(layout_budget(text.size())) {
    if (writing_) out_.reserve(text.size() + text.size() / 4);
    check_.reserve(text.size());
  }

  //! Walks the input; with `stop_when_too_deep`, only up to the bracket that opens deeper
  //! than kMaxJsonNesting, past which the body cannot be valid JSON.
  void run(bool stop_when_too_deep) {
    while (i_ < text_.size() && !(stop_when_too_deep && too_deep_)) step();
    trim_output_white_space();
  }

  //! The brackets nested deeper than kMaxJsonNesting somewhere.
  bool too_deep() const { return too_deep_; }
  //! No layout was kept: it would pass its budget.
  bool layout_dropped() const { return dropped_; }
  std::string& output() { return out_; }
  const std::string& validation_copy() const { return check_; }

 private:
  std::string_view text_;
  std::size_t i_ = 0;  //!< byte offset of the next character
  bool writing_;       //!< the layout is still being written
  std::size_t budget_;  //!< bytes the layout may take
  bool too_deep_ = false;
  bool dropped_ = false;
  std::string out_;
  std::string check_;  //!< layout white space and comments dropped, each template as `0`
  std::size_t depth_ = 0;
  bool pending_space_ = false;
  //! The last bytes the layout was given, also once it is not written: its last character
  //! decides the spaces of the validation copy.
  std::string tail_;

  struct CodePoint {
    std::int32_t value;  //!< -1 for an invalid UTF-8 sequence (an ordinary character)
    std::size_t end;     //!< byte offset after it
  };
  CodePoint decode(std::size_t k) const {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text_.data() + k);
    const auto window = static_cast<std::int32_t>(std::min(kMaxSequenceBytes, text_.size() - k));
    std::int32_t length = 0;
    UChar32 c;
    U8_NEXT(bytes, length, window, c);
    return {c, k + static_cast<std::size_t>(length)};
  }
  bool byte_is(std::size_t k, char c) const { return k < text_.size() && text_[k] == c; }
  //! The first offset at or after `k` that is not white space.
  std::size_t skip_white_space(std::size_t k) const {
    while (k < text_.size()) {
      const CodePoint c = decode(k);
      if (!is_white_space(c.value)) break;
      k = c.end;
    }
    return k;
  }

  void remember(std::string_view s) {
    if (s.size() >= kMaxSequenceBytes) {
      tail_.assign(s.substr(s.size() - kMaxSequenceBytes));
      return;
    }
    tail_ += s;
    if (tail_.size() > kMaxSequenceBytes) tail_.erase(0, tail_.size() - kMaxSequenceBytes);
  }
  //! Whether `bytes` more fit the layout's budget; the layout goes when they do not.
  bool room_for(std::size_t bytes) {
    if (bytes <= budget_ - out_.size()) return true;
    drop_layout();
    return false;
  }
  void write(std::string_view s) {
    remember(s);
    if (writing_ && room_for(s.size())) out_ += s;
  }
  void write(char c) { write(std::string_view(&c, 1)); }
  void line_break(std::size_t depth) {
    remember(depth > 0 ? " " : "\n");
    const std::size_t indent = depth * kIndent.size();
    if (!writing_ || !room_for(1 + indent)) return;
    out_ += '\n';
    out_.append(indent, ' ');
  }
  //! The layout's last character is a letter or digit (Unicode sense), a hyphen or a dot.
  bool layout_ends_in_word() const {
    if (tail_.empty()) return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(tail_.data());
    auto end = static_cast<std::int32_t>(tail_.size());
    UChar32 c;
    U8_PREV(bytes, 0, end, c);
    return is_word_character(c) || c == '-' || c == '.';
  }
  void trim_output_white_space() {
    while (!out_.empty()) {
      const std::size_t from = out_.size() - std::min(kMaxSequenceBytes, out_.size());
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(out_.data() + from);
      auto end = static_cast<std::int32_t>(out_.size() - from);
      UChar32 c;
      U8_PREV(bytes, 0, end, c);
      if (!is_white_space(c)) return;
      out_.resize(from + static_cast<std::size_t>(end));
    }
  }
  //! What was laid out goes, and nothing more is.
  void drop_layout() {
    dropped_ = true;
    writing_ = false;
    std::string().swap(out_);
  }

  void step() {
    const CodePoint c = decode(i_);
    switch (c.value) {
      case '"': return copy_string();
      case ',': return comma();
      case ':':
        write(": ");
        check_ += ':';
        return punctuation_written(i_ + 1);
      case '/':
        if (byte_is(i_ + 1, '/')) return comment();
        break;
      case '{':
        if (byte_is(i_ + 1, '{')) return template_text();
        return open('}');
      case '[': return open(']');
      case '}':
      case ']': return close(static_cast<char>(c.value));
      default:
        if (is_white_space(c.value)) {
          if (layout_ends_in_word()) pending_space_ = true;
          i_ = c.end;
          return;
        }
    }
    // Anything else: letters, digits, signs, dots, a single slash, any other character.
    if (pending_space_) {
      write(' ');
      check_ += ' ';
    }
    const std::string_view piece = text_.substr(i_, c.end - i_);
    write(piece);
    check_ += piece;
    pending_space_ = false;
    i_ = c.end;
  }

  //! After a step that wrote punctuation (or a string, a comment or a template): the walk
  //! goes on at `next`.
  void punctuation_written(std::size_t next) {
    pending_space_ = false;
    i_ = next;
  }

  // A string, a comment and a template end at ASCII bytes, which no other UTF-8 sequence
  // holds: their ends are found byte by byte.
  void copy_string() {
    std::size_t k = i_ + 1;
    while (k < text_.size() && text_[k] != '"') k += text_[k] == '\\' ? 2 : 1;
    k = std::min(k + 1, text_.size());
    const std::string_view s = text_.substr(i_, k - i_);
    write(s);
    check_ += s;
    punctuation_written(k);
  }

  void comma() {
    write(',');
    check_ += ',';
    const std::size_t next = skip_white_space(i_ + 1);
    if (next < text_.size() && text_[next] != '}' && text_[next] != ']') line_break(depth_);
    punctuation_written(i_ + 1);
  }

  void comment() {
    const std::size_t k = std::min(text_.find('\n', i_), text_.size());
    if (writing_ && !out_.empty() && out_.back() != '\n' && out_.back() != ' ' && room_for(1)) out_ += ' ';
    write(text_.substr(i_, k - i_));
    trim_output_white_space();  // back to the comment's last character at the most
    line_break(depth_);
    punctuation_written(k);
  }

  void template_text() {
    const std::size_t closing = text_.find("}}", i_ + 2);
    const std::size_t k = closing == std::string_view::npos ? text_.size() : closing + 2;
    if (pending_space_) write(' ');
    write(text_.substr(i_, k - i_));
    check_ += '0';
    punctuation_written(k);
  }

  void open(char closer) {
    const char opener = text_[i_];
    write(opener);
    check_ += opener;
    const std::size_t next = skip_white_space(i_ + 1);
    if (byte_is(next, closer)) {
      write(closer);
      check_ += closer;
      return punctuation_written(next + 1);
    }
    if (depth_ == kMaxJsonNesting) too_deep_ = true;
    line_break(depth_ + 1);
    ++depth_;
    punctuation_written(i_ + 1);
  }

  void close(char closer) {
    if (writing_) {
      while (!out_.empty() && (out_.back() == '\n' || out_.back() == ' ')) out_.pop_back();
    }
    line_break(depth_ > 1 ? depth_ - 1 : 0);
    write(closer);
    check_ += closer;
    if (depth_ > 0) --depth_;
    punctuation_written(i_ + 1);
  }
};

//! "expected value at line 1 column 9" -> "Line 1, column 9: expected value".
std::string position_first(const std::string& message) {
  const std::size_t at = message.rfind(" at line ");
  if (at == std::string::npos) return message;
  const std::string where = message.substr(at + 9);  // "L column C"
  const std::size_t column = where.find(" column ");
  if (column == std::string::npos) return message;
  return "Line " + where.substr(0, column) + ", column " + where.substr(column + 8) + ": " + message.substr(0, at);
}

}  // namespace

FormattedBody reindent_json_text(std::string_view text) {
  FormattedBody result;
  if (trim_unicode_whitespace(text).empty()) {
    result.text = std::string(text);
    return result;
  }
  bool dropped = false;
  {
    Reindenter layout(text, Layout::Written);
    layout.run(/*stop_when_too_deep=*/false);
    dropped = layout.layout_dropped();
    if (!dropped) result.text = std::move(layout.output());
    // Too deep a body fails here too, at the bracket that opens past the reader's bound.
    if (auto parsed = reader::parse_json_value(layout.validation_copy()); !parsed) {
      result.valid_json = false;
      result.error = position_first(parsed.error().message);
    }
  }
  if (dropped) {
    result.text = std::string(text);  // once the validation copy is gone
    if (result.valid_json) result.error = layout_left_out_text(text.size());
  }
  return result;
}

std::string layout_left_out_text(std::size_t input_bytes) {
  return fmt::format("The layout would take more than {} KB, the most a body of {} KB is laid out in; the body is left "
                     "as written",
                     layout_budget(input_bytes) / 1024, input_bytes / 1024);
}

bool is_valid_json_body(std::string_view text) {
  if (trim_unicode_whitespace(text).empty()) return true;
  Reindenter check(text, Layout::Skipped);
  check.run(/*stop_when_too_deep=*/true);
  return !check.too_deep() && reader::parse_json_value(check.validation_copy()).has_value();
}

}  // namespace corvanite
