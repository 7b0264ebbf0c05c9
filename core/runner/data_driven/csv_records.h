#pragma once
// The records of CSV text: the double quote as the quote character (two of them inside a
// quoted field stand for one), no escape character, no comments, a record ending at LF,
// CR or CRLF outside quotes, an empty line no record, any number of fields per record,
// and no field trimmed. A quote inside a field that does not start with one is an
// ordinary character, as spreadsheet programs and TSV writers that never quote leave it;
// text after a field's closing quote, or a quoted field that never closes, makes the
// record unreadable.

#include <atomic>
#include <cstddef>
#include <expected>
#include <functional>
#include <limits>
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

//! The fields of a record past the ones kept: read to find the record's end, never kept.
struct CsvRecordExcess {
  std::size_t fields = 0;
  bool blank = true;  //!< every one of them is white space only (or empty)
};

struct CsvReadLimits {
  //! Fields kept of each record; a wider record hands over its first ones and the excess.
  std::size_t max_fields = std::numeric_limits<std::size_t>::max();
  //! Set by another thread to end the read: it then fails with kCsvReadCancelled. Looked
  //! at every few thousand fields.
  const std::atomic<bool>* cancel = nullptr;
};

inline constexpr std::string_view kCsvReadCancelled = "the read was cancelled";

//! read_csv_records within limits: time linear in the text, memory bounded by the kept
//! fields, whatever a record's width.
std::expected<void, std::string> read_csv_records(std::string_view text, char delimiter,
                                                  const std::function<bool(CsvRecord&&, const CsvRecordExcess&)>& take,
                                                  const CsvReadLimits& limits);

}  // namespace corvanite
