/*
 * Turns a data source's text into a dataset and cuts the preview shown from it. parse_dataset
 * prepares the text, hands it to one of two readers and then applies what holds for both: at least
 * one row, and the source label. build_dataset_preview works later, on the finished dataset.
 */
#include "core/runner/data_driven/dataset.h"

#include <algorithm>
#include <utility>

#include <fmt/core.h>

#include "core/runner/data_driven/dataset_readers.h"
#include "core/reader/record_table.h"
#include "core/util/text.h"

namespace corvanite {


const reader::RecordSpec<DatasetPreview>& describe_record(reader::tag<DatasetPreview>) {
  using R = DatasetPreview;
  static constexpr std::array kFields{
      CORV_FIELD(R, dataset_id),
      CORV_FIELD(R, source),
      CORV_FIELD(R, format),
      CORV_FIELD(R, columns),
      CORV_FIELD(R, rows, reader::Presence::Defaulted, "The first [`PREVIEW_ROWS`] rows."),
      CORV_FIELD(R, row_count),
      CORV_FIELD(R, preview_truncated),
  };
  static constexpr reader::RecordSpec<R> kSpec{"DatasetPreview", kFields, "A parsed dataset as the UI previews it."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DatasetPreview)

namespace {

//! Skips leading Unicode white space.
std::string_view without_leading_whitespace(std::string_view text) {
  // The trimmed view points into `text`, so the distance between the two starts is the leading
  // white space: "  [1] " gives 2, and "[1] " is returned.
  const std::string_view trimmed = trim_unicode_whitespace(text);
  return trimmed.empty() ? trimmed : text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

}  // namespace

Result<Dataset> parse_dataset(std::string_view text, DatasetFormat format, std::string source,
                              const std::atomic<bool>* cancel) {
  // The mark goes first: it would otherwise stand before a "[" and make JSON look like CSV below.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (is_blank_text(text)) return dataset_error("The data is empty. Paste CSV with a header line, or a JSON array.");
  bool as_json = format == DatasetFormat::Json;
  if (format == DatasetFormat::Auto) {
    // Used only to choose; the reader still gets the leading white space, so line numbers in its
    // messages count from the top. "{" picks JSON too, so that an object is refused with the JSON
    // reader's own message.
    const std::string_view rest = without_leading_whitespace(text);
    as_json = rest.starts_with('[') || rest.starts_with('{');
  }
  Dataset dataset = CORV_TRY(as_json ? read_json_dataset(text, cancel) : read_csv_dataset(text, cancel));
  if (dataset.rows.empty()) return dataset_error("The data has a header but no rows.");
  dataset.source = std::move(source);
  return dataset;
}

DatasetPreview build_dataset_preview(std::string dataset_id, const Dataset& dataset) {
  // With 25000 rows, 20000 are copied, `row_count` says 25000 and the preview is truncated; with
  // exactly 20000 it is not.
  const std::size_t shown = std::min(dataset.rows.size(), kPreviewRows);
  DatasetPreview preview;
  preview.dataset_id = std::move(dataset_id);
  preview.source = dataset.source;
  preview.format = dataset.format;
  preview.columns = dataset.columns;
  preview.rows.assign(dataset.rows.begin(), dataset.rows.begin() + static_cast<std::ptrdiff_t>(shown));
  preview.row_count = static_cast<std::uint32_t>(dataset.rows.size());
  preview.preview_truncated = dataset.rows.size() > kPreviewRows;
  return preview;
}

}  // namespace corvanite
