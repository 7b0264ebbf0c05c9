#pragma once
// The two ways a dataset enters the store: a data file read and parsed, or pasted text
// parsed. Both keep the dataset only when it parsed, and answer its preview. They block
// (reading, parsing): the commands run them on the blocking pool.

#include <string>
#include <string_view>

#include "core/runner/data_driven/dataset.h"
#include "core/runner/data_driven/dataset_store.h"

namespace corvanite {

//! The source label of pasted text.
inline constexpr std::string_view kPastedDataSource = "Pasted data";

//! load_dataset_file, kept, previewed. `cancel` ends the parse (Cancelled, nothing kept).
Result<DatasetPreview> load_and_keep_dataset(DatasetStore& store, const std::string& path,
                                             const std::atomic<bool>* cancel = nullptr);

//! parse_dataset of pasted text with the format the user picked ("Pasted data"), kept,
//! previewed. No size limit beyond what the command channel carries. `cancel` as above.
Result<DatasetPreview> parse_and_keep_dataset(DatasetStore& store, std::string_view text, DatasetFormat format,
                                              const std::atomic<bool>* cancel = nullptr);

}  // namespace corvanite
