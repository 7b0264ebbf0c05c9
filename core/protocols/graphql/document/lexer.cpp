/*
 * Scans GraphQL text into tokens, one call at a time, each call resuming at the end of the token
 * it is given and throwing a failure with a byte offset when the bytes fit no token. The current
 * line is kept in the lexer, not taken from the previous token, so tokens have to be requested in
 * text order and once each. Strings and numbers are first stamped with their starting line and
 * then completed by their own readers. Columns come from a cache for tokens read in order, and
 * from a full scan of the text for arbitrary offsets.
 */
#include "core/protocols/graphql/document/lexer.h"

#include <fmt/core.h>

#include <vector>

#include "core/util/utf8.h"

namespace corvanite::graphql {
namespace {

// Takes an int so that read_number can pass -1 for the end of the text, which is neither a digit
// nor a letter.
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_name_start(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_name_continue(int c) { return is_name_start(c) || is_digit(c); }

//! Decodes one UTF-8 character; false for a malformed or overlong sequence or a surrogate.
bool decode_utf8(std::string_view text, std::size_t at, char32_t& cp, std::size_t& size) {
  // The caller guarantees that `at` lies inside the text. On failure cp may already hold partial
  // bits, so it is meaningful only after a true result.
  const auto b0 = static_cast<unsigned char>(text[at]);
  if (b0 < 0x80) {
    cp = b0;
    size = 1;
    return true;
  }
  std::size_t n = 0;
  char32_t min = 0;
  // The lead byte gives the length and the top bits, and min is the smallest code point that needs
  // that length. The bytes C0 80 decode to 0, below 0x80, and are refused as overlong.
  if ((b0 & 0xE0) == 0xC0) n = 2, cp = b0 & 0x1F, min = 0x80;
  else if ((b0 & 0xF0) == 0xE0) n = 3, cp = b0 & 0x0F, min = 0x800;
  else if ((b0 & 0xF8) == 0xF0) n = 4, cp = b0 & 0x07, min = 0x10000;
  else return false;
  if (at + n > text.size()) return false;
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(text[at + i]);
    if ((b & 0xC0) != 0x80) return false;
    // Each following byte adds six bits: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  size = n;
  return true;
}

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

//! The four hexadecimal digits at `at` as a number; -1 when any is missing or no digit.
int read_hex4(std::string_view text, std::size_t at) {
  // A short tail gives -1 and no partial number, so callers can compare the result directly with
  // the surrogate ranges.
  if (at + 4 > text.size()) return -1;
  int out = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const int h = hex_value(static_cast<unsigned char>(text[at + i]));
    if (h < 0) return -1;
    out = out * 16 + h;
  }
  return out;
}

bool is_scalar_value(char32_t cp) { return cp <= 0xD7FF || (cp >= 0xE000 && cp <= 0x10FFFF); }

// Returns the full length for a line of nothing but blanks, and dedent_block_lines uses that
// equality as its test for a blank line.
std::size_t leading_white_space(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return i;
}

//! A block string's value from its raw lines: the common indentation of every line but the
//! first is removed, and leading and trailing blank lines are dropped.
std::string dedent_block_lines(const std::vector<std::string>& lines) {
  // Raw lines "", "    a", "      b" and "  " give common 4, first 1 and last 2, so the value is
  // "a", a line break and "  b".
  std::size_t common = static_cast<std::size_t>(-1);
  std::size_t first = lines.size();
  std::size_t last = 0;
  bool any = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t indent = leading_white_space(lines[i]);
    // Blank lines neither lower the common indentation nor move the bounds, so a short blank line
    // in the middle cannot stop the other lines from being dedented.
    if (indent == lines[i].size()) continue;
    if (!any) first = i;
    any = true;
    last = i;
    if (i != 0 && indent < common) common = indent;
  }
  if (!any) return {};
  std::string out;
  for (std::size_t i = first; i <= last; ++i) {
    if (i != first) out += '\n';
    if (i == 0) out += lines[i];
    else out += common < lines[i].size() ? std::string_view(lines[i]).substr(common) : std::string_view();
  }
  return out;
}

}  // namespace

