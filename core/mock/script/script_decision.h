#pragma once
// `ScriptDecision`: how a route script answered through `respond(...)`, a JSON object
// tagged by `kind`: "name" (`name`), "status" (`status`) or "custom" (the members of
// `CustomResponse`). A status that JSON text cannot carry (NaN, Infinity) arrives as its
// text and is read as that number.

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/reader/record_reader.h"
#include "core/reader/value.h"

namespace corvanite {

struct ScriptNameDecision {
  std::string name;
  bool operator==(const ScriptNameDecision&) const = default;
};
struct ScriptStatusDecision {
  double status = 0;
  bool operator==(const ScriptStatusDecision&) const = default;
};
struct CustomResponse {
  double status = 200;
  std::map<std::string, std::string> headers;  //!< sent in the order of their names
  std::string body;
  bool json = false;  //!< the body was made from a value that is not a text
  double delay_ms = 0;
  bool operator==(const CustomResponse&) const = default;
};

//! In the order of kScriptDecisionKinds.
using ScriptDecision = std::variant<ScriptNameDecision, ScriptStatusDecision, CustomResponse>;

inline constexpr std::array<std::string_view, 3> kScriptDecisionKinds{"name", "status", "custom"};

//! One decision from its JSON object, through the tagged-union reader; members a kind
//! does not use are ignored.
reader::Read<ScriptDecision> read_script_decision(const reader::Value& object);

//! A number as a script's messages show it, in its shortest decimal form: 404, 404.5,
//! NaN, Infinity.
std::string script_number_text(double value);

}  // namespace corvanite
