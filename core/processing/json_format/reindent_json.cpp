#include "core/processing/json_format/reindent_json.h"

#include <algorithm>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/reader/json_parser.h"
#include "core/util/text.h"

namespace corvanite {
namespace {

constexpr std::string_view kIndent = "  ";

//! One code point of the input; an invalid UTF-8 sequence stands as one piece with
//! `code_point` -1 (an ordinary character to the layout).
struct Piece {
  std::int32_t code_point = -1;
  std::size_t begin = 0;
  std::size_t end = 0;
};

std::vector<Piece> split_code_points(std::string_view text) {
  std::vector<Piece> pieces;
  pieces.reserve(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    pieces.push_back({c, static_cast<std::size_t>(start), static_cast<std::size_t>(i)});
  }
  return pieces;
}

bool is_white_space(std::int32_t c) { return c >= 0 && u_isUWhiteSpace(c); }

//! Letters and digits in the Unicode sense: Alphabetic, or a numeric general category.
bool is_word_character(std::int32_t c) {
  if (c < 0) return false;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::int32_t last_code_point(const std::string& out) {
  if (out.empty()) return -1;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(out.data());
  std::int32_t end = static_cast<std::int32_t>(out.size());
  UChar32 c;
  U8_PREV(bytes, 0, end, c);
  return c;
}

class Reindenter {
 public:
  explicit Reindenter(std::string_view text) : text_(text), pieces_(split_code_points(text)) {
    out_.reserve(text.size() + text.size() / 4);
    check_.reserve(text.size());
  }

  void run() {
    while (i_ < pieces_.size()) step();
    while (!out_.empty() && is_white_space(last_code_point(out_))) trim_last_code_point();
  }

  std::string& output() { return out_; }
  const std::string& validation_copy() const { return check_; }

 private:
  std::string_view text_;
  std::vector<Piece> pieces_;
  std::size_t i_ = 0;
  std::string out_;
  std::string check_;  //!< layout white space and comments dropped, each template as `0`
  std::size_t depth_ = 0;
  bool pending_space_ = false;

  std::int32_t at(std::size_t k) const { return k < pieces_.size() ? pieces_[k].code_point : -1; }
  std::string_view bytes(std::size_t from, std::size_t to) const {
    const std::size_t begin = pieces_[from].begin;
    const std::size_t end = to < pieces_.size() ? pieces_[to].begin : text_.size();
    return text_.substr(begin, end - begin);
  }
  //! The first index at or after `k` that is not white space.
  std::size_t skip_white_space(std::size_t k) const {
    while (k < pieces_.size() && is_white_space(pieces_[k].code_point)) ++k;
    return k;
  }
  void trim_last_code_point() {
    const auto* data = reinterpret_cast<const std::uint8_t*>(out_.data());
    std::int32_t end = static_cast<std::int32_t>(out_.size());
    UChar32 c;
    U8_PREV(data, 0, end, c);
    out_.resize(static_cast<std::size_t>(end));
  }
  void line_break(std::size_t depth) {
    out_ += '\n';
    for (std::size_t d = 0; d < depth; ++d) out_ += kIndent;
  }

  void step() {
    const std::int32_t c = at(i_);
    if (is_white_space(c)) {
      const std::int32_t last = last_code_point(out_);
      if (is_word_character(last) || last == '-' || last == '.') pending_space_ = true;
      ++i_;
      return;
    }
    if (c == '"') return copy_string();
    if (c == ',') return comma();
    if (c == '/' && at(i_ + 1) == '/') return comment();
    if (c == ':') {
      out_ += ": ";
      check_ += ':';
      pending_space_ = false;
      ++i_;
      return;
    }
    if (c == '{' && at(i_ + 1) == '{') return template_text();
    if (c == '{' || c == '[') return open(c == '{' ? '}' : ']');
    if (c == '}' || c == ']') return close(static_cast<char>(c));
    // Anything else: letters, digits, signs, dots, a single slash, any other character.
    const std::string_view piece = bytes(i_, i_ + 1);
    if (pending_space_) {
      out_ += ' ';
      check_ += ' ';
    }
    out_ += piece;
    check_ += piece;
    pending_space_ = false;
    ++i_;
  }

  void copy_string() {
    std::size_t k = i_ + 1;
    while (k < pieces_.size() && at(k) != '"') k += at(k) == '\\' ? 2 : 1;
    k = std::min(k + 1, pieces_.size());
    const std::string_view s = bytes(i_, k);
    out_ += s;
    check_ += s;
    pending_space_ = false;
    i_ = k;
  }

  void comma() {
    out_ += ',';
    check_ += ',';
    const std::size_t next = skip_white_space(i_ + 1);
    if (next < pieces_.size() && at(next) != '}' && at(next) != ']') line_break(depth_);
    pending_space_ = false;
    ++i_;
  }

  void comment() {
    std::size_t k = i_;
    while (k < pieces_.size() && at(k) != '\n') ++k;
    if (!out_.empty() && out_.back() != '\n' && out_.back() != ' ') out_ += ' ';
    std::size_t end = k;
    while (end > i_ && is_white_space(at(end - 1))) --end;
    out_ += bytes(i_, end);
    line_break(depth_);
    pending_space_ = false;
    i_ = k;
  }

  void template_text() {
    std::size_t k = i_ + 2;
    while (k < pieces_.size() && !(at(k) == '}' && at(k + 1) == '}')) ++k;
    k = std::min(k + 2, pieces_.size());
    if (pending_space_) out_ += ' ';
    out_ += bytes(i_, k);
    check_ += '0';
    pending_space_ = false;
    i_ = k;
  }

  void open(char closer) {
    const std::string_view opener = bytes(i_, i_ + 1);
    out_ += opener;
    check_ += opener;
    pending_space_ = false;
    const std::size_t next = skip_white_space(i_ + 1);
    if (at(next) == closer) {
      out_ += closer;
      check_ += closer;
      i_ = next + 1;
      return;
    }
    line_break(depth_ + 1);
    ++depth_;
    ++i_;
  }

  void close(char closer) {
    while (!out_.empty() && (out_.back() == '\n' || out_.back() == ' ')) out_.pop_back();
    line_break(depth_ > 1 ? depth_ - 1 : 0);
    out_ += closer;
    check_ += closer;
    if (depth_ > 0) --depth_;
    pending_space_ = false;
    ++i_;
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
  Reindenter layout(text);
  layout.run();
  result.text = std::move(layout.output());
  if (auto parsed = reader::parse_json_value(layout.validation_copy()); !parsed) {
    result.valid_json = false;
    result.error = position_first(parsed.error().message);
  }
  return result;
}

}  // namespace corvanite