GraphqlPosition position_of_offset(std::string_view text, std::size_t offset) {
  std::uint32_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    } else if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') {
        if (i + 1 >= offset) break;  // an offset on the "\n" of "\r\n" stays on this line
        ++i;
      }
      ++line;
      line_start = i + 1;
    }
  }
  std::uint32_t column = 1;
  for (std::size_t i = line_start; i < offset && i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character, so skipping them makes a multi-byte
    // character count as one column.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  }
  return {line, column};
}

// Punctuators carry their own quotes while token classes do not, so a caller can append the text
// to "Expected " and get either Expected "{" or Expected Name.
std::string_view token_kind_text(TokenKind kind) {
  switch (kind) {
    case TokenKind::Sof: return "<SOF>";
    case TokenKind::Eof: return "<EOF>";
    case TokenKind::Bang: return "\"!\"";
    case TokenKind::Dollar: return "\"$\"";
    case TokenKind::Amp: return "\"&\"";
    case TokenKind::ParenL: return "\"(\"";
    case TokenKind::ParenR: return "\")\"";
    case TokenKind::Spread: return "\"...\"";
    case TokenKind::Colon: return "\":\"";
    case TokenKind::Equals: return "\"=\"";
    case TokenKind::At: return "\"@\"";
    case TokenKind::BracketL: return "\"[\"";
    case TokenKind::BracketR: return "\"]\"";
    case TokenKind::BraceL: return "\"{\"";
    case TokenKind::Pipe: return "\"|\"";
    case TokenKind::BraceR: return "\"}\"";
    case TokenKind::Name: return "Name";
    case TokenKind::Int: return "Int";
    case TokenKind::Float: return "Float";
    case TokenKind::String: return "String";
    case TokenKind::BlockString: return "BlockString";
  }
  return "?";
}

std::string token_text(const Token& token) {
  std::string out(token_kind_text(token.kind));
  switch (token.kind) {
    case TokenKind::Name:
    case TokenKind::Int:
    case TokenKind::Float: out += fmt::format(" \"{}\"", token.raw); break;
    // Names and numbers are shown as written in the source, strings by their resolved value. A
    // punctuator gets no second part because its kind already spells it.
    case TokenKind::String:
    case TokenKind::BlockString: out += fmt::format(" \"{}\"", token.value); break;
    default: break;
  }
  return out;
}

void Lexer::fail_at(std::size_t offset, std::string unexpected, std::string expected) const {
  throw GraphqlLexFailure{offset, std::move(unexpected), std::move(expected)};
}

std::string Lexer::describe_char_at(std::size_t offset) const {
  // Number errors can point just past the last byte, as with "1." at the end of the text, so the
  // end needs a description too.
  if (offset >= text_.size()) return "<EOF>";
  char32_t cp = 0;
  std::size_t size = 0;
  if (!decode_utf8(text_, offset, cp, size)) {
    return fmt::format("byte 0x{:02X} (not UTF-8)", static_cast<unsigned char>(text_[offset]));
  }
  // A double quote is wrapped in single quotes so that it does not merge with the quotes around
  // it. Printable ASCII is shown as is, and other characters as U+ with at least four digits, a
  // tab being U+0009.
  if (cp >= 0x20 && cp <= 0x7E) return cp == '"' ? "'\"'" : fmt::format("\"{}\"", static_cast<char>(cp));
  return fmt::format("U+{:04X}", static_cast<std::uint32_t>(cp));
}

GraphqlPosition Lexer::position(const Token& token) {
  // Counting continues from the last token on the same line, so a long line is not rescanned for
  // each token. A different line or an earlier token restarts at the line's beginning. The initial
  // cached line start equals no real offset, so the first call restarts as well.
  if (cached_line_start_ != token.line_start || cached_offset_ > token.start) {
    cached_line_start_ = token.line_start;
    cached_offset_ = token.line_start;
    cached_column_ = 1;
  }
  for (std::size_t i = cached_offset_; i < token.start; ++i) {
    if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++cached_column_;
  }
  cached_offset_ = token.start;
  return {static_cast<std::uint32_t>(token.line), cached_column_};
}

