#pragma once
// The typed command list: what the user interface's bindings are generated from. Each
// entry is derived from one row of the command table, so the list cannot disagree with
// what the dispatcher serves: the same name, the same argument keys in the same order,
// the types of the readers that read them and of the writer of the result.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/bindings/type_collection.h"
#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {

struct CommandArgDescription {
  std::string name;  //!< snake_case, as the body names the parameter
  std::string key;   //!< camelCase, as the interface passes it
  reader::TypeInfo type;
};

struct CommandDescription {
  std::string name;
  bool asynchronous = true;
  //! The comment's lines joined by "\n", each beginning with one blank; empty when none.
  std::string documentation;
  std::vector<CommandArgDescription> arguments;
  std::optional<reader::TypeInfo> result;  //!< none: the command answers nothing (null)
  std::string error = "CoreError";
};

//! "env_id" from "envId": each upper-case letter becomes "_" and its lower case.
std::string snake_case_of(std::string_view key);

//! One entry per JSON command of the table, in the table's order; the raw-byte commands
//! have none. Every named type an entry refers to is added to `types`.
std::vector<CommandDescription> command_type_list(const CommandTable& table, TypeCollection& types);

}  // namespace corvanite::desktop
