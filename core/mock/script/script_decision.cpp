/*
 * Turns the JSON object that holds a script's answer into a ScriptDecision, and prints numbers for
 * messages. The tag picks the alternative, and the small readers fetch its members; the first
 * member that fails ends the whole read with its error, so no half-filled decision comes out.
 */
#include "core/mock/script/script_decision.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/reader/messages.h"
#include "core/reader/tagged_union.h"

namespace corvanite {

namespace {

using reader::Value;
using reader::ValueKind;

constexpr reader::TaggedUnionSpec kScriptDecisionUnion{"ScriptDecision", "kind", kScriptDecisionKinds};

//! A number, or the text of one that JSON cannot carry.
reader::Read<double> decision_number(const Value& object, std::string_view key) {
  const Value* v = CORV_TRY(reader::required_union_member(object, key));
  if (v->kind == ValueKind::String) {
    // Just these three exact spellings stand for numbers; another text goes on to read_float.
    if (v->text == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (v->text == "Infinity") return std::numeric_limits<double>::infinity();
    if (v->text == "-Infinity") return -std::numeric_limits<double>::infinity();
  }
  return reader::read_float(*v, reader::ReadMode::Command);
}

reader::Read<std::string> decision_text(const Value& object, std::string_view key) {
  const Value* v = CORV_TRY(reader::required_union_member(object, key));
  return reader::read_text(*v, reader::ReadMode::Command);
}

reader::Read<CustomResponse> read_custom_response(const Value& object) {
  CustomResponse out;
  out.status = CORV_TRY(decision_number(object, "status"));
  const Value* headers = CORV_TRY(reader::required_union_member(object, "headers"));
  if (headers->kind != ValueKind::Object) return reader::fail(*headers, reader::msg::invalid_type(*headers, "a map"));
  for (const auto& member : headers->members) {
    // For two headers spelled alike the later value stays; names that differ in case remain
    // separate entries.
    out.headers.insert_or_assign(member.key, CORV_TRY(reader::read_text(member.value, reader::ReadMode::Command)));
  }
  out.body = CORV_TRY(decision_text(object, "body"));
  const Value* flag = CORV_TRY(reader::required_union_member(object, "json"));
  out.json = CORV_TRY(reader::read_bool(*flag, reader::ReadMode::Command));
  out.delay_ms = CORV_TRY(decision_number(object, "delay_ms"));
  return out;
}

}  // namespace

reader::Read<ScriptDecision> read_script_decision(const Value& object) {
  // The tag arrives as its position in kScriptDecisionKinds, so the cases must follow that array:
  // 0 is name, 1 is status, and custom falls to the default. A kind added to the array would be
  // read as custom until it gets its own case.
  switch (CORV_TRY(reader::read_union_tag(object, kScriptDecisionUnion))) {
    case 0: return ScriptDecision{ScriptNameDecision{CORV_TRY(decision_text(object, "name"))}};
    case 1: return ScriptDecision{ScriptStatusDecision{CORV_TRY(decision_number(object, "status"))}};
    default: return ScriptDecision{CORV_TRY(read_custom_response(object))};
  }
}

std::string script_number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // Negative zero compares equal to zero, so it prints as 0 and not as -0.
  if (value == 0) return "0";
  return fmt::format("{}", value);
}

}  // namespace corvanite
