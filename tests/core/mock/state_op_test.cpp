// Reading a route script's state operations and decisions through the tagged-union
// reader: every kind, the members a kind ignores, and the framework's texts for what does
// not read.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/mock/script/script_decision.h"
#include "core/mock/state/state_op.h"
#include "core/reader/json_parser.h"

namespace corvanite {
namespace {

using json = nlohmann::ordered_json;

// The parse result is dereferenced without a check, so a text given here must be well-formed JSON.
// The parsed value has to keep repeated keys, since the `duplicate field` row below gets its error
// from the read that follows.
reader::Read<StateOp> op_of(const std::string& text) { return read_state_op(*reader::parse_json_value(text)); }
reader::Read<ScriptDecision> decision_of(const std::string& text) {
  return read_script_decision(*reader::parse_json_value(text));
}

TEST(StateOpReader, ReadsEveryKindAndWordsWhatDoesNotRead) {
  struct Good {
    std::string text;
    StateOp op;
  };
  // A null `value` still counts as given, so the second row is a set that stores null. A member
  // that a kind does not use is not even checked for its type: clear reads with the integer 5 as
  // its `key`.
  const Good good[] = {
      {R"({"op":"set","key":"a","value":{"b":[1,null]}})", StateSetOp{"a", json::parse(R"({"b":[1,null]})")}},
      {R"({"value":null,"key":"a","op":"set"})", StateSetOp{"a", nullptr}},
      {R"({"op":"delete","key":"a","value":1})", StateDeleteOp{"a"}},
      {R"({"op":"inc","key":"a","by":2})", StateIncOp{"a", 2}},
      {R"({"op":"inc","key":"a","by":-0.5})", StateIncOp{"a", -0.5}},
      {R"({"op":"push","key":"a","value":"x"})", StatePushOp{"a", "x"}},
      {R"({"op":"clear","key":5})", StateClearOp{}},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(c.text);
    auto read = op_of(c.text);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(*read, c.op);
    // Closes the loop: the operation is written, dumped, parsed and read again, so a writer that
    // drops or renames a member fails here.
    EXPECT_EQ(*op_of(state_op_json(*read).dump()), c.op);
  }
  struct Bad {
    std::string text;
    std::string message;
  };
  // Null is not the same as absence: `"by":null` gives a type error, and the missing-field text
  // comes when `by` is left out.
  const Bad bad[] = {
      {R"([1])", "invalid type: sequence, expected internally tagged enum StateOp"},
      {R"({"key":"a"})", "missing field `op`"},
      {R"({"op":"set","op":"set","key":"a","value":1})", "duplicate field `op`"},
      {R"({"op":"Set","key":"a","value":1})",
       "unknown variant `Set`, expected one of `set`, `delete`, `inc`, `push`, `clear`"},
      {R"({"op":3})", "invalid type: integer `3`, expected variant identifier"},
      {R"({"op":"set","value":1})", "missing field `key`"},
      {R"({"op":"set","key":"a"})", "missing field `value`"},
      {R"({"op":"delete","key":7})", "invalid type: integer `7`, expected a string"},
      {R"({"op":"inc","key":"a"})", "missing field `by`"},
      {R"({"op":"inc","key":"a","by":"2"})", "invalid type: string \"2\", expected f64"},
      {R"({"op":"inc","key":"a","by":null})", "invalid type: null, expected f64"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.text);
    auto read = op_of(c.text);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message, c.message);
  }
}

TEST(ScriptDecisionReader, ReadsEveryKindWithNumbersJsonCannotCarry) {
  EXPECT_EQ(*decision_of(R"({"kind":"name","name":"OK","status":3})"), ScriptDecision{ScriptNameDecision{"OK"}});
  EXPECT_EQ(*decision_of(R"({"kind":"status","status":404.5})"), ScriptDecision{ScriptStatusDecision{404.5}});
  // NaN is not equal to itself, so an equality check cannot serve here; the member is taken out
  // and tested with isnan.
  EXPECT_TRUE(std::isnan(std::get<ScriptStatusDecision>(*decision_of(R"({"kind":"status","status":"NaN"})")).status));
  // The outer parentheses around the expected value keep the commas inside its braces from
  // splitting the macro's arguments. Its headers are listed a, b although the text has b first.
  EXPECT_EQ(*decision_of(R"({"kind":"custom","status":201,"headers":{"b":"2","a":"1"},"body":"x","json":false,)"
                         R"("delay_ms":"Infinity"})"),
            (ScriptDecision{CustomResponse{201, {{"a", "1"}, {"b", "2"}}, "x", false, INFINITY}}));
  EXPECT_EQ(decision_of(R"({"kind":"later"})").error().message,
            "unknown variant `later`, expected one of `name`, `status`, `custom`");
  // A string such as "NaN" or "Infinity" can stand for a number, but other words get the ordinary
  // type error.
  EXPECT_EQ(decision_of(R"({"kind":"status","status":"soon"})").error().message,
            "invalid type: string \"soon\", expected f64");
  EXPECT_EQ(decision_of(R"({"kind":"custom","status":200,"headers":{"a":1},"body":"","json":false,"delay_ms":0})")
                .error()
                .message,
            "invalid type: integer `1`, expected a string");
}

}  // namespace
}  // namespace corvanite
