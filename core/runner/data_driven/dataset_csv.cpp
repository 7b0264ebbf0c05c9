#include "core/runner/data_driven/dataset_readers.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/core.h>

#include "core/runner/data_driven/csv_records.h"
#include "core/util/text.h"

namespace corvanite {

std::unexpected<CoreError> dataset_error(std::string message) {
  return make_error(CoreErrorKind::InvalidConfig, std::move(message));
}

std::string too_many_rows_message() { return fmt::format("The data has more than {} rows.", kMaxDatasetRows); }

std::string too_many_columns_message() {
  return fmt::format("The data has more than {} columns.", kMaxDatasetColumns);
}

namespace {

//! The header's names: trimmed, "column_N" for an empty one, "_2", "_3", … after a name
//! that is taken already (each try compared with every name so far). Each base name
//! remembers the first suffix not yet tried: names are only ever added, so every suffix
//! below it is still taken, and each taken name is passed over at most once.
std::vector<std::string> csv_column_names(const CsvRecord& header) {
  std::vector<std::string> names;
  std::unordered_set<std::string> taken;
  std::unordered_map<std::string, std::size_t> next_suffix;
  names.reserve(header.size());
  for (std::size_t i = 0; i < header.size(); ++i) {
    std::string base(trim_unicode_whitespace(header[i]));
    if (base.empty()) base = fmt::format("column_{}", i + 1);
    std::string name = base;
    if (taken.contains(name)) {
      std::size_t& suffix = next_suffix.try_emplace(base, 2).first->second;
      do {
        name = fmt::format("{}_{}", base, suffix++);
      } while (taken.contains(name));
    }
    taken.insert(name);
    names.push_back(std::move(name));
  }
  return names;
}

bool is_blank_record(const CsvRecord& record) {
  return std::all_of(record.begin(), record.end(), [](const std::string& f) { return is_blank_text(f); });
}

}  // namespace

Result<Dataset> read_csv_dataset(std::string_view text, const std::atomic<bool>* cancel) {
  Dataset out;
  out.format = DatasetFormat::Csv;
  bool have_header = false;
  bool too_wide = false;                 //!< a row passed the column limit: it fails once the rows have been counted
  std::size_t records_after_header = 0;  //!< blank ones included
  std::size_t row_count = 0;             //!< rows taken, kept or not
  std::optional<CoreError> failure;
  auto take = [&](CsvRecord&& record, const CsvRecordExcess& excess) {
    if (!have_header) {
      if (excess.fields > 0) {
        failure = CoreError{CoreErrorKind::InvalidConfig, too_many_columns_message()};
        return false;
      }
      out.columns = csv_column_names(record);
      have_header = true;
      return true;
    }
    ++records_after_header;
    if (excess.blank && is_blank_record(record)) return true;
    if (row_count >= kMaxDatasetRows) {
      failure = CoreError{CoreErrorKind::InvalidConfig, too_many_rows_message()};
      return false;
    }
    ++row_count;
    // A row wider than the limit makes columns past it; the rows are still counted, since
    // their limit is reported first, but no more are kept.
    too_wide = too_wide || excess.fields > 0;
    if (too_wide) return true;
    // Positions past the header become columns of their own; no row is ever padded.
    for (std::size_t k = out.columns.size(); k < record.size(); ++k) out.columns.push_back(fmt::format("column_{}", k + 1));
    out.rows.push_back(std::move(record));
    return true;
  };
  auto read = read_csv_records(text, csv_delimiter_of(text), take, {kMaxDatasetColumns, cancel});
  if (cancel != nullptr && cancel->load()) return make_error(CoreErrorKind::Cancelled, std::string(kDatasetReadCancelled));
  if (failure) return std::unexpected(std::move(*failure));
  if (!read) {
    if (!have_header) return dataset_error("The CSV header line cannot be read: " + read.error());
    return dataset_error(fmt::format("CSV line {}: {}", records_after_header + 2, read.error()));
  }
  if (too_wide || out.columns.size() > kMaxDatasetColumns) return dataset_error(too_many_columns_message());
  return out;
}

}  // namespace corvanite
