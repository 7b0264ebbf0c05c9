// Run summaries read back from stored text, and the forms every run record is written in.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/runner/flow/flow_events.h"
#include "core/runner/flow/flow_run_records.h"

namespace corvanite {
namespace {

using ojson = nlohmann::ordered_json;

//! A summary as the run task writes it, with one node result.
ojson run_summary_value() {
  // Starting from one well-formed summary, the tests change a member, turn the value into text and
  // check that the reader takes it or fails with a known message, then that writing gives one
  // fixed form. Events are compared with their whole text or the part that matters. The JSON type
  // used here keeps members in the order they were added, so comparing text also checks the order
  // of the fields, and the order of the members below is part of what is tested.
  return ojson::parse(
      R"J({"run_id":"r","flow_id":"f","flow_name":"F","trigger":"manual","status":"success",)J"
      R"J("started_at":"2026-01-01T00:00:00+00:00","duration_ms":1234.5,"error":null,"nodes":[)J"
      R"J({"node_id":"s","key":"start","title":"Start (start)","kind":"start","state":"success","detail":"Started",)J"
      R"J("output":"{}","output_truncated":false,"error":null,"port":"out","duration_ms":0.5,"executions":1,)J"
      R"J("execution_id":null}],"succeeded":1,"failed":0,"skipped":0,"variables":"{}"})J");
}

std::string run_summary_text_with(const std::function<void(ojson&)>& change) {
  ojson v = run_summary_value();
  change(v);
  return v.dump();
}

TEST(FlowRunSummaryReading, StoredTextReadsBackOrFailsWithItsPosition) {
  struct Case {
    const char* what;
    std::function<void(ojson&)> change;
    std::string failure;  //!< the message's start; empty: the text reads
  };
  // `error` and `port` may be missing, `nodes` and `output_truncated` may not, and an unknown
  // member is skipped however deep it is. A status may be written as an object with its name and
  // null, but not with a map in place of the null. 4294967296 is 2^32, one more than a u32 holds.
  // Numbers convert one way only: 12 is fine for a duration, 2.0 is refused for a count.
  const std::vector<Case> cases = {
      {"as written", [](ojson&) {}, ""},
      {"no error member", [](ojson& v) { v.erase("error"); }, ""},
      {"an extra member", [](ojson& v) { v["note"] = {{"deep", {1, {2, {{"x", nullptr}}}}}}; }, ""},
      {"status as a unit object", [](ojson& v) { v["status"] = {{"failed", nullptr}}; }, ""},
      {"no port", [](ojson& v) { v["nodes"][0].erase("port"); }, ""},
      {"an integral duration", [](ojson& v) { v["duration_ms"] = 12; }, ""},
      {"no nodes at all", [](ojson& v) { v["nodes"] = ojson::array(); }, ""},
      {"status as an object with a map", [](ojson& v) { v["status"] = {{"failed", ojson::object()}}; },
       "invalid type: map, expected unit"},
      {"status in capitals", [](ojson& v) { v["status"] = "Failed"; },
       "unknown variant `Failed`, expected one of `running`, `success`, `failed`, `cancelled`"},
      {"a status the run task never writes", [](ojson& v) { v["status"] = "queued"; },
       "unknown variant `queued`, expected one of `running`, `success`, `failed`, `cancelled`"},
      {"status as a number", [](ojson& v) { v["status"] = 1; }, "expected value"},
      {"a node state as null", [](ojson& v) { v["nodes"][0]["state"] = nullptr; }, "expected value"},
      {"an hourly trigger", [](ojson& v) { v["trigger"] = "hourly"; },
       "unknown variant `hourly`, expected `manual` or `schedule`"},
      {"a node result without output_truncated", [](ojson& v) { v["nodes"][0].erase("output_truncated"); },
       "missing field `output_truncated`"},
      {"no nodes member", [](ojson& v) { v.erase("nodes"); }, "missing field `nodes`"},
      {"nodes null", [](ojson& v) { v["nodes"] = nullptr; }, "invalid type: null, expected a sequence"},
      {"succeeded -1", [](ojson& v) { v["succeeded"] = -1; }, "invalid value: integer `-1`, expected u32"},
      {"succeeded past u32", [](ojson& v) { v["succeeded"] = 4294967296ll; },
       "invalid value: integer `4294967296`, expected u32"},
      {"succeeded 2.0", [](ojson& v) { v["succeeded"] = 2.0; }, "invalid type: floating point `2.0`, expected u32"},
      {"variables not text", [](ojson& v) { v["variables"] = ojson::object(); }, "invalid type: map, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = run_summary_text_with(c.change);
    auto read = parse_flow_run_summary(text);
    if (c.failure.empty()) {
      ASSERT_TRUE(read.has_value()) << read.error().message;
      continue;
    }
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, CoreErrorKind::SerializationError);
    // The column is left open because it depends on where in the text the changed member sits; the
    // message and the line are fixed.
    EXPECT_TRUE(read.error().message.starts_with(c.failure + " at line 1 column ")) << read.error().message;
  }
}

TEST(FlowRunSummaryReading, NormalisedFormAndArrayForms) {
  // Read and written again: every member present, strangers gone, durations with a point.
  ojson sparse = run_summary_value();
  sparse.erase("error");
  sparse["note"] = "dropped";
  sparse["duration_ms"] = 12;
  auto read = parse_flow_run_summary(sparse.dump());
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_FALSE(read->error.has_value());
  EXPECT_EQ(read->duration_ms, 12.0);
  // The expected form is the unchanged summary with only the duration replaced, so the one
  // comparison below covers the returned `error`, the dropped `note` and 12 written as 12.0.
  ojson normal = run_summary_value();
  normal["duration_ms"] = 12.0;
  EXPECT_EQ(write_flow_run_summary(*read), normal.dump());
  EXPECT_TRUE(write_flow_run_summary(*read).starts_with(R"J({"run_id":"r","flow_id":"f",)J"));
  // Holds the decimal point and the null against literal text, independent of how dump() prints
  // the expected value above.
  EXPECT_NE(write_flow_run_summary(*read).find(R"J("duration_ms":12.0,"error":null,)J"), std::string::npos);

  // The thirteen values as an array read like the object; twelve are too few, fourteen too many.
  ojson array = ojson::array();
  // Kept in a variable because items() only refers to the object; looping over a temporary would
  // leave it dangling.
  const ojson members = run_summary_value();
  // The array form has no names, so position decides which field a value fills. This works because
  // the members come in the order they were written; a type that sorts its keys would put the
  // values in the wrong places.
  for (const auto& [key, value] : members.items()) array.push_back(value);
  auto from_array = parse_flow_run_summary(array.dump());
  ASSERT_TRUE(from_array.has_value()) << from_array.error().message;
  EXPECT_EQ(*from_array, *parse_flow_run_summary(run_summary_value().dump()));
  ojson shorter = array;
  // Drops the last value, the one for `variables`, so the reader runs out after 12.
  shorter.erase(shorter.size() - 1);
  auto short_read = parse_flow_run_summary(shorter.dump());
  ASSERT_FALSE(short_read.has_value());
  EXPECT_TRUE(short_read.error().message.starts_with(
      "invalid length 12, expected struct FlowRunSummary with 13 elements at line 1 column "))
      << short_read.error().message;
  ojson longer = array;
  longer.push_back(1);
  auto long_read = parse_flow_run_summary(longer.dump());
  ASSERT_FALSE(long_read.has_value());
  // Too many values fail differently from too few: the reader stops after the thirteenth and
  // reports what follows as trailing characters, not as a wrong length.
  EXPECT_TRUE(long_read.error().message.starts_with("trailing characters at line 1 column ")) << long_read.error().message;

  // A member twice, even with the same value.
  std::string twice = run_summary_value().dump();
  // Position 1 is just after the opening brace, so `failed` now comes first and again at its usual
  // place, both times as 0.
  twice.insert(1, R"J("failed":0,)J");
  auto repeated = parse_flow_run_summary(twice);
  ASSERT_FALSE(repeated.has_value());
  EXPECT_TRUE(repeated.error().message.starts_with("duplicate field `failed` at line 1 column "))
      << repeated.error().message;
  // After the closing brace only whitespace may follow; a lone x is enough to fail. Spaces and
  // line breaks on either side are accepted, as the next check shows.
  EXPECT_FALSE(parse_flow_run_summary(run_summary_value().dump() + " x").has_value());
  EXPECT_TRUE(parse_flow_run_summary(" \n" + run_summary_value().dump() + "\t\r\n").has_value());
}

TEST(FlowEventWriting, EveryFieldIsWrittenInOrderAndTheTagComesFirst) {
  EXPECT_EQ(flow_event_json(FlowsChangedEvent{}), R"J({"type":"flows_changed"})J");
  // Only the node, the state and the time are set, so the expected text shows how the rest is
  // written when unset: optional fields as null, the detail as empty text, the flag as false. No
  // field is left out, and the whole number 3 gets a decimal point.
  FlowNodeUpdate bare;
  bare.node_id = "n";
  bare.state = FlowNodeState::Running;
  bare.at_ms = 3;
  EXPECT_EQ(flow_event_json(FlowNodeEvent{"r", "f", bare}),
            R"J({"type":"node","run_id":"r","flow_id":"f","update":{"node_id":"n","state":"running",)J"
            R"J("iteration":null,"at_ms":3.0,"duration_ms":null,"detail":"","output":null,"output_truncated":false,)J"
            R"J("error":null,"port":null,"wait_ms":null,"execution_id":null}})J");
  // Iteration 0 has to be written as 0: it is the first item of a loop, while null means no
  // iteration.
  EXPECT_EQ(flow_event_json(FlowEdgeEvent{"r", "f", "e", true, 0}),
            R"J({"type":"edge","run_id":"r","flow_id":"f","edge_id":"e","fired":true,"iteration":0})J");
  EXPECT_EQ(flow_event_json(FlowRunStartedEvent{"r", "f", "F", FlowTrigger::Schedule, "t"}),
            R"J({"type":"run_started","run_id":"r","flow_id":"f","flow_name":"F","trigger":"schedule","started_at":"t"})J");
  FlowRunSummary summary;
  // JSON has no way to write infinity, so such a duration becomes null and the event stays valid
  // JSON.
  summary.duration_ms = std::numeric_limits<double>::infinity();
  EXPECT_NE(flow_event_json(FlowRunFinishedEvent{"r", "f", summary}).find(R"J("duration_ms":null)J"), std::string::npos);
}

}  // namespace
}  // namespace corvanite
