#pragma once
// A call's argument object as the argument readers read it: the record framework's value
// tree, laid out as the JSON document of the call's arguments holds them (each key once
// with its last value, keys in byte order at every level), so that a reader meets the
// members in the same order whichever way the call was read.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/reader/value.h"

namespace corvanite::desktop {

struct CallArguments {
  //! The argument object; any other value (a call whose arguments are not an object)
  //! holds no argument.
  reader::Value tree = reader::Value::object();
  //! Arguments that cannot be read, kept out of the tree: (key, reason). Those too deep for
  //! a tree have the converter's reason, as converting the value when it is read would;
  //! those given twice or holding a repeated key the record reader's "duplicate field".
  std::vector<std::pair<std::string, std::string>> refused;

  //! The argument under `key`, or nullptr when the call has none (or only a refused one).
  const reader::Value* find(std::string_view key) const;
  //! The reason the argument under `key` cannot be read, or nullptr.
  const std::string* refused_reason(std::string_view key) const;
};

//! The arguments of a JSON document's argument value; null is an empty argument object.
CallArguments arguments_from_json(const nlohmann::json& args);

//! The arguments as a JSON document again, for readers written over one (the refused
//! ones are left out).
nlohmann::json arguments_to_json(const CallArguments& args);

}  // namespace corvanite::desktop
