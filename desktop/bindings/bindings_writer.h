#pragma once
// Writes the user interface's typed bindings (ui/src/gen/commands.ts) and the JSON
// schema of the command types (ui/src/gen/schema.json) from the typed command list.
// Both outputs are deterministic: generating twice gives the same bytes, so the
// committed files can be compared with a fresh generation.

#include <filesystem>
#include <string>

#include "core/error.h"
#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {

struct GeneratedBindings {
  std::string commands_ts;
  std::string schema_json;
};

inline constexpr std::string_view kBindingsFile = "commands.ts";
inline constexpr std::string_view kSchemaFile = "schema.json";

GeneratedBindings generate_bindings(const CommandTable& table);

class TypeCollection;
//! The TypeScript declarations of a collection's types, as the bindings hold them.
std::string types_typescript(const TypeCollection& types);
//! A schema whose `definitions` are the collection's types, as the bindings' schema holds them.
std::string types_schema(const TypeCollection& types);

//! Writes both files into `dir` (created when missing). StorageError naming the file
//! that could not be written.
Status write_bindings(const CommandTable& table, const std::filesystem::path& dir);

}  // namespace corvanite::desktop
