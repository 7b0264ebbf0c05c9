#pragma once
// A dataset: the table a data run iterates over, one row per iteration, one column per
// data variable. It is read from CSV or JSON text (pasted, or a data file's text), never
// changes afterwards and is shared read-only by the dataset store and every run that uses
// it. Parsing is a pure function of its inputs: no file, no engine state.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/reader/record_reader.h"

namespace corvanite {

//! How a text is read; a parsed dataset carries `csv` or `json`, never `auto`.
enum class DatasetFormat : std::uint8_t { Auto, Csv, Json };
inline constexpr std::array<std::string_view, 3> kDatasetFormatNames{"auto", "csv", "json"};
inline constexpr std::array<std::string_view, 3> kDatasetFormatDocs{
    "JSON when the text starts with `[` or `{`, else CSV.", "", ""};
constexpr reader::EnumSpec describe_enum(reader::tag<DatasetFormat>) {
  return {"DatasetFormat", kDatasetFormatNames, {}, kDatasetFormatDocs};
}

//! A dataset holds at least one and at most this many rows.
inline constexpr std::size_t kMaxDatasetRows = 100000;
//! ...and at most this many columns (JSON's "value" column aside).
inline constexpr std::size_t kMaxDatasetColumns = 500;
//! A preview shows at most this many rows; the run uses them all.
inline constexpr std::size_t kPreviewRows = 20000;

struct Dataset {
  std::vector<std::string> columns;
  //! In input order; the value at position k belongs to column k. A CSV row may be
  //! shorter than the columns (a missing value reads as empty), never longer.
  std::vector<std::vector<std::string>> rows;
  std::string source;  //!< the file's name, or "Pasted data"
  DatasetFormat format = DatasetFormat::Csv;
};

//! A parsed dataset as the interface previews it.
struct DatasetPreview {
  std::string dataset_id;
  std::string source;
  DatasetFormat format = DatasetFormat::Csv;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;  //!< the first kPreviewRows rows
  std::uint32_t row_count = 0;
  bool preview_truncated = false;

  bool operator==(const DatasetPreview&) const = default;
};

CORV_DECLARE_RECORD(DatasetPreview);

//! The dataset of a text (UTF-8): a byte-order mark is dropped; an empty or white-space
//! text fails; `csv` and `json` read as they say, `auto` reads JSON when the first
//! character that is not white space is "[" or "{", CSV otherwise. Every failure is
//! InvalidConfig with a sentence that says what is wrong ("The data has a header but no
//! rows.", "CSV line 7: …", "The JSON cannot be read: … at line 3 column 9", …), except
//! that a `cancel` set by another thread (the engine shutting down) ends the parse soon
//! with Cancelled "Reading the data was cancelled.".
Result<Dataset> parse_dataset(std::string_view text, DatasetFormat format, std::string source,
                              const std::atomic<bool>* cancel = nullptr);

//! The preview of a kept dataset: its first kPreviewRows rows, copied.
DatasetPreview build_dataset_preview(std::string dataset_id, const Dataset& dataset);

}  // namespace corvanite
