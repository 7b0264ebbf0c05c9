#pragma once
// The records of CSV text: the double quote as the quote character (two of them inside a
// quoted field stand for one), no escape character, no comments, a record ending at LF,
// CR or CRLF outside quotes, an empty line no record, any number of fields per record,
// and no field trimmed. A quote inside a field that does not start with one is an
// ordinary character, as spreadsheet programs and TSV writers that never quote leave it;
// text after a field's closing quote, or a quoted field that never closes, makes the
// record unreadable.

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanite {

//! The delimiter of a CSV text, from its first line (up to the first LF, without a CR
//! before it): the most frequent of comma, tab and semicolon outside double quotes, ties
//! going to comma, then tab; comma when none occurs.
char csv_delimiter_of(std::string_view text);

using CsvRecord = std::vector<std::string>;

//! Hands every record of `text` to `take`, in order, until `take` returns false. Fails
//! with the description of the first record that cannot be read ("text after the closing
//! quote of a field", "a quoted field is not closed"); the records before it were handed
//! over.
std::expected<void, std::string> read_csv_records(std::string_view text, char delimiter,
                                                  const std::function<bool(CsvRecord&&)>& take);

}  // namespace corvanite
