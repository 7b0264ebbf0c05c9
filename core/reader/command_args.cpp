#include "core/reader/command_args.h"

namespace corvanite::reader {

std::string invalid_argument_text(std::string_view key, std::string_view command, std::string_view reason) {
  return msg::invalid_args(key, command, reason);
}

std::string missing_argument_reason(std::string_view command, std::string_view key) {
  return msg::missing_required_key(command, key);
}

}  // namespace corvanite::reader
