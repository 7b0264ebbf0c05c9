#pragma once
// The export core: the chosen collections and environments prepared under the secret
// mode, then rendered by the chosen format into files with relative names. Nothing is
// written to disk; the plan and the export both start here, so they agree on names,
// counts and warnings.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/transfer/export/export_formats.h"
#include "core/transfer/export/export_types.h"
#include "core/transfer/transfer_model.h"

namespace corvanite {
struct SendContext;
}

namespace corvanite::transfer {

struct ExportBundle {
  std::vector<ExportFile> files;          //!< in the order they are written
  std::vector<Collection> collections;    //!< as exported, after the secret mode
  std::vector<Environment> environments;  //!< as exported
  std::vector<std::string> warnings;      //!< the preparation's, then the format's
  std::uint32_t secrets_in_plain_text = 0;
};

//! The native format's one file: the document stamped `exported_at`, named after the one
//! collection or the one environment (through sanitize_file_name) or "Corvanite export",
//! with ".corvanite.json".
FormatFiles render_native_export(const std::vector<Collection>& collections,
                                 const std::vector<Environment>& environments,
                                 std::chrono::system_clock::time_point exported_at);

//! Prepares and renders an export. Fails before anything else when nothing is chosen
//! (InvalidConfig), for an unknown collection or environment id (NotFound), when the
//! environments cannot be listed, and with the error of a format that cannot render.
//! Unreadable keychain entries are never failures: they become warnings (an environment
//! variable then left out) or empty values (a passphrase).
Result<ExportBundle> build_export_files(const SendContext& engine, const ExportOptions& options);

}  // namespace corvanite::transfer
