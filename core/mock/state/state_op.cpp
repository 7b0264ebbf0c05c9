/*
 * Turns a state operation into its tagged JSON object and back. Reading finds the tag's position
 * among the known names, then pulls in the members which that kind needs; writing starts from the
 * variant's index and adds the members its alternative has. Both directions rest on the variant
 * and kStateOpNames keeping the same order.
 */
#include "core/mock/state/state_op.h"

#include "core/reader/json_parser.h"
#include "core/reader/tagged_union.h"

namespace corvanite {

namespace {

constexpr reader::TaggedUnionSpec kStateOpUnion{"StateOp", "op", kStateOpNames};

reader::Read<std::string> state_op_key(const reader::Value& object) {
  const reader::Value* key = CORV_TRY(reader::required_union_member(object, "key"));
  return reader::read_text(*key, reader::ReadMode::Command);
}

reader::Read<nlohmann::ordered_json> state_op_value(const reader::Value& object) {
  const reader::Value* value = CORV_TRY(reader::required_union_member(object, "value"));
  return reader::value_to_json(*value);
}

}  // namespace

reader::Read<StateOp> read_state_op(const reader::Value& object) {
  // The case numbers are positions in kStateOpNames, so "inc" arrives as 2. Position 4, "clear",
  // takes the default branch, and so would a name appended to the array without a case of its own.
  switch (CORV_TRY(reader::read_union_tag(object, kStateOpUnion))) {
    case 0: return StateOp{StateSetOp{CORV_TRY(state_op_key(object)), CORV_TRY(state_op_value(object))}};
    case 1: return StateOp{StateDeleteOp{CORV_TRY(state_op_key(object))}};
    case 2: {
      // The key is read before `by`, so when both are bad the failure reported is the key's.
      std::string key = CORV_TRY(state_op_key(object));
      const reader::Value* by = CORV_TRY(reader::required_union_member(object, "by"));
      return StateOp{StateIncOp{std::move(key), CORV_TRY(reader::read_float(*by, reader::ReadMode::Command))}};
    }
    case 3: return StateOp{StatePushOp{CORV_TRY(state_op_key(object)), CORV_TRY(state_op_value(object))}};
    default: return StateOp{StateClearOp{}};
  }
}

nlohmann::ordered_json state_op_json(const StateOp& op) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["op"] = kStateOpNames[op.index()];
  std::visit(
      [&out](const auto& o) {
        using T = std::decay_t<decltype(o)>;
        // StateClearOp has no `key`, so this test must be made at compile time for the visitor to
        // build.
        if constexpr (!std::is_same_v<T, StateClearOp>) out["key"] = o.key;
        if constexpr (std::is_same_v<T, StateSetOp> || std::is_same_v<T, StatePushOp>) out["value"] = o.value;
        if constexpr (std::is_same_v<T, StateIncOp>) out["by"] = o.by;
      },
      op);
  return out;
}

}  // namespace corvanite
