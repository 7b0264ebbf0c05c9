#pragma once
// The GraphQL lexer: one token at a time, on demand, so that a syntax error further on never
// hides an earlier one. Ignored: white space, line terminators, commas, a byte-order mark
// and comments. Failures are thrown as GraphqlLexFailure and caught by the parser's entry.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/protocols/graphql/document/document.h"

namespace corvanite::graphql {

enum class TokenKind : std::uint8_t {
  Sof, Eof, Bang, Dollar, Amp, ParenL, ParenR, Spread, Colon, Equals, At,
  BracketL, BracketR, BraceL, Pipe, BraceR, Name, Int, Float, String, BlockString,
};

struct Token {
  TokenKind kind = TokenKind::Sof;
  std::size_t start = 0;   //!< byte offset of the first byte
  std::size_t end = 0;     //!< byte offset after the last byte
  std::size_t line = 1;    //!< line of `start`
  std::size_t line_start = 0;  //!< byte offset where that line begins
  std::string_view raw;    //!< the token's bytes (Name, Int and Float use them as their value)
  std::string value;       //!< String and BlockString: the value, escapes and indentation resolved
};

//! A syntax failure at a byte offset, with its description ("Unexpected character: "?".").
struct GraphqlLexFailure {
  std::size_t offset;
  std::string unexpected;  //!< the first report line after the position
  std::string expected;    //!< the second, may be empty
};

//! Line and column of a byte offset, counted from the start of the text: lines end at
//! "\r\n", "\n" or "\r"; columns count characters.
GraphqlPosition position_of_offset(std::string_view text, std::size_t offset);

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  //! Reads the token after `previous`, which ends at previous.end.
  Token next(const Token& previous);
  //! The position of a token's first byte; cheap for tokens read in order along a line.
  GraphqlPosition position(const Token& token);
  std::string_view text() const { return text_; }

 private:
  void read_string(Token& token, std::size_t start);
  void read_block_string(Token& token, std::size_t start);
  void read_number(Token& token, std::size_t start);
  [[noreturn]] void fail_at(std::size_t offset, std::string unexpected, std::string expected = {}) const;
  std::string describe_char_at(std::size_t offset) const;

  std::string_view text_;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
  // Column cache: the last offset asked for on the cached line, and its column.
  std::size_t cached_line_start_ = static_cast<std::size_t>(-1);
  std::size_t cached_offset_ = 0;
  std::uint32_t cached_column_ = 1;
};

//! "Name", "\"{\"", "<EOF>"... as the reports name a token's kind.
std::string_view token_kind_text(TokenKind kind);
//! The kind, then the value in double quotes where the token has one.
std::string token_text(const Token& token);

}  // namespace corvanite::graphql
