/*
 * Converts a call's JSON arguments into the reader's value tree and looks them up by key. A failed
 * argument is kept out of the tree with its reason, so the others stay readable.
 */
#include "desktop/bridge/call_arguments.h"

#include <nlohmann/json.hpp>

#include "core/reader/json_parser.h"

namespace corvanite::desktop {

const reader::Value* CallArguments::find(std::string_view key) const {
  // With a tree that is no object, every key counts as absent.
  return tree.is_object() ? tree.find(key) : nullptr;
}

const std::string* CallArguments::refused_reason(std::string_view key) const {
  for (const auto& [name, reason] : refused) {
    if (name == key) return &reason;
  }
  return nullptr;
}

CallArguments arguments_from_json(const nlohmann::json& args) {
  CallArguments out;
  if (args.is_null()) return out;
  if (!args.is_object()) {
    auto value = reader::value_from_json(args);
    out.tree = value ? std::move(*value) : reader::Value::null();
    return out;
  }
  // Each argument converted on its own, as deep as a value read from a tree may be.
  out.tree.members.reserve(args.size());
  for (auto it = args.begin(); it != args.end(); ++it) {
    auto value = reader::value_from_json(it.value());
    if (value) {
      out.tree.members.push_back(reader::Member{it.key(), std::move(*value)});
    } else {
      // Callers must ask refused_reason before find, as read_argument_into does: otherwise an
      // optional argument refused here would silently read as none.
      out.refused.emplace_back(it.key(), value.error().message);
    }
  }
  return out;
}

// Refused arguments are missing from this output, since only the tree is written.
nlohmann::json arguments_to_json(const CallArguments& args) { return nlohmann::json(reader::value_to_json(args.tree)); }

}  // namespace corvanite::desktop
