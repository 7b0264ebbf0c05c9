/*
 * Formats an errno value as strerror's text followed by its number.
 */
#include "core/util/os_error.h"

#include <cstring>

#include <fmt/format.h>

namespace corvanite {

std::string os_error_text(int error) { return fmt::format("{} (os error {})", std::strerror(error), error); }

}  // namespace corvanite
