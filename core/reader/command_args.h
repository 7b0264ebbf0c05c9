#pragma once
// Reading one argument of a command call from its argument object. A failure here stops
// the command before its body runs and goes back to the interface as a bare text (not
// as a kind/message error reply): "invalid args `<key>` for command `<command>`: <reason>".

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/reader/record_reader.h"

namespace corvanite::reader {

//! "invalid args `<key>` for command `<command>`: <reason>"
std::string invalid_argument_text(std::string_view key, std::string_view command, std::string_view reason);
//! "command <command> missing required key <key>"
std::string missing_argument_reason(std::string_view command, std::string_view key);

//! A required argument: absent fails; any present value, null included, is read as T.
template <class T>
std::expected<T, std::string> required_argument(const Value& args, std::string_view command, std::string_view key) {
  const Value* v = args.kind == ValueKind::Object ? args.find(key) : nullptr;
  if (v == nullptr) {
    return std::unexpected(invalid_argument_text(key, command, missing_argument_reason(command, key)));
  }
  auto x = Codec<T>::read(*v, ReadMode::Command);
  if (!x) return std::unexpected(invalid_argument_text(key, command, x.error().message));
  return std::move(*x);
}

//! An optional argument: absent or null gives no value; anything else is read as T.
template <class T>
std::expected<std::optional<T>, std::string> optional_argument(const Value& args, std::string_view command,
                                                               std::string_view key) {
  const Value* v = args.kind == ValueKind::Object ? args.find(key) : nullptr;
  if (v == nullptr || v->kind == ValueKind::Null) return std::optional<T>{};
  auto x = Codec<T>::read(*v, ReadMode::Command);
  if (!x) return std::unexpected(invalid_argument_text(key, command, x.error().message));
  return std::optional<T>(std::move(*x));
}

}  // namespace corvanite::reader
