// Flow documents read and written exactly: the messages of stored text (with their
// positions) and of command arguments, the node configurations' own rules, the number
// form, and round trips over a generated corpus checked against python3's json module.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/runner/flow/flow_document.h"
#include "core/reader/json_parser.h"
#include "core/reader/json_writer.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

using Json = nlohmann::ordered_json;

//! A document's text with the given nodes and wires (JSON texts of the two arrays' contents).
std::string document_text(const std::string& nodes, const std::string& edges = "") {
  return R"({"id":"f1","name":"Flow","description":"","nodes":[)" + nodes + R"(],"edges":[)" + edges +
         R"(],"viewport":{"x":0,"y":0,"zoom":1},"created_at":"","updated_at":""})";
}

// The label is JSON text, not plain text: the default is a quoted empty string, and a case can
// pass null without quotes to test the type check.
std::string node_text(const std::string& config, const std::string& label = R"("")") {
  return R"({"id":"n1","key":"k","label":)" + label + R"(,"x":1,"y":2,"config":)" + config + "}";
}

//! The line and column (from 1) of a byte offset.
std::string position_of(const std::string& text, std::size_t offset) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return fmt::format(" at line {} column {}", line, column);
}

// Holds one faulty document text. The position is given as a piece of the text instead of numbers,
// so a case stays right when the helpers' fixed parts change length.
struct TextCase {
  std::string name;
  std::string text;
  std::string message;  //!< without the position
  std::string at;       //!< the position is where this text first occurs
};

TEST(FlowDocumentText, FailuresNameTheFieldAndWhereItStands) {
  const std::string viewport = R"("viewport":{"x":0,"y":0,"zoom":1})";
  // The place reported depends on the kind of failure. A missing or repeated field, or too few
  // elements, points at the opening bracket of the structure concerned, not at the second key or
  // the end. A surplus element points at itself, and a wrong type or unknown variant points at the
  // value. When two fields are missing, the one declared earlier is named.
  const std::vector<TextCase> cases{
      {"missing created_at",
       R"({"id":"f1","name":"n","description":"","nodes":[],"edges":[],)" + viewport + R"(,"updated_at":""})",
       "missing field `created_at`", "{"},
      {"description and edges missing: the earlier one",
       R"({"id":"f1","name":"n","nodes":[],)" + viewport + R"(,"created_at":"","updated_at":""})",
       "missing field `description`", "{"},
      {"a wire naming target twice",
       document_text(node_text(R"({"kind":"start"})"), R"({"id":"e1","source":"n1","source_port":"out","target":"a","target":"a"})"),
       "duplicate field `target`", R"({"id":"e1")"},
      {"seven document elements", R"(["f1","n","",[],[],{"x":0,"y":0,"zoom":1},""])",
       "invalid length 7, expected struct FlowDocument with 8 elements", "["},
      {"nine document elements", R"(["f1","n","",[],[],{"x":0,"y":0,"zoom":1},"","","surplus"])",
       "trailing characters", R"("surplus")"},
      {"a node of seven elements",
       document_text(R"(["n1","k","",0,0,{"kind":"start"},"more"])"), "trailing characters", R"("more")"},
      {"a viewport of four elements",
       R"({"id":"f1","name":"n","description":"","nodes":[],"edges":[],"viewport":[0,0,1,9],"created_at":"","updated_at":""})",
       "trailing characters", "9]"},
      {"label null", document_text(node_text(R"({"kind":"start"})", "null")), "invalid type: null, expected a string",
       "null"},
      {"x as a text of digits", document_text(R"({"id":"n1","key":"k","label":"","x":"120","y":2,"config":{"kind":"start"}})"),
       "invalid type: string \"120\", expected f64", R"("120")"},
      {"nodes as an object",
       R"({"id":"f1","name":"n","description":"","nodes":{},"edges":[],)" + viewport + R"(,"created_at":"","updated_at":""})",
       "invalid type: map, expected a sequence", "{}"},
      {"the document a string", R"("flow")", "invalid type: string \"flow\", expected struct FlowDocument", "\""},
      {"a second document after the first", document_text("") + "\n  " + document_text(""), "trailing characters",
       "\n  {"},
      {"a node kind in capitals", document_text(node_text(R"({"kind":"Start"})")),
       "unknown variant `Start`, expected one of `start`, `http`, `condition`, `loop`, `delay`, `transform`",
       R"("Start")"},
      {"a method in lower case", document_text(node_text(R"({"method":"get","kind":"http"})")),
       "unknown variant `get`, expected one of `GET`, `POST`, `PUT`, `PATCH`, `DELETE`, `HEAD`, `OPTIONS`",
       R"("get")"},
      {"a Delay with a surplus element", document_text(node_text(R"(["delay",250,1])")),
       "invalid length 2, expected 1 element in sequence", R"(["delay")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = parse_flow_document(c.text);
    ASSERT_FALSE(read) << c.text;
    // The search takes the first match, so the marker must not occur earlier in the text. The wire
    // case therefore looks for the id e1 along with the brace, because a bare brace would match
    // the start of the document.
    std::size_t offset = c.text.find(c.at);
    ASSERT_NE(offset, std::string::npos);
    if (c.at.front() == '\n') offset += 3;  // the second document's brace
    // The whole message is compared, position included, so a change to either the wording or the
    // reported place fails the case.
    EXPECT_EQ(read.error().message, c.message + position_of(c.text, offset));
    EXPECT_EQ(read.error().kind, CoreErrorKind::SerializationError);
  }
}

TEST(FlowDocumentText, OnlyJsonWhiteSpaceMayStandAroundTheDocument) {
  const std::string doc = document_text("");
  // Space, tab, carriage return and line feed are the four white space characters of JSON, and
  // each of them stands before the document here.
  EXPECT_TRUE(parse_flow_document(" \t\r\n" + doc + "\n\n  \r\n"));
  // Empty and blank texts fail the same way, as a value that never begins. Just the start of the
  // message is compared, because the place where the text ends differs between the two.
  for (const std::string& text : {std::string(), std::string(" \n\t")}) {
    auto read = parse_flow_document(text);
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().message.starts_with("EOF while parsing a value at line ")) << read.error().message;
  }
  // The three bytes are the UTF-8 byte order mark. It is not JSON white space, so reading fails at
  // the very first byte instead of skipping it.
  auto bom = parse_flow_document("\xEF\xBB\xBF" + doc);
  ASSERT_FALSE(bom);
  EXPECT_TRUE(bom.error().message.ends_with(" at line 1 column 1")) << bom.error().message;
}

