#include "core/transfer/export/export_formats.h"

namespace corvanite::transfer {

Result<FormatFiles> render_postman_export(const std::vector<Collection>&, const std::vector<Environment>&) {
  return make_error(CoreErrorKind::InvalidConfig, "Exporting to Postman files is not available in this build of Corvanite");
}

}  // namespace corvanite::transfer