Token Lexer::next(const Token& previous) {
  // A default token ends at 0, so passing one starts the scan at the first byte.
  std::size_t pos = previous.end;
  const std::size_t n = text_.size();
  Token token;
  // Writes to the shared local token and returns a copy. For strings and numbers it is called with
  // an empty range just to record the line; their readers then set the kind, end and raw text.
  auto make = [&](TokenKind kind, std::size_t start, std::size_t end) {
    token.kind = kind;
    token.start = start;
    token.end = end;
    token.line = line_;
    token.line_start = line_start_;
    token.raw = text_.substr(start, end - start);
    return token;
  };
  while (pos < n) {
    // The unsigned conversion is needed for bytes from 0x80 up, which a signed char would make
    // negative, so that case 0xEF would not match.
    const auto c = static_cast<unsigned char>(text_[pos]);
    switch (c) {
      case ' ':
      case '\t':
      case ',':
        ++pos;
        // Inside this switch, continue resumes scanning at the new position, while break moves on
        // to the number, name and error checks below.
        continue;
      case '\n':
        ++pos;
        ++line_;
        line_start_ = pos;
        continue;
      case '\r':
        pos += (pos + 1 < n && text_[pos + 1] == '\n') ? 2 : 1;
        ++line_;
        line_start_ = pos;
        continue;
      case 0xEF:  // a byte-order mark, U+FEFF
        // The mark is skipped wherever it stands between tokens. Any other character starting with
        // 0xEF falls through to the error at the bottom.
        if (pos + 2 < n && static_cast<unsigned char>(text_[pos + 1]) == 0xBB &&
            static_cast<unsigned char>(text_[pos + 2]) == 0xBF) {
          pos += 3;
          continue;
        }
        break;
      case '#': {
        // A comment runs to the line's end; a character that is not UTF-8 ends it and is
        // reported where it stands.
        ++pos;
        while (pos < n && text_[pos] != '\n' && text_[pos] != '\r') {
          char32_t cp = 0;
          std::size_t size = 0;
          if (!decode_utf8(text_, pos, cp, size)) break;
          pos += size;
        }
        continue;
      }
      case '!': return make(TokenKind::Bang, pos, pos + 1);
      case '$': return make(TokenKind::Dollar, pos, pos + 1);
      case '&': return make(TokenKind::Amp, pos, pos + 1);
      case '(': return make(TokenKind::ParenL, pos, pos + 1);
      case ')': return make(TokenKind::ParenR, pos, pos + 1);
      case '.':
        // One or two dots form no token and end in the error below.
        if (pos + 2 < n && text_[pos + 1] == '.' && text_[pos + 2] == '.') return make(TokenKind::Spread, pos, pos + 3);
        break;
      case ':': return make(TokenKind::Colon, pos, pos + 1);
      case '=': return make(TokenKind::Equals, pos, pos + 1);
      case '@': return make(TokenKind::At, pos, pos + 1);
      case '[': return make(TokenKind::BracketL, pos, pos + 1);
      case ']': return make(TokenKind::BracketR, pos, pos + 1);
      case '{': return make(TokenKind::BraceL, pos, pos + 1);
      case '|': return make(TokenKind::Pipe, pos, pos + 1);
      case '}': return make(TokenKind::BraceR, pos, pos + 1);
      case '"':
        make(TokenKind::String, pos, pos);
        // Three quotes are tested first, since otherwise they would read as an empty string
        // followed by the start of another. A plain "" fails this test and goes to read_string.
        if (pos + 2 < n && text_[pos + 1] == '"' && text_[pos + 2] == '"') read_block_string(token, pos);
        else read_string(token, pos);
        return token;
      default: break;
    }
    // A lone minus also enters here, so read_number can report the missing digit.
    if (is_digit(c) || c == '-') {
      make(TokenKind::Int, pos, pos);
      read_number(token, pos);
      return token;
    }
    if (is_name_start(c)) {
      std::size_t end = pos + 1;
      while (end < n && is_name_continue(static_cast<unsigned char>(text_[end]))) ++end;
      return make(TokenKind::Name, pos, end);
    }
    if (c == '\'') {
      fail_at(pos, "Unexpected single quote character ('), did you mean to use a double quote (\")?");
    }
    char32_t cp = 0;
    std::size_t size = 0;
    // Malformed bytes and control characters are called invalid; well-formed characters that start
    // no token are called unexpected. The short circuit keeps cp from being judged after a failed
    // decode.
    const bool valid = decode_utf8(text_, pos, cp, size) && (cp >= 0x20 || cp == '\t' || cp == '\n' || cp == '\r');
    fail_at(pos, fmt::format("{} character: {}", valid ? "Unexpected" : "Invalid", describe_char_at(pos)),
            "Expected a name, a value or a punctuator");
  }
  // The end token is empty and ends at n, so asking for the token after it gives the end token
  // again.
  return make(TokenKind::Eof, n, n);
}

