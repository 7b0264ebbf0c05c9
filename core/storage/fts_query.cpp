/*
 * Cuts UTF-8 text into runs of token characters and joins them as prefix terms: foo-bar_1 becomes
 * "foo"* AND "bar_1"*.
 */
#include "core/storage/fts_query.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace corvanite {

namespace {

bool is_token_char(UChar32 c) {
  if (c == '_') return true;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto category = u_charType(c);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

}  // namespace

std::string build_fts_query(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  std::string query, token;
  // A token cannot hold a quote, so it needs no escaping; quoted, a typed OR is a plain word.
  auto flush = [&] {
    if (token.empty()) return;
    if (!query.empty()) query += " AND ";
    query += '"';
    query += token;
    query += "\"*";
    token.clear();
  };
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // Ill-formed bytes give a negative c and so end a token, as punctuation does.
    if (c >= 0 && is_token_char(c)) {
      token.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    } else {
      flush();
    }
  }
  // A token that runs to the end of the text has met no separator.
  flush();
  return query;
}

}  // namespace corvanite
