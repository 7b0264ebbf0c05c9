// Accepted request texts encode to the message python3-protobuf's json_format reads from
// the same text, and our decoded JSON of those bytes loads as its MessageToDict with
// default values does: over grpc-proto's grpc.testing messages and a fixture with every
// field kind.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/protocols/grpc/json/message_decode.h"
#include "core/protocols/grpc/json/message_json.h"
#include "core/util/base64.h"
#include "tests/core/protocols/grpc/shop_fixture.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::shell_output;
using testing::shell_quote;

// Used both by our own compile and as the include path given to protoc, so the two sides read the
// same .proto sources.
const std::string kGrpcProto = "/usr/share/grpc-proto";

// A full message type name, package included, and the request text to encode as that type. The
// text may be empty.
struct Case {
  std::string type;
  std::string text;
};

//! Runs the cases through our encoder and decoder, then the Python judge.
void expect_same_as_json_format(const GrpcDescriptorSet& descriptors, const std::string& protoc_args,
                                const std::vector<Case>& cases) {
  // Holds the descriptor set and the cases file until the script has read them. The ASSERTs below
  // leave this function at the first failure, so the script never sees a partial list of cases.
  testing::TempDir dir;
  const fs::path set = dir / "set.pb";
  // Python gets its descriptors from protoc and not from our compiler, so a mistake in ours can't
  // appear on both sides. The imports are included because the set has to stand on its own.
  shell_output("protoc --include_imports --descriptor_set_out=" + shell_quote(set.string()) + " " + protoc_args);
  nlohmann::json input = nlohmann::json::array();
  for (const auto& c : cases) {
    const auto* type = descriptors.pool->FindMessageTypeByName(c.type);
    ASSERT_NE(type, nullptr) << c.type;
    auto bytes = json_to_protobuf(*type, c.text);
    ASSERT_TRUE(bytes.has_value()) << c.text << "\n" << format_message_issues(c.type, bytes.error());
    // Decodes the bytes just encoded, so one case covers both directions; the judge receives both
    // results.
    auto decoded = decode_grpc_message_json(*type, *bytes);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    // The bytes travel as base64 because a JSON string can't hold arbitrary bytes. The decoded
    // JSON is stored as text inside a string, so it reaches the script exactly as our decoder
    // wrote it.
    input.push_back({{"type", c.type}, {"text", c.text}, {"bytes", base64_encode(*bytes)}, {"decoded", *decoded}});
  }
  const fs::path cases_file = dir / "cases.json";
  // The stream is a temporary, destroyed at the end of this statement; that flushes and closes the
  // file before the script opens it.
  std::ofstream(cases_file) << input.dump();
  const std::string script = std::string(CORVANITE_SOURCE_DIR) + "/tests/core/protocols/grpc/json_format_oracle.py";
  const auto results = nlohmann::json::parse(shell_output("/usr/bin/python3 " + shell_quote(script) + " " +
                                                          shell_quote(set.string()) + " " +
                                                          shell_quote(cases_file.string())));
  // Results are matched to cases by position, so the counts must agree before the loop indexes
  // into them.
  ASSERT_EQ(results.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].text);
    // The two verdicts separate the directions: the first is about our encoder's bytes, the second
    // about our decoder's JSON.
    EXPECT_TRUE(results[i]["same_message"].get<bool>());
    EXPECT_TRUE(results[i]["same_json"].get<bool>())
        << "ours:\n" << input[i]["decoded"].get<std::string>() << "\npython:\n" << results[i]["python_json"].dump(2);
  }
}

