#pragma once
// The two readers behind parse_dataset (core/runner/data_driven/dataset.h), and the texts of the
// limits they share. Each takes the text after the byte-order mark and white-space checks
// and returns the columns and rows, or the InvalidConfig failure to report.

#include <atomic>
#include <expected>
#include <string>
#include <string_view>

#include "core/runner/data_driven/dataset.h"

namespace corvanite {

//! InvalidConfig with `message`, the kind of every dataset failure.
std::unexpected<CoreError> dataset_error(std::string message);
//! "The data has more than 100000 rows."
std::string too_many_rows_message();
//! "The data has more than 500 columns."
std::string too_many_columns_message();
//! The message of a parse ended by its cancel flag (the engine shutting down).
inline constexpr std::string_view kDatasetReadCancelled = "Reading the data was cancelled.";

//! CSV: the delimiter from the first line; the first record is the header (names trimmed,
//! "column_N" for an empty one, "_2", "_3", … for a repeated one); records of blanks only
//! are skipped but counted in "CSV line n"; positions past the header become "column_N"
//! columns; rows are never padded. A header of more than 500 fields fails as it is read;
//! the row limit applies as rows come, and a row that passes the column limit fails after
//! the last record. A set `cancel` ends the read with Cancelled.
Result<Dataset> read_csv_dataset(std::string_view text, const std::atomic<bool>* cancel);

//! JSON: one array; an object element's members are columns in first-seen order, any other
//! element fills the column "value"; each value as a template variable's text. A set
//! `cancel` ends the read with Cancelled (looked at between elements).
Result<Dataset> read_json_dataset(std::string_view text, const std::atomic<bool>* cancel);

}  // namespace corvanite
