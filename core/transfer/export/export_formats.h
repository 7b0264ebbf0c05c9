#pragma once
// What each export format makes of the prepared collections and environments: its files,
// named relative to the export's folder with "/" between segments, and the warnings of the
// format, which follow those of the preparation. Nothing here touches the disk.

#include <string>
#include <vector>

#include "core/error.h"
#include "core/transfer/transfer_model.h"

namespace corvanite::transfer {

struct ExportFile {
  std::string name;     //!< relative path inside the export, segments separated by "/"
  std::string content;  //!< the whole file, UTF-8
  bool operator==(const ExportFile&) const = default;
};

struct FormatFiles {
  std::vector<ExportFile> files;      //!< in the order written
  std::vector<std::string> warnings;  //!< whole sentences, each at most once
};

//! One collection file per collection, then one environment file per environment.
Result<FormatFiles> render_postman_export(const std::vector<Collection>& collections,
                                          const std::vector<Environment>& environments);
//! One resource-list file holding every collection and environment.
Result<FormatFiles> render_insomnia_export(const std::vector<Collection>& collections,
                                           const std::vector<Environment>& environments);
//! One folder tree per collection, with every environment in each.
Result<FormatFiles> render_bruno_export(const std::vector<Collection>& collections,
                                        const std::vector<Environment>& environments);

}  // namespace corvanite::transfer