void Lexer::read_number(Token& token, std::size_t start) {
  const std::size_t n = text_.size();
  // Reading past the end gives -1, which matches no character test, so the checks below need no
  // bounds tests.
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(text_[i]) : -1; };
  std::size_t pos = start;
  bool is_float = false;
  auto read_digits = [&] {
    if (!is_digit(at(pos))) fail_at(pos, "Invalid number, expected digit but got: " + describe_char_at(pos) + ".");
    while (is_digit(at(pos))) ++pos;
  };
  if (at(pos) == '-') ++pos;
  if (at(pos) == '0') {
    ++pos;
    // A leading zero must stand alone before a fraction or exponent: 0.5 is read, 01 fails at the
    // 1.
    if (is_digit(at(pos))) fail_at(pos, "Invalid number, unexpected digit after 0: " + describe_char_at(pos) + ".");
  } else {
    read_digits();
  }
  if (at(pos) == '.') {
    is_float = true;
    ++pos;
    read_digits();
  }
  if (at(pos) == 'e' || at(pos) == 'E') {
    is_float = true;
    ++pos;
    if (at(pos) == '+' || at(pos) == '-') ++pos;
    read_digits();
  }
  // Without this check 12abc would split into a number and a name. It also stops 0xF at the x and
  // 1.2.3 at the second dot.
  if (at(pos) == '.' || is_name_start(at(pos))) {
    fail_at(pos, "Invalid number, expected digit but got: " + describe_char_at(pos) + ".");
  }
  // An exponent alone makes a Float, so 1e3 is one although its value is whole.
  token.kind = is_float ? TokenKind::Float : TokenKind::Int;
  token.end = pos;
  token.raw = text_.substr(start, pos - start);
}

void Lexer::read_string(Token& token, std::size_t start) {
  const std::size_t n = text_.size();
  std::size_t pos = start + 1;
  // The chunk marks the first byte not yet copied into the value. Plain text is appended in one
  // run when an escape or the closing quote is met.
  std::size_t chunk = pos;
  std::string value;
  while (pos < n) {
    const auto c = static_cast<unsigned char>(text_[pos]);
    if (c == '"') {
      value.append(text_.substr(chunk, pos - chunk));
      token.kind = TokenKind::String;
      token.end = pos + 1;
      token.raw = text_.substr(start, token.end - start);
      token.value = std::move(value);
      return;
    }
    if (c == '\\') {
      value.append(text_.substr(chunk, pos - chunk));
      // A backslash as the last byte gives -1, which falls to the default case below and is
      // reported as an invalid escape.
      const int e = pos + 1 < n ? static_cast<unsigned char>(text_[pos + 1]) : -1;
      if (e == 'u' && pos + 2 < n && text_[pos + 2] == '{') {
        // \u{X...}: one to six hexadecimal digits naming a Unicode scalar value.
        std::uint64_t cp = 0;
        std::size_t size = 3;
        bool ok = false;
        while (size < 12 && pos + size < n) {
          const int d = static_cast<unsigned char>(text_[pos + size++]);
          if (d == '}') {
            ok = size >= 5 && cp <= 0x10FFFF && is_scalar_value(static_cast<char32_t>(cp));
            break;
          }
          const int h = hex_value(d);
          if (h < 0) break;
          cp = (cp << 4) | static_cast<std::uint64_t>(h);
        }
        if (!ok) {
          fail_at(pos, fmt::format("Invalid Unicode escape sequence: \"{}\".", text_.substr(pos, size)));
        }
        append_utf8(value, static_cast<char32_t>(cp));
        pos += size;
      } else if (e == 'u') {
        const int code = read_hex4(text_, pos + 2);
        if (code >= 0 && is_scalar_value(static_cast<char32_t>(code))) {
          append_utf8(value, static_cast<char32_t>(code));
          // Six bytes cover the backslash, the u and four digits; a surrogate pair below takes
          // twice that.
          pos += 6;
        } else if (code >= 0xD800 && code <= 0xDBFF && pos + 7 < n && text_[pos + 6] == '\\' &&
                   text_[pos + 7] == 'u' && read_hex4(text_, pos + 8) >= 0xDC00 &&
                   read_hex4(text_, pos + 8) <= 0xDFFF) {
          const int low = read_hex4(text_, pos + 8);
          append_utf8(value, 0x10000 + ((static_cast<char32_t>(code) - 0xD800) << 10) +
                                 (static_cast<char32_t>(low) - 0xDC00));
          pos += 12;
        } else {
          fail_at(pos, fmt::format("Invalid Unicode escape sequence: \"{}\".", text_.substr(pos, 6)));
        }
      } else {
        char out = 0;
        switch (e) {
          case '"': out = '"'; break;
          case '\\': out = '\\'; break;
          case '/': out = '/'; break;
          case 'b': out = '\b'; break;
          case 'f': out = '\f'; break;
          case 'n': out = '\n'; break;
          case 'r': out = '\r'; break;
          case 't': out = '\t'; break;
          default:
            fail_at(pos, fmt::format("Invalid character escape sequence: \"{}\".", text_.substr(pos, 2)));
        }
        value += out;
        pos += 2;
      }
      chunk = pos;
      continue;
    }
    // A raw line break leaves the loop just as the end of the text does, so the string is reported
    // as unterminated at that point.
    if (c == '\n' || c == '\r') break;
    char32_t cp = 0;
    std::size_t size = 0;
    // Decoding here checks the bytes and steps over whole characters; the bytes themselves are
    // copied later as part of the chunk.
    if (!decode_utf8(text_, pos, cp, size)) {
      fail_at(pos, "Invalid character within String: " + describe_char_at(pos) + ".");
    }
    pos += size;
  }
  fail_at(pos, "Unterminated string.", "Expected a closing \"");
}

