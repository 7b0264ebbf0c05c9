#pragma once
// A data file read for a run, on the user's say-so: its bytes (at most 50 MiB, checked
// before and while reading), its text (UTF-8), the format its extension suggests and its
// name as the dataset's source label, parsed.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/runner/data_driven/dataset.h"

namespace corvanite {

//! Data files can be up to 50 MiB.
inline constexpr std::uint64_t kMaxDataFileBytes = 50ull * 1024 * 1024;

//! The format a data file's name suggests: "csv", "tsv" and "txt" (any letter case) give
//! csv, "json" gives json, anything else and no extension give auto.
DatasetFormat dataset_format_for_file_name(std::string_view file_name);

//! The last component of a path (trailing slashes and "." components aside), invalid
//! UTF-8 replaced; empty for a root or a last component "..".
std::string dataset_source_label(std::string_view path);

//! The dataset of the file at `path` (links followed). Fails with StorageError "Could not
//! read '<path>': <system error>" when it cannot be opened or read, InvalidConfig
//! "'<path>' is 50.0 MB; data files can be up to 50 MB." when it is larger than the limit
//! (from its size, or from a read that passes the limit: a device or a growing file is
//! never read on without end), "'<path>' is not UTF-8 text.", or parse_dataset's failure.
//! It blocks: callers run it on the blocking pool; `cancel` ends the parse as
//! parse_dataset's does.
Result<Dataset> load_dataset_file(const std::string& path, const std::atomic<bool>* cancel = nullptr);

}  // namespace corvanite
