/*
 * Turns collections and environments into named files held in memory, collections first. Both
 * loops draw names from one shared list, and the skip count runs across all collections so that it
 * ends in at most one warning.
 */
#include <fmt/core.h>

#include "core/transfer/export/export_file_names.h"
#include "core/transfer/export/export_formats.h"
#include "core/transfer/postman/postman_export.h"

namespace corvanite::transfer {

Result<FormatFiles> render_postman_export(const std::vector<Collection>& collections,
                                          const std::vector<Environment>& environments) {
  FormatFiles out;
  std::vector<std::string> used;  // collection and environment files share one folder
  std::uint32_t skipped = 0;
  for (const auto& collection : collections) {
    std::string name = unique_file_name(collection.name, used) + ".postman_collection.json";
    out.files.push_back({std::move(name), postman_collection_document(collection, skipped)});
  }
  for (const auto& environment : environments) {
    std::string name = unique_file_name(environment.name, used) + ".postman_environment.json";
    out.files.push_back({std::move(name), postman_environment_document(environment)});
  }
  // The words follow the count: 1 gives "request was left out", 3 gives "requests were left out",
  // and 0 adds no warning.
  if (skipped != 0) {
    out.warnings.push_back(fmt::format(
        "{} WebSocket / gRPC / MQTT / Socket.IO request{} left out: Postman collection files only hold HTTP and "
        "GraphQL requests. Use the Corvanite format to keep them.",
        skipped, skipped == 1 ? " was" : "s were"));
  }
  return out;
}

}  // namespace corvanite::transfer
