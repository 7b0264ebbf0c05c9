#include "core/reader/command_args.h"

#include <fmt/core.h>

namespace corvanite::reader {

std::string invalid_argument_text(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string missing_argument_reason(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

}  // namespace corvanite::reader
