#pragma once
// The two steps of an export as the interface sees them: the plan (which files, one or
// several, how many secrets in plain text, the warnings) and the export itself, which
// builds the same files afresh and writes them where the user pointed. Both block: the
// commands run them on the blocking pool.

#include <string>
#include <vector>

#include "core/error.h"
#include "core/transfer/export/export_build.h"
#include "core/transfer/export/export_types.h"

namespace corvanite {
struct SendContext;
}

namespace corvanite::transfer {

//! True when the export is exactly one file whose name holds no "/".
bool is_single_file_export(const std::vector<ExportFile>& files);

Result<ExportPlan> export_collections_plan(const SendContext& engine, const ExportOptions& options);

//! Writes the files: a one-file export to `target` itself, any other into the folder
//! `target` at each file's relative name (all names checked by resolve_folder_path before
//! the first file is written). Missing folders are created ("Cannot create '<dir>':
//! <why>"). Each file goes to a temporary name beside it and is renamed into place, so a
//! failed write ("Cannot write '<path>': <why>") leaves no partial file; the files written
//! before it stay. With `private_files` new files get mode 0600. Returns the paths
//! written, "\" turned into "/".
Result<std::vector<std::string>> write_export_files(const std::vector<ExportFile>& files, const std::string& target,
                                                    bool private_files);

//! Builds the export afresh and writes it with write_export_files; files carrying secrets
//! in plain text are readable by their owner only.
Result<ExportResult> export_collections(const SendContext& engine, const ExportOptions& options,
                                        const std::string& target);

}  // namespace corvanite::transfer
