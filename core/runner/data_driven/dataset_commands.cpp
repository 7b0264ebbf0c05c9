/*
 * Joins parsing, store and preview into one step per kind of input. A failed parse returns before
 * the store is touched, so bad data never pushes out a kept dataset.
 */
#include "core/runner/data_driven/dataset_commands.h"

#include <utility>

#include "core/runner/data_driven/dataset_file.h"

namespace corvanite {

namespace {

// Previews from the shared copy the store made; `kept` holds its own reference, so the rows stay
// alive even if another thread's keep drops the entry meanwhile.
DatasetPreview keep_and_preview(DatasetStore& store, Dataset dataset) {
  KeptDataset kept = keep_dataset(store, std::move(dataset));
  return build_dataset_preview(std::move(kept.id), *kept.dataset);
}

}  // namespace

Result<DatasetPreview> load_and_keep_dataset(DatasetStore& store, const std::string& path,
                                             const std::atomic<bool>* cancel) {
  Dataset dataset = CORV_TRY(load_dataset_file(path, cancel));
  return keep_and_preview(store, std::move(dataset));
}

Result<DatasetPreview> parse_and_keep_dataset(DatasetStore& store, std::string_view text, DatasetFormat format,
                                              const std::atomic<bool>* cancel) {
  Dataset dataset = CORV_TRY(parse_dataset(text, format, std::string(kPastedDataSource), cancel));
  return keep_and_preview(store, std::move(dataset));
}

}  // namespace corvanite
