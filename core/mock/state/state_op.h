#pragma once
// `StateOp`: one change of the shared mock state, as a route script records it. A JSON
// object tagged by its member `op`: "set" (`key`, `value`), "delete" (`key`), "inc"
// (`key`, `by`), "push" (`key`, `value`) and "clear"; members a kind does not use are
// ignored.

#include <array>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/reader/record_reader.h"
#include "core/reader/value.h"

namespace corvanite {

struct StateSetOp {
  std::string key;
  nlohmann::ordered_json value;
  bool operator==(const StateSetOp&) const = default;
};
struct StateDeleteOp {
  std::string key;
  bool operator==(const StateDeleteOp&) const = default;
};
struct StateIncOp {
  std::string key;
  double by = 1;
  bool operator==(const StateIncOp&) const = default;
};
struct StatePushOp {
  std::string key;
  nlohmann::ordered_json value;
  bool operator==(const StatePushOp&) const = default;
};
struct StateClearOp {
  bool operator==(const StateClearOp&) const = default;
};

//! In the order of kStateOpNames.
using StateOp = std::variant<StateSetOp, StateDeleteOp, StateIncOp, StatePushOp, StateClearOp>;

inline constexpr std::array<std::string_view, 5> kStateOpNames{"set", "delete", "inc", "push", "clear"};

//! One operation from its JSON object (read through the tagged-union reader, whose texts
//! its failures carry). `by` must be a JSON number; `value` may be any value, null
//! included.
reader::Read<StateOp> read_state_op(const reader::Value& object);

//! The operation as its JSON object: `op`, then `key`, then `value` or `by`.
nlohmann::ordered_json state_op_json(const StateOp& op);

}  // namespace corvanite