void Lexer::read_block_string(Token& token, std::size_t start) {
  const std::size_t n = text_.size();
  std::size_t pos = start + 3;
  std::size_t chunk = pos;
  std::string line;
  std::vector<std::string> lines;
  // line_ advances while the block is read, but the token has to keep the line of its opening
  // quotes.
  const std::size_t start_line = line_;
  const std::size_t start_line_start = line_start_;
  while (pos < n) {
    const auto c = static_cast<unsigned char>(text_[pos]);
    if (c == '"' && pos + 2 < n && text_[pos + 1] == '"' && text_[pos + 2] == '"') {
      line.append(text_.substr(chunk, pos - chunk));
      lines.push_back(std::move(line));
      token.kind = TokenKind::BlockString;
      token.end = pos + 3;
      token.raw = text_.substr(start, token.end - start);
      token.line = start_line;
      token.line_start = start_line_start;
      token.value = dedent_block_lines(lines);
      return;
    }
    // Only a backslash before three quotes is an escape here; any other backslash stays in the
    // value as ordinary text.
    if (c == '\\' && pos + 3 < n && text_[pos + 1] == '"' && text_[pos + 2] == '"' && text_[pos + 3] == '"') {
      line.append(text_.substr(chunk, pos - chunk));
      chunk = pos + 1;  // keep the three quotes, drop the backslash
      pos += 4;
      continue;
    }
    if (c == '\n' || c == '\r') {
      line.append(text_.substr(chunk, pos - chunk));
      // The line break itself is not stored. Lines are rejoined with "\n", so "\r\n" and "\r" in
      // the source both become "\n" in the value.
      lines.push_back(std::move(line));
      // A moved-from string has an unspecified content, so it is cleared before the next line is
      // collected.
      line.clear();
      pos += (c == '\r' && pos + 1 < n && text_[pos + 1] == '\n') ? 2 : 1;
      // The lexer's own line state has to follow the breaks inside the block, or the tokens after
      // it would get wrong positions.
      ++line_;
      line_start_ = pos;
      chunk = pos;
      continue;
    }
    char32_t cp = 0;
    std::size_t size = 0;
    if (!decode_utf8(text_, pos, cp, size)) {
      fail_at(pos, "Invalid character within String: " + describe_char_at(pos) + ".");
    }
    pos += size;
  }
  fail_at(pos, "Unterminated string.", "Expected a closing \"\"\"");
}

}  // namespace corvanite::graphql
