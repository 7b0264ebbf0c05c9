/*
 * Supplies the current system clock time as the export stamp, so the writer itself takes its time
 * as an argument.
 */
#include "core/transfer/export/export_formats.h"
#include "core/transfer/insomnia/insomnia_export.h"

namespace corvanite::transfer {

Result<FormatFiles> render_insomnia_export(const std::vector<Collection>& collections,
                                           const std::vector<Environment>& environments) {
  return export_insomnia(collections, environments, std::chrono::system_clock::now());
}

}  // namespace corvanite::transfer
