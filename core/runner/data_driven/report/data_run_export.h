#pragma once
// A stored run written to a file as its JSON record, as a JUnit XML report or as a
// self-contained HTML page. Reports are made from the run history only, never from a run
// still going on.

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/runner/data_driven/data_run_records.h"
#include "core/storage/storage.h"

namespace corvanite {

//! The report text: the record's indented JSON (no final line break), the JUnit XML
//! document or the HTML page. Only the JSON form can fail (SerializationError).
Result<std::string> export_data_run(DataRunRecord record, DataRunExportFormat format);

//! Reads the run from the history (NotFound "This run is not in the run history any
//! more." when it is not there), renders it (Internal when rendering ends abnormally) and
//! replaces `path` with the whole text, or leaves what was there when the write fails
//! (StorageError "Could not write '<path as given>': <system text>"). Folders on the way
//! are not created. Blocking: callers on the runtime run it on the blocking pool.
Status export_data_run_to_file(const Storage& storage, std::string_view run_id, DataRunExportFormat format,
                               const std::string& path);

}  // namespace corvanite