TEST(JsonFormatOracleTest, GrpcTestingMessages) {
  const std::vector<std::string> files{kGrpcProto + "/grpc/testing/test.proto"};
  auto compiled = compile_proto_files(files, {kGrpcProto});
  ASSERT_TRUE(compiled.has_value()) << compiled.error().message;
  // The texts mix the spellings the JSON mapping allows: original and lowerCamelCase field names,
  // integers as strings, enum values by name or number, and base64 in the URL alphabet ("_-8").
  const std::vector<Case> cases = {
      {"grpc.testing.SimpleRequest", "{}"},
      {"grpc.testing.SimpleRequest",
       R"({"responseType": "COMPRESSABLE", "response_size": 314159, "payload": {"body": "AAECAwQ="},
           "fillUsername": true, "responseCompressed": {"value": true},
           "responseStatus": {"code": 2, "message": "é😀\n"}, "orcaPerQueryReport": {"cpuUtilization": 0.25,
           "requestCost": {"a": 1e-9, "b": "Infinity"}, "utilization": {"c": "NaN"}}})"},
      {"grpc.testing.StreamingOutputCallRequest",
       R"({"responseParameters": [{"size": "31415", "intervalUs": 10}, {"size": 9}], "payload": {"body": "_-8"}})"},
      {"grpc.testing.LoadBalancerStatsResponse",
       R"({"rpcsByPeer": {"h1": 3}, "rpcsByMethod": {"UnaryCall": {"rpcsByPeer": {"h2": 1}}}, "numFailures": -2})"},
      {"grpc.testing.ClientConfigureRequest",
       R"({"types": ["UNARY_CALL", 1], "metadata": [{"type": "EMPTY_CALL", "key": "k", "value": "v"}], "timeoutSec": 7})"},
      {"grpc.testing.ReconnectInfo", R"({"passed": true, "backoffMs": [1, 2, 2147483647, -2147483648]})"},
  };
  // The proto file is given relative to the include path, which is how protoc finds it and names
  // it in the set.
  expect_same_as_json_format(*compiled->descriptors, "-I" + shell_quote(kGrpcProto) + " grpc/testing/test.proto", cases);
}

TEST(JsonFormatOracleTest, EveryFieldKind) {
  // The large Order sets nearly all its fields at once, with integers at the ends of their ranges.
  // 9007199254740993 is 2^53 + 1, which a detour through double would turn into …992. Status 42
  // has no name and must survive as a number, and midnight 1970 at +02:00 lies two hours before
  // the epoch, so its seconds are -7200. The phone and email fields share a oneof and so appear in
  // separate cases.
  const std::vector<Case> cases = {
      {"shop.Order", ""},
      {"shop.Order", "{}"},
      {"shop.Order",
       R"({"name": "n", "count": -7, "big": "-9223372036854775808", "ubig": "18446744073709551615",
           "small": 4294967295, "signedSmall": -1, "signed_big": "9007199254740993", "f32": 1, "f64": "2",
           "sf32": -3, "sf64": "-4", "ratio": 0.1, "price": 1e300, "paid": true, "blob": "/+8=",
           "status": "CLOSED", "items": [{"sku": "a", "quantity": 2, "unitPrice": 9.99}, {}],
           "labels": {"content-type": "json", "": "empty"}, "byNumber": {"-1": {"sku": "x"}, "7": {}},
           "flags": {"true": "t", "false": "f"}, "byId": {"-9223372036854775808": "min"},
           "phone": "555", "note": "", "created": "2026-01-31T12:00:00.123456789Z", "ttl": "-1.5s",
           "extra": {"@type": "type.googleapis.com/shop.Item", "sku": "in any", "quantity": 1},
           "meta": {"a": [1, "x", null, {"b": false}]}, "anyValue": [1, 2], "list": [true, "y"],
           "mask": "name,items.sku", "wrappedCount": -5, "wrappedBig": "123456789012345678",
           "wrappedName": "w", "wrappedFlag": false, "wrappedPrice": 0.5, "wrappedBlob": "AA==",
           "nothing": {}, "numbers": [3, "4", 5.0], "statuses": ["ACTIVE", 2, 0], "item": {"unit_price": -0.0}})"},
      {"shop.Order", R"({"email": "e@x", "price": "NaN", "ratio": "-Infinity", "status": 42, "anyValue": null,
                         "created": "1970-01-01T00:00:00+02:00", "ttl": "0s", "note": "set"})"},
      {"shop.Odd", R"({"sign": "MINUS_TWO", "later": 7, "counts": {"k": 0}})"},
      {"shop.Tree", R"({"label": "r", "left": {"left": {"label": "deep"}}, "children": [{"children": [{}]}]})"},
  };
  // The fixture's own descriptors must describe the same shop.proto that protoc compiles here. The
  // second include path is for the google/protobuf files it imports.
  expect_same_as_json_format(testing::shop_descriptors(),
                             "-I" + shell_quote(std::string(CORVANITE_SOURCE_DIR) + "/tests/core/protocols/grpc/fixtures") +
                                 " -I/usr/include shop.proto",
                             cases);
}

}  // namespace
}  // namespace corvanite
