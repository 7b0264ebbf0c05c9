#include <gtest/gtest.h>

#include "core/models/rows.h"
#include "core/reader/json_parser.h"
#include "tests/core/reader/read_case.h"

namespace corvanite {
namespace {

using testing::expect_cases;
using testing::read_ok;
using reader::ReadMode;

TEST(FormDataField, EdgeCasesInBothModes) {
  expect_cases<FormDataField>({
      {R"({"key": "a", "colour": [1, {"x": null}]})", ""},
      {R"({"id": "f1"})", "missing field `key`"},
      {R"(["f1", "file", "/tmp/a.png", true])", ""},
      {R"({"key": "a", "is_file": "true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"key": 5})", "invalid type: integer `5`, expected a string"},
  });
  auto f = read_ok<FormDataField>(R"({"key": "a", "colour": [1, {"x": null}]})");
  EXPECT_EQ(f, (FormDataField{"", "a", "", false, "", true}));
  auto file = read_ok<FormDataField>(R"(["f1", "file", "/tmp/a.png", true])");
  EXPECT_EQ(file, (FormDataField{"f1", "file", "/tmp/a.png", true, "", true}));
  EXPECT_EQ(read_ok<FormDataField>(R"({"key": "file"})").value, "");
}

TEST(KeyValueRows, EdgeCasesInBothModes) {
  using Rows = std::vector<KeyValueRow>;
  expect_cases<Rows>({
      {R"([])", ""},
      {R"({"Accept": "*/*"})", "invalid type: map, expected a sequence"},
      {R"([{"key": "Accept"}])", "missing field `value`"},
      {R"([{"value": "x"}])", "missing field `key`"},
      {R"([{"key": "a", "value": "b", "extra": {"deep": [1]}}])", ""},
      {R"([["id", "k", "v"]])", ""},
      {R"([{"key": "a", "value": "b", "enabled": "true"}])", "invalid type: string \"true\", expected a boolean"},
      {R"([{"key": "a", "value": "b"}, {"key": "a"}])", "missing field `value`"},
  });
  auto rows = read_ok<Rows>(R"([{"key": "a", "value": "1"}, {"key": "a", "value": "2", "id": ""},
                               ["i", "k", "v"]])");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (KeyValueRow{"", "a", "1", "", true}));
  EXPECT_EQ(rows[1].value, "2");
  EXPECT_EQ(rows[2], (KeyValueRow{"i", "k", "v", "", true}));
}

TEST(KeyValueRows, TextReaderAllowsWhiteSpaceOnly) {
  EXPECT_TRUE(parse_key_value_rows(" \n [] \t"));
  auto two = parse_key_value_rows("[] []");
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().message, "trailing characters at line 1 column 4");
  auto other = parse_key_value_rows("[]x");
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().message.starts_with("trailing characters"));
  auto bad = parse_key_value_rows(R"([{"key": "a"}])");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "missing field `value` at line 1 column 2");
}

TEST(RequestEnumerations, EdgeCasesInBothModes) {
  expect_cases<HttpMethod>({
      {R"("POST")", ""},
      {R"("post")", "unknown variant `post`, expected one of `GET`, `POST`, `PUT`, `PATCH`, `DELETE`, `HEAD`, `OPTIONS`"},
      {R"(" POST")", "unknown variant ` POST`, expected one of `GET`, `POST`, `PUT`, `PATCH`, `DELETE`, `HEAD`, `OPTIONS`"},
      {R"({"PATCH": null})", ""},
  });
  expect_cases<BodyMode>({
      {R"("raw")", ""},
      {R"({"raw": null})", ""},
      {R"("Raw")", "unknown variant `Raw`, expected one of `none`, `raw`, `form_data`, `url_encoded`, `binary`, `graphql`"},
      {R"("form-data")", "unknown variant `form-data`, expected one of `none`, `raw`, `form_data`, `url_encoded`, `binary`, `graphql`"},
  });
  expect_cases<RawBodyLanguage>({
      {R"("yaml")", ""},
      {R"("JSON")", "unknown variant `JSON`, expected one of `json`, `text`, `xml`, `html`, `javascript`, `yaml`"},
  });
  expect_cases<RequestProtocol>({
      {R"({"grpc": null})", ""},
      {R"("ws")", "unknown variant `ws`, expected one of `http`, `websocket`, `grpc`, `graphql`, `mqtt`, `socketio`"},
  });
  EXPECT_EQ(read_ok<HttpMethod>(R"({"PATCH": null})"), HttpMethod::Patch);
  EXPECT_EQ(read_ok<RequestProtocol>(R"({"grpc": null})"), RequestProtocol::Grpc);
  EXPECT_EQ(read_ok<BodyMode>(R"({"raw": {}})"), BodyMode::Raw);
}

TEST(RequestEnumerations, BodyModeFromOneValueTakesNullOnly) {
  auto parse = [](const char* text) { return *reader::parse_json_value(text); };
  EXPECT_EQ(body_mode_from_json(parse(R"("url_encoded")")), BodyMode::UrlEncoded);
  EXPECT_FALSE(body_mode_from_json(parse(R"("form-data")")));
  EXPECT_EQ(body_mode_from_json(parse(R"({"raw": 1})")).error().message, "invalid type: integer `1`, expected unit");
  EXPECT_FALSE(body_mode_from_json(parse(R"({"raw": {}})")));
  EXPECT_EQ(content_to_body_mode(parse(R"({"raw": {}})")), BodyMode::Raw);
}

TEST(RequestMatchers, ExactAndCaseSensitive) {
  EXPECT_EQ(match_form_data_field("is_file"), 3u);
  EXPECT_EQ(match_form_data_field("isFile"), 6u);
  EXPECT_EQ(match_key_value_row_field("enabled"), 4u);
  EXPECT_EQ(match_key_value_row_field("Enabled"), 5u);
  EXPECT_EQ(match_http_method("OPTIONS"), HttpMethod::Options);
  EXPECT_FALSE(match_http_method("options"));
  EXPECT_EQ(match_body_mode("graphql"), BodyMode::Graphql);
  EXPECT_EQ(match_raw_body_language("javascript"), RawBodyLanguage::Javascript);
  EXPECT_EQ(match_request_protocol_variant("socketio"), RequestProtocol::Socketio);
}

TEST(RowWriters, EveryKeyInDeclaredOrder) {
  EXPECT_EQ(reader::to_json(KeyValueRow{"1", "k", "v", "", false}).dump(),
            R"({"id":"1","key":"k","value":"v","description":"","enabled":false})");
  EXPECT_EQ(reader::to_json(FormDataField{}).dump(),
            R"({"id":"","key":"","value":"","is_file":false,"description":"","enabled":true})");
  EXPECT_EQ(reader::to_json(HttpMethod::Delete).dump(), R"("DELETE")");
  EXPECT_EQ(reader::to_json(BodyMode::UrlEncoded).dump(), R"("url_encoded")");
}

}  // namespace
}  // namespace corvanite
