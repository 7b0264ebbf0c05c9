/*
 * Renders a CoreError as display text, debug text and the JSON reply, and adds context to its
 * message. The kind's name and phrase come from the kCoreErrorKinds table, while the message is
 * used as stored and is escaped in the debug form alone.
 */
#include "core/error.h"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

namespace corvanite {

std::string_view kind_name(CoreErrorKind kind) {
  // The kind's numeric value is the table index, so kCoreErrorKinds must list its rows in the
  // enum's order.
  return kCoreErrorKinds[static_cast<std::size_t>(kind)].name;
}

std::string_view kind_phrase(CoreErrorKind kind) {
  return kCoreErrorKinds[static_cast<std::size_t>(kind)].phrase;
}

std::string CoreError::display() const {
  std::string out(kind_phrase(kind));
  out += message;
  return out;
}

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  // Read as unsigned, UTF-8 bytes from 0x80 up fail the `< 0x20` test and pass through unescaped.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string CoreError::debug(bool multiline) const {
  if (multiline) {
    return fmt::format("{}(\n    {},\n)", kind_name(kind), debug_quote(message));
  }
  return fmt::format("{}({})", kind_name(kind), debug_quote(message));
}

nlohmann::ordered_json CoreError::reply() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["kind"] = std::string(kind_name(kind));
  out["message"] = message;
  return out;
}

CoreError with_error_context(CoreError error, std::string_view context) {
  // Editing the by-value copy keeps the kind and storage_code, so a retry can still decide by the
  // code after context is added.
  error.message = fmt::format("{}: {}", context, error.message);
  return error;
}

}  // namespace corvanite
