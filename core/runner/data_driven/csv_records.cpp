#include "core/runner/data_driven/csv_records.h"

#include <utility>

#include "core/util/text.h"

namespace corvanite {

char csv_delimiter_of(std::string_view text) {
  std::string_view first_line = text.substr(0, text.find('\n'));
  if (first_line.ends_with('\r')) first_line.remove_suffix(1);
  std::size_t commas = 0, tabs = 0, semicolons = 0;
  bool in_quotes = false;
  for (char c : first_line) {
    if (c == '"') {
      in_quotes = !in_quotes;
    } else if (!in_quotes) {
      commas += c == ',';
      tabs += c == '\t';
      semicolons += c == ';';
    }
  }
  // Highest count wins; on a tie the earlier of comma, tab, semicolon.
  if (commas >= tabs && commas >= semicolons) return ',';
  if (tabs >= semicolons) return '\t';
  return ';';
}

namespace {

bool is_record_end(char c) { return c == '\n' || c == '\r'; }

}  // namespace

std::expected<void, std::string> read_csv_records(std::string_view text, char delimiter,
                                                  const std::function<bool(CsvRecord&&, const CsvRecordExcess&)>& take,
                                                  const CsvReadLimits& limits) {
  constexpr std::size_t kFieldsBetweenCancelChecks = 4096;
  const std::size_t n = text.size();
  std::size_t i = 0;
  std::size_t fields_until_check = kFieldsBetweenCancelChecks;
  CsvRecord record;
  CsvRecordExcess excess;
  std::string value;
  while (i < n) {
    // Between records: line ends here are empty lines, no records.
    if (is_record_end(text[i])) {
      ++i;
      continue;
    }
    // One record: fields until a line end outside quotes, or the end of the text.
    bool record_done = false;
    while (!record_done) {
      if (--fields_until_check == 0) {
        fields_until_check = kFieldsBetweenCancelChecks;
        if (limits.cancel != nullptr && limits.cancel->load(std::memory_order_relaxed)) {
          return std::unexpected(std::string(kCsvReadCancelled));
        }
      }
      value.clear();
      if (i < n && text[i] == '"') {
        ++i;
        for (;;) {
          const std::size_t quote = text.find('"', i);
          if (quote == std::string_view::npos) return std::unexpected(std::string("a quoted field is not closed"));
          value.append(text, i, quote - i);
          i = quote + 1;
          if (i < n && text[i] == '"') {
            value += '"';
            ++i;
            continue;
          }
          break;
        }
        if (i < n && text[i] != delimiter && !is_record_end(text[i])) {
          return std::unexpected(std::string("text after the closing quote of a field"));
        }
      } else {
        // Up to the next delimiter or line end; quotes inside are ordinary characters.
        const std::size_t start = i;
        while (i < n && text[i] != delimiter && !is_record_end(text[i])) ++i;
        value.assign(text, start, i - start);
      }
      if (record.size() < limits.max_fields) {
        record.push_back(std::move(value));
      } else {
        ++excess.fields;
        excess.blank = excess.blank && is_blank_text(value);
      }
      if (i < n && text[i] == delimiter) {
        ++i;  // another field follows, empty when the line ends here
        continue;
      }
      record_done = true;
      if (i < n) ++i;  // the line end; an LF after a CR is an empty line, skipped above
    }
    if (!take(std::exchange(record, {}), std::exchange(excess, {}))) return {};
  }
  return {};
}

std::expected<void, std::string> read_csv_records(std::string_view text, char delimiter,
                                                  const std::function<bool(CsvRecord&&)>& take) {
  return read_csv_records(
      text, delimiter, [&take](CsvRecord&& record, const CsvRecordExcess&) { return take(std::move(record)); }, {});
}

}  // namespace corvanite