//! The outcome of reading a node configuration: its compact text, or the message.
std::string config_outcome(const std::string& json, reader::ReadMode mode) {
  auto value = reader::parse_for_mode(json, mode);
  if (!value) return value.error().message;
  auto config = reader::Codec<FlowNodeConfig>::read(*value, mode);
  if (!config) return config.error().message;
  return reader::to_json_text(*config);
}

// The outcome carries no position, unlike the messages of a whole document read from text.
struct ConfigCase {
  std::string json;
  std::string outcome;  //!< the written configuration, or the failure's message
};

TEST(FlowNodeConfigReader, KindsSettingsAndMessagesInEitherForm) {
  // This is the full written form of a start node. Inputs that leave out its settings must come
  // back as this text, which fixes the defaults: a manual trigger and 300 seconds.
  const std::string start = R"({"kind":"start","trigger":"manual","every_secs":300})";
  const std::string http =
      R"({"kind":"http","request_id":null,"method":"GET","url":"","headers":[],"body":"","body_language":"json",)"
      R"("disabled_body_paths":[],"fail_on_error_status":false,"fail_on_test_failure":false})";
  // The braces are filled with the rejected name. Because the pattern is a runtime string, it has
  // to go through fmt::runtime, as fmt otherwise wants a format it can check at compile time.
  const std::string unknown_kind =
      "unknown variant `{}`, expected one of `start`, `http`, `condition`, `loop`, `delay`, `transform`";
  // In the array form the kind comes first and is not counted in the lengths reported: ["delay"]
  // has length 0 and ["delay",250,1] has length 2. A start node can stand alone there because its
  // settings have defaults. The u32 settings accept 0 to 4294967295; one more is an invalid value,
  // while 250.0 is an invalid type although it is whole. A trigger may also be a map with a single
  // key, whose content must be null or an empty map.
  const std::vector<ConfigCase> cases{
      // Defaults, and `kind` anywhere.
      {R"({"kind":"start"})", start},
      {R"(["start"])", start},
      {R"({"every_secs":5,"trigger":"schedule","kind":"start"})", R"({"kind":"start","trigger":"schedule","every_secs":5})"},
      {R"({"kind":"start","every_secs":0})", R"({"kind":"start","trigger":"manual","every_secs":0})"},
      {R"({"kind":"http"})", http},
      {R"({"kind":"http","request_id":null})", http},
      {R"({"request_id":"r1","kind":"http","headers":[{"key":"A","value":"1"}],"body_language":"yaml"})",
       R"({"kind":"http","request_id":"r1","method":"GET","url":"","headers":[{"id":"","key":"A","value":"1",)"
       R"("description":"","enabled":true}],"body":"","body_language":"yaml","disabled_body_paths":[],)"
       R"("fail_on_error_status":false,"fail_on_test_failure":false})"},
      {R"({"kind":"loop","items":"$.body.items"})",
       R"({"kind":"loop","items":"$.body.items","max_iterations":1000,"continue_on_error":false})"},
      {R"(["delay",250])", R"({"kind":"delay","ms":250})"},
      {R"({"kind":"delay","ms":0})", R"({"kind":"delay","ms":0})"},
      {R"({"kind":"delay","ms":4294967295})", R"({"kind":"delay","ms":4294967295})"},
      // Members of other kinds are skipped unread and not written back.
      {R"({"kind":"delay","ms":5,"expression":"x","items":{"deep":[1]}})", R"({"kind":"delay","ms":5})"},
      {R"({"ms":"not a number","kind":"start"})", start},
      {R"({"kind":"transform","assignments":[{"name":"a","expression":"$.x"},["b","1",false]]})",
       R"({"kind":"transform","assignments":[{"name":"a","expression":"$.x","enabled":true},)"
       R"({"name":"b","expression":"1","enabled":false}]})"},
      {R"({"kind":"start","trigger":{"schedule":null}})", R"({"kind":"start","trigger":"schedule","every_secs":300})"},
      {R"({"kind":"start","trigger":{"schedule":{}}})", R"({"kind":"start","trigger":"schedule","every_secs":300})"},
      // The kind.
      {R"({"kind":"Start"})", fmt::format(fmt::runtime(unknown_kind), "Start")},
      {R"({"kind":"HTTP"})", fmt::format(fmt::runtime(unknown_kind), "HTTP")},
      {R"({"kind":1})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"ms":1})", "missing field `kind`"},
      {"[]", "missing field `kind`"},
      {R"("delay")", "invalid type: string \"delay\", expected internally tagged enum FlowNodeConfig"},
      {"null", "invalid type: null, expected internally tagged enum FlowNodeConfig"},
      // Required settings and the positional form.
      {R"({"kind":"condition"})", "missing field `expression`"},
      {R"({"kind":"loop"})", "missing field `items`"},
      {R"({"kind":"delay"})", "missing field `ms`"},
      {R"(["delay"])", "invalid length 0, expected struct variant FlowNodeConfig::Delay with 1 element"},
      {R"(["condition"])", "invalid length 0, expected struct variant FlowNodeConfig::Condition with 1 element"},
      {R"(["loop"])", "invalid length 0, expected struct variant FlowNodeConfig::Loop with 3 elements"},
      {R"(["delay",250,1])", "invalid length 2, expected 1 element in sequence"},
      {R"(["loop","x",1,true,0])", "invalid length 4, expected 3 elements in sequence"},
      // Setting values.
      {R"({"kind":"delay","ms":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"kind":"delay","ms":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"kind":"delay","ms":2.5})", "invalid type: floating point `2.5`, expected u32"},
      {R"({"kind":"delay","ms":250.0})", "invalid type: floating point `250.0`, expected u32"},
      {R"({"kind":"delay","ms":"250"})", "invalid type: string \"250\", expected u32"},
      {R"({"kind":"start","every_secs":null})", "invalid type: null, expected u32"},
      {R"({"kind":"condition","expression":null})", "invalid type: null, expected a string"},
      {R"({"kind":"loop","items":"x","continue_on_error":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"kind":"http","method":"get"})",
       "unknown variant `get`, expected one of `GET`, `POST`, `PUT`, `PATCH`, `DELETE`, `HEAD`, `OPTIONS`"},
      {R"({"kind":"http","body_language":"JSON"})",
       "unknown variant `JSON`, expected one of `json`, `text`, `xml`, `html`, `javascript`, `yaml`"},
      {R"({"kind":"http","headers":{}})", "invalid type: map, expected a sequence"},
      {R"({"kind":"http","headers":[{"key":"A"}]})", "missing field `value`"},
      {R"({"kind":"http","disabled_body_paths":"a"})", "invalid type: string \"a\", expected a sequence"},
      {R"({"kind":"start","trigger":{"schedule":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"kind":"start","trigger":{}})", "invalid value: map, expected map with a single key"},
      {R"({"kind":"start","trigger":{"manual":null,"schedule":null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"kind":"start","trigger":"hourly"})", "unknown variant `hourly`, expected `manual` or `schedule`"},
      {R"({"kind":"start","trigger":1})", "invalid type: integer `1`, expected string or map"},
      {R"({"kind":"transform","assignments":{}})", "invalid type: map, expected a sequence"},
      {R"({"kind":"transform","assignments":[1]})", "invalid type: integer `1`, expected struct FlowAssignment"},
      {R"({"kind":"transform","assignments":[{"name":"a"}]})", "missing field `expression`"},
      {R"({"kind":"transform","assignments":[{"expression":"a"}]})", "missing field `name`"},
      {R"({"kind":"transform","assignments":[[]]})", "invalid length 0, expected struct FlowAssignment with 3 elements"},
      {R"({"kind":"transform","assignments":[["a"]]})", "invalid length 1, expected struct FlowAssignment with 3 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // Both modes must give the same outcome for each row, so a row with a repeated key cannot go
    // in this table: there the modes differ, as the checks after the loop show.
    for (auto mode : {reader::ReadMode::Stored, reader::ReadMode::Command}) {
      EXPECT_EQ(config_outcome(c.json, mode), c.outcome);
    }
  }
  // Only stored text can hold a repeated key.
  EXPECT_EQ(config_outcome(R"({"kind":"start","kind":"start"})", reader::ReadMode::Stored), "duplicate field `kind`");
  // Repeated settings are refused just as a repeated kind is, even though both values would be
  // valid on their own.
  EXPECT_EQ(config_outcome(R"({"kind":"delay","ms":1,"ms":2})", reader::ReadMode::Stored), "duplicate field `ms`");
  // In command mode the later value wins without an error: 1 is read, then 2, and 2 is what gets
  // written.
  EXPECT_EQ(config_outcome(R"({"kind":"delay","ms":1,"ms":2})", reader::ReadMode::Command), R"({"kind":"delay","ms":2})");
}

// Holds one faulty argument as a JSON value instead of text, which is why there is no position to
// expect.
struct ArgumentCase {
  std::string name;
  Json flow;
  std::string message;
};

TEST(FlowDocumentArgument, FailuresOfTheCommandForm) {
  // The order-keeping JSON type matters here, since the positional forms below are built by
  // walking the members of this value.
  const Json valid = Json::parse(document_text(node_text(R"({"kind":"start"})")));
  // Works on a copy, so each case differs from the valid document in a single field and the cases
  // cannot affect one another.
  auto without = [&](std::string_view key) {
    Json j = valid;
    j.erase(std::string(key));
    return j;
  };
  // Assigning to an existing key replaces its value in place, so the other fields stay valid and
  // the failure can come from this one alone.
  auto with = [&](std::string_view key, Json value) {
    Json j = valid;
    j[std::string(key)] = std::move(value);
    return j;
  };
  // The values are taken in document order, from the id to updated_at, which gives the eight
  // elements of a correct positional document.
  Json nine = Json::array();
  for (const auto& [key, value] : valid.items()) nine.push_back(value);
  // The copy has to be taken while the list still holds eight elements. Dropping the last leaves
  // seven, and the surplus text added afterwards brings the original to nine.
  Json seven = nine;
  seven.erase(seven.size() - 1);
  nine.push_back("surplus");
  // A node has six positional fields, so these two are one too long and one too short.
  Json long_node = Json::array({"n1", "k", "", 0, 0, Json{{"kind", "start"}}, "more"});
  Json short_node = Json::array({"n1", "k", "", 0, 0});
  // Too few elements read as they do in stored text, apart from the position. Too many do not: an
  // argument reports its full length and "expected fewer elements in array", where stored text
  // reports trailing characters at the surplus element.
  const std::vector<ArgumentCase> cases{
      {"viewport missing", without("viewport"), "missing field `viewport`"},
      {"created_at missing", without("created_at"), "missing field `created_at`"},
      {"nine elements", nine, "invalid length 9, expected fewer elements in array"},
      {"seven elements", seven, "invalid length 7, expected struct FlowDocument with 8 elements"},
      {"a node of seven elements", with("nodes", Json::array({long_node})),
       "invalid length 7, expected fewer elements in array"},
      {"a node of five elements", with("nodes", Json::array({short_node})),
       "invalid length 5, expected struct FlowNode with 6 elements"},
      {"a wire of five elements", with("edges", Json::array({Json::array({"e", "a", "out", "b", "c"})})),
       "invalid length 5, expected fewer elements in array"},
      {"a wire that is a number", with("edges", Json::array({1})), "invalid type: integer `1`, expected struct FlowEdge"},
      {"a node that is text", with("nodes", Json::array({"n"})), "invalid type: string \"n\", expected struct FlowNode"},
      {"a viewport of four", with("viewport", Json::array({0, 0, 1, 2})),
       "invalid length 4, expected fewer elements in array"},
      {"a viewport of two", with("viewport", Json::array({0, 0})),
       "invalid length 2, expected struct FlowViewport with 3 elements"},
      {"a viewport that is null", with("viewport", nullptr), "invalid type: null, expected struct FlowViewport"},
      {"edges null", with("edges", nullptr), "invalid type: null, expected a sequence"},
      {"zoom as text", with("viewport", Json{{"x", 0}, {"y", 0}, {"zoom", "1"}}),
       "invalid type: string \"1\", expected f64"},
      {"the document a string", "flow", "invalid type: string \"flow\", expected struct FlowDocument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Dumping and parsing again turns the order-keeping value into the default nlohmann type that
    // the conversion is given here. That type sorts object keys, so these messages cannot depend
    // on the order in which the keys were written.
    auto value = reader::value_from_json(nlohmann::json::parse(c.flow.dump()));
    ASSERT_TRUE(value);
    auto read = deserialize_flow_document(*value);
    ASSERT_FALSE(read) << c.flow.dump();
    EXPECT_EQ(read.error().message, c.message);
  }
  // The three lists of the argument on their own.
  auto nodes = reader::value_from_json(nlohmann::json::parse(R"([{"id":"n","key":"k","label":"","x":1,"y":2}])"));
  // Each list has its own entry point and reports a failure inside an element just as the whole
  // document does.
  EXPECT_EQ(deserialize_flow_nodes(*nodes).error().message, "missing field `config`");
  auto edges = reader::value_from_json(nlohmann::json::parse(R"({"id":"e"})"));
  EXPECT_EQ(deserialize_flow_edges(*edges).error().message, "invalid type: map, expected a sequence");
  auto viewport = reader::value_from_json(nlohmann::json::parse("[1,2.5,3]"));
  // The array form is read as x, y, zoom, and whole numbers are accepted where a double is stored.
  EXPECT_EQ(deserialize_flow_viewport(*viewport).value(), (FlowViewport{1, 2.5, 3}));
}

TEST(FlowDocumentWriter, NumbersInTheFlowForm) {
  // Plain decimals run from 0.00001 up to just below 1e16, and values outside that range use an
  // exponent. Whole numbers in plain form get ".0", so 120 becomes 120.0, but 1e16 gets no point.
  // The rows sit on both sides of each limit: 0.00001 stays plain while 0.000001 becomes 1e-6. The
  // smallest and largest positive doubles are included too.
  const std::vector<std::pair<double, std::string>> cases{
      {0.0, "0.0"},          {-0.0, "-0.0"},       {120, "120.0"},       {0.5, "0.5"},
      {0.00001, "0.00001"},  {0.000001, "1e-6"},   {1.5e-7, "1.5e-7"},   {1e16, "1e16"},
      {1e15, "1000000000000000.0"}, {9999999999999998.0, "9999999999999998.0"}, {-2.25, "-2.25"},
      {123456789012345680.0, "1.2345678901234568e17"}, {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"}, {0.1, "0.1"}, {100.125, "100.125"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(reader::shortest_with_point_text(value), text);
    // Reading the expected text back must give the identical double, so the short form loses
    // nothing. This check cannot see the sign of zero, because -0.0 equals 0.0; the text
    // comparison before it covers that.
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
  }
  // JSON has no spelling for infinity or NaN, so both are written as null. Such a value is
  // therefore lost and cannot be read back as the number it was.
  reader::JsonWriter w(reader::DoubleForm::ShortestWithPoint);
  w.begin_array();
  w.number(std::numeric_limits<double>::infinity());
  w.number(std::nan(""));
  w.end_array();
  EXPECT_EQ(w.str(), "[null,null]");

  // A document read from text: the viewport array, integral and exponent positions.
  auto doc = parse_flow_document(
      R"({"id":"f","name":"n","description":"","nodes":[{"id":"a","key":"a","label":"","x":120,"y":1e16,)"
      R"("config":["delay",1]},["b","b","",0.000001,-0.0,{"kind":"start"}]],"edges":[],"viewport":[0,0,1],)"
      R"("created_at":"","updated_at":""})");
  ASSERT_TRUE(doc) << doc.error().message;
  // Positional nodes, configurations and viewports are read but written back as objects. Numbers
  // take the flow form whatever their spelling in the input: 120 becomes 120.0 and 0.000001
  // becomes 1e-6.
  EXPECT_EQ(json_write_flow_document(*doc),
            R"({"id":"f","name":"n","description":"","nodes":[{"id":"a","key":"a","label":"","x":120.0,"y":1e16,)"
            R"("config":{"kind":"delay","ms":1}},{"id":"b","key":"b","label":"","x":1e-6,"y":-0.0,)"
            R"("config":{"kind":"start","trigger":"manual","every_secs":300}}],"edges":[],)"
            R"("viewport":{"x":0.0,"y":0.0,"zoom":1.0},"created_at":"","updated_at":""})");
}

TEST(FlowDocumentWriter, EmptyFlowAndTheFileLayout) {
  // Without nodes and edges both lists must still be written, as empty arrays, because a text that
  // lacks either of them is refused on reading.
  FlowDocument empty;
  empty.viewport = {0, 0, 1};
  const std::string compact = json_write_flow_document(empty);
  EXPECT_EQ(compact, R"({"id":"","name":"","description":"","nodes":[],"edges":[],)"
                     R"("viewport":{"x":0.0,"y":0.0,"zoom":1.0},"created_at":"","updated_at":""})");
  EXPECT_EQ(parse_flow_document(compact).value(), empty);

  FlowDocument doc = empty;
  doc.id = "f";
  // The default HTTP settings leave the request id unset, which lets the layout checks below see
  // it written as null instead of being left out.
  FlowNode node{"n", "k", "L", 1, 2, FlowNodeConfig{FlowHttpConfig{}}};
  doc.nodes.push_back(node);
  doc.edges.push_back({"e", "n", "out", "m"});
  const std::string pretty = json_pretty_write_flow_document(doc);
  // Each level is indented by two spaces: document fields by 2, nodes by 4, their fields by 6 and
  // the configuration's fields by 8.
  EXPECT_TRUE(pretty.starts_with("{\n  \"id\": \"f\",\n")) << pretty;
  EXPECT_NE(pretty.find("\n    {\n      \"id\": \"n\",\n"), std::string::npos) << pretty;
  EXPECT_NE(pretty.find("\n      \"config\": {\n        \"kind\": \"http\",\n        \"request_id\": null,\n"),
            std::string::npos)
      << pretty;
  // An empty array stays on one line, even in the indented layout.
  EXPECT_NE(pretty.find("\"headers\": [],"), std::string::npos);
  // The text ends at the closing brace, with no line break after it.
  EXPECT_TRUE(pretty.ends_with("\n  \"updated_at\": \"\"\n}")) << pretty;
  EXPECT_EQ(parse_flow_document(pretty).value(), doc);

  reader::JsonWriter w;
  w.begin_object();
  // The helper writes both the key and the value into an object the caller has already opened. The
  // writer supplies the comma before the next key, so the two ways of writing fields can be mixed.
  json_write_trigger_field(w, FlowTrigger::Schedule);
  w.key("every_secs");
  w.unsigned_number(5);
  w.end_object();
  EXPECT_EQ(w.str(), R"({"trigger":"schedule","every_secs":5})");
}

TEST(FlowDocumentReader, ExtraKeysAreDroppedAndTheArrayFormReads) {
  const std::string text =
      R"(["f","n","d",[{"id":"a","zz":1,"key":"k","label":"l","x":0,"y":0,"config":{"kind":"start"},)"
      R"("extra":{"deep":[{"x":[]}]}}],[["e","a","out","b"]],{"zoom":2,"x":1,"y":1,"other":null},"c","u"])";
  auto doc = parse_flow_document(text);
  ASSERT_TRUE(doc) << doc.error().message;
  // Unknown keys vanish at each level tried here, even when they hold nested values. The
  // viewport's keys are given with zoom first and are written as x, y, zoom.
  EXPECT_EQ(json_write_flow_document(*doc),
            R"({"id":"f","name":"n","description":"d","nodes":[{"id":"a","key":"k","label":"l","x":0.0,"y":0.0,)"
            R"("config":{"kind":"start","trigger":"manual","every_secs":300}}],"edges":[{"id":"e","source":"a",)"
            R"("source_port":"out","target":"b"}],"viewport":{"x":1.0,"y":1.0,"zoom":2.0},"created_at":"c",)"
            R"("updated_at":"u"})");
  // The same as an argument, and `kind` last reads like first.
  auto value = reader::value_from_json(nlohmann::json::parse(text));
  EXPECT_EQ(deserialize_flow_document(*value).value(), *doc);
  // The trigger comes before the kind in this text, so it has to be kept until the kind tells how
  // to read it.
  auto last = parse_flow_document(document_text(node_text(R"({"trigger":"schedule","kind":"start"})")));
  auto first = parse_flow_document(document_text(node_text(R"({"kind":"start","trigger":"schedule"})")));
  ASSERT_TRUE(last && first);
  EXPECT_EQ(*last, *first);
}

// ---- round trips over a generated corpus ----

std::string random_text(std::mt19937& random) {
  // The pieces cover characters that JSON must escape, the unescaped DEL byte, and UTF-8 sequences
  // of two, three and four bytes. Each piece is complete UTF-8, so any joining of them is valid
  // too; the nlohmann dump used later throws on invalid UTF-8.
  static const std::vector<std::string> pieces{"a", "Z", " ", "\"", "\\", "\n", "\t", "\r", "\b", "\f",
                                               "/", "\x7f", "\x01", "\x1f", "\xC3\xA9", "\xE2\x82\xAC",
                                               "\xF0\x9F\x98\x80", "{{x}}", "\xD0\x96", "0"};
  std::string out;
  // Zero to seven pieces are joined, so empty texts occur as well.
  const int n = static_cast<int>(random() % 8);
  for (int i = 0; i < n; ++i) out += pieces[random() % pieces.size()];
  return out;
}

double random_number(std::mt19937& random) {
  // Half of the numbers come from this list, which includes negative zero and values around the
  // limits where the written form changes. They are finite on purpose of the round trip: infinity
  // or NaN would be written as null and could not come back equal.
  static const std::vector<double> specials{0.0, -0.0, 120, 1e16, 0.000001, 1.5e-7, -3.25, 1e-5, 1e300, 7.0e-300};
  if (random() % 2 == 0) return specials[random() % specials.size()];
  std::uniform_real_distribution<double> d(-1e6, 1e6);
  return d(random);
}

FlowNodeConfig random_config(std::mt19937& random, std::size_t kind) {
  // Callers pass a running number, and the remainder picks one of the six kinds.
  switch (kind % 6) {
    // The generator yields full 32-bit values, so the cast loses nothing and the u32 settings are
    // tried over their whole range.
    case 0: return {FlowStartSettings{random() % 2 ? FlowTrigger::Schedule : FlowTrigger::Manual,
                                      static_cast<std::uint32_t>(random())}};
    case 1: {
      FlowHttpConfig http;
      if (random() % 2) http.request_id = random_text(random);
      // The divisor has to match the number of methods, seven, as the one for the body languages
      // has to match six. A larger one would cast to a value that has no name to write; a smaller
      // one would leave some untested.
      http.method = static_cast<HttpMethod>(random() % 7);
      http.url = random_text(random);
      http.headers.push_back({random_text(random), random_text(random), random_text(random), random_text(random),
                              random() % 2 == 0});
      http.body = random_text(random);
      http.body_language = static_cast<RawBodyLanguage>(random() % 6);
      http.disabled_body_paths = {random_text(random), random_text(random)};
      http.fail_on_error_status = random() % 2;
      http.fail_on_test_failure = random() % 2;
      return {http};
    }
    case 2: return {FlowConditionSettings{random_text(random)}};
    case 3: return {FlowLoopSettings{random_text(random), static_cast<std::uint32_t>(random()), random() % 2 == 0}};
    case 4: return {FlowDelaySettings{static_cast<std::uint32_t>(random())}};
    // The second assignment is left at its defaults, so the list also carries an element with
    // nothing set.
    default: return {FlowTransformSettings{{{random_text(random), random_text(random), random() % 2 == 0}, {}}}};
  }
}

std::vector<FlowDocument> generated_corpus() {
  // The seed is fixed, so a failure traced to a document's index can be reproduced with the same
  // standard library.
  std::mt19937 random(20261228);
  std::vector<FlowDocument> corpus;
  for (int d = 0; d < 60; ++d) {
    FlowDocument doc;
    doc.id = random_text(random);
    doc.name = random_text(random);
    doc.description = random_text(random);
    // The first document has no nodes, and so no edges either. The others have one to seven nodes.
    const std::size_t nodes = d == 0 ? 0 : 1 + random() % 7;
    for (std::size_t i = 0; i < nodes; ++i) {
      // Elements of a braced list are evaluated from left to right, which keeps the sequence of
      // random draws fixed. Adding the document and node indices makes the kinds rotate: document
      // 4 starts with a delay, then a transform, then a start node.
      doc.nodes.push_back({random_text(random), random_text(random), random_text(random), random_number(random),
                           random_number(random), random_config(random, d + i)});
    }
    for (std::size_t i = 0; i < nodes / 2; ++i) {
      // The ends of these wires are random texts that need not name any node, and they must still
      // come back unchanged.
      doc.edges.push_back({random_text(random), random_text(random), random_text(random), random_text(random)});
    }
    doc.viewport = {random_number(random), random_number(random), random_number(random)};
    doc.created_at = "2026-12-28T03:00:00+00:00";
    doc.updated_at = random_text(random);
    corpus.push_back(std::move(doc));
  }
  return corpus;
}

//! The text with every number token outside strings replaced by "#".
std::string numbers_aside(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      // Strings are copied whole so that digits inside them survive. A backslash skips two bytes,
      // so an escaped quote does not end the string.
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
      out.append(text, i, j + 1 - i);
      i = j + 1;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      while (i < text.size() && std::string_view("+-.eE0123456789").find(text[i]) != std::string_view::npos) ++i;
      out += '#';
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

TEST(FlowDocumentRoundTrip, GeneratedCorpusComesBackUnchangedEverywhere) {
  const auto corpus = generated_corpus();
  Json texts = Json::array();
  for (const auto& doc : corpus) {
    SCOPED_TRACE(texts.size());
    const std::string compact = json_write_flow_document(doc);
    auto from_text = parse_flow_document(compact);
    ASSERT_TRUE(from_text) << from_text.error().message << "\n" << compact;
    EXPECT_EQ(*from_text, doc);
    // Comparing the rewritten text also catches a lost minus sign on zero, which comparing doubles
    // would miss.
    EXPECT_EQ(json_write_flow_document(*from_text), compact);
    auto value = reader::value_from_json(nlohmann::json::parse(compact));
    ASSERT_TRUE(value);
    auto from_argument = deserialize_flow_document(*value);
    ASSERT_TRUE(from_argument) << from_argument.error().message;
    EXPECT_EQ(*from_argument, doc);
    const std::string pretty = json_pretty_write_flow_document(doc);
    EXPECT_EQ(parse_flow_document(pretty).value(), doc);
    texts.push_back({{"compact", compact}, {"pretty", pretty}});
  }
  // python3 reads every text with the same values and key order, and lays it out the same.
  testing::TempDir dir;
  const auto input = dir / "texts.json";
  {
    std::FILE* f = std::fopen(input.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The texts are stored as JSON strings inside a JSON array, so their own escapes and line
    // breaks reach python3 exactly as written.
    const std::string all = texts.dump();
    std::fwrite(all.data(), 1, all.size(), f);
    // Closing flushes the buffered data, which must be on disk before python3 opens the file.
    std::fclose(f);
  }
  // The hook sees the members before they become a dict, which would silently merge repeated keys.
  // A failed assertion ends the script before it prints its result. The result is dumped with the
  // default ASCII escaping, so the console's encoding cannot alter it.
  const std::string script =
      "import json,sys\n"
      "def pairs(items):\n"
      "    keys=[k for k,_ in items]\n"
      "    assert len(keys)==len(set(keys)), keys\n"
      "    return dict(items)\n"
      "out=[]\n"
      "for t in json.load(open(sys.argv[1],encoding='utf-8')):\n"
      "    v=json.loads(t['compact'],object_pairs_hook=pairs)\n"
      "    p=json.loads(t['pretty'],object_pairs_hook=pairs)\n"
      "    assert v==p\n"
      "    out.append({'compact':json.dumps(v,ensure_ascii=False,separators=(',',':')),"
      "'pretty':json.dumps(v,indent=2,ensure_ascii=False)})\n"
      "sys.stdout.write(json.dumps(out))\n";
  const auto script_path = dir / "check.py";
  {
    std::FILE* f = std::fopen(script_path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(script.data(), 1, script.size(), f);
    std::fclose(f);
  }
  const Json python =
      Json::parse(testing::shell_output("python3 " + testing::shell_quote(script_path.string()) + " " +
                                        testing::shell_quote(input.string())));
  ASSERT_EQ(python.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    // The order-keeping type compares objects as sequences of members, so a different key order
    // fails even when the values agree.
    const std::string ours = texts[i]["compact"];
    // Same values (numbers compared by value) in the same key order.
    EXPECT_EQ(Json::parse(python[i]["compact"].get<std::string>()), Json::parse(ours));
    // Python spells some numbers differently, for example 1e-06 for 1e-6, so number tokens are
    // masked before the layouts are compared. Strings stay in, which checks the escaping byte for
    // byte as well.
    EXPECT_EQ(numbers_aside(python[i]["pretty"].get<std::string>()), numbers_aside(texts[i]["pretty"]));
  }
}

TEST(FlowDocumentText, NestingIsBounded) {
  // The 200 arrays are balanced and sit under a key that would otherwise be skipped, so depth is
  // the only fault, and the limit has to hold for ignored content too.
  std::string deep = document_text(node_text(R"({"kind":"start","extra":)" + std::string(200, '[') +
                                             std::string(200, ']') + "}"));
  auto read = parse_flow_document(deep);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().message.starts_with("recursion limit exceeded at line 1 column ")) << read.error().message;
}

}  // namespace
}  // namespace corvanite
