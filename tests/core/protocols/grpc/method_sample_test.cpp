// Finding the picked method in loaded descriptors, and the sample request of a message
// type: every field present, bounded depth, cycles cut, the indented text.

#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/protocols/grpc/json/method_sample.h"
#include "tests/core/protocols/grpc/shop_fixture.h"

namespace corvanite {
namespace {

using testing::shop_descriptors;
using testing::shop_message;

// Starts at depth 0 with no types visited. The list must be empty again afterwards, so whatever
// the sampler adds on the way down it also takes off; a leftover entry would make a later use of
// that type look like a cycle.
std::string sample(const std::string& type) {
  std::vector<std::string> visited;
  auto value = sample_message_json(shop_message(type), 0, visited);
  EXPECT_TRUE(visited.empty());
  return write_sample_json(value);
}

TEST(MethodSampleTest, FindsTheMethodOrSaysWhatIsThere) {
  struct Case {
    std::string service;
    std::string method;
    std::string expected;  //!< the method's full name, or the error's kind and text
  };
  // Spaces around both names and a leading dot on the service are dropped. A blank name fails
  // before any lookup. shop.Order exists, but as a message, so it is reported like an unknown
  // service. Method names are matched with their case: "place" is not "Place".
  const std::vector<Case> cases = {
      {"  .shop.Shop ", " Place ", "shop.Shop.Place"},
      {"shop.Shop", "Greet", "shop.Shop.Greet"},
      {" ", "Place", "InvalidConfig: Pick a service and a method first."},
      {"shop.Shop", "", "InvalidConfig: Pick a service and a method first."},
      {"shop.Shops", "Place",
       "NotFound: Service 'shop.Shops' is not in the loaded descriptors (known: shop.Shop). Reload the services."},
      {"shop.Order", "Place",
       "NotFound: Service 'shop.Order' is not in the loaded descriptors (known: shop.Shop). Reload the services."},
      {"shop.Shop", "place", "NotFound: Method 'place' is not in service 'shop.Shop' (it has: Place, Greet, Ping)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.service + "/" + c.method);
    auto found = find_grpc_method(shop_descriptors(), c.service, c.method);
    // Success and failure are folded into one string so that a single comparison covers both
    // outcomes.
    const std::string got = found ? (*found)->full_name()
                                  : std::string(kind_name(found.error().kind)) + ": " + found.error().message;
    EXPECT_EQ(got, c.expected);
  }
}

// The pool does hold a service here, yet the error says "known: none", because reflection services
// are left out of the list.
TEST(MethodSampleTest, ReflectionServicesAreNotListed) {
  auto compiled = compile_proto_texts(
      {{"r.proto", "syntax = \"proto3\"; package grpc.reflection.v1; message M {} service ServerReflection { rpc "
                   "Info(M) returns (M); }"}},
      {"r.proto"});
  ASSERT_TRUE(compiled.has_value()) << compiled.error().message;
  auto found = find_grpc_method(**compiled, "x.Y", "Z");
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().message, "Service 'x.Y' is not in the loaded descriptors (known: none). Reload the services.");
}

TEST(MethodSampleTest, SamplesAreIndentedWithEveryField) {
  EXPECT_EQ(sample("Nothing"), "{}");
  EXPECT_EQ(sample("Item"), "{\n  \"sku\": \"sku\",\n  \"quantity\": 0,\n  \"unitPrice\": 0.0\n}");
  // The first non-zero enum value (the most negative here), the oneof's lowest-numbered
  // field only, a string-keyed map.
  EXPECT_EQ(sample("Odd"),
            "{\n  \"sign\": \"MINUS_TWO\",\n  \"first\": 0,\n  \"counts\": {\n    \"key\": 0\n  }\n}");
  // Tree contains itself, so inside it the type becomes {} at once, long before the depth limit.
  // The repeated field still shows its one element.
  EXPECT_EQ(sample("Tree"), "{\n  \"label\": \"label\",\n  \"left\": {},\n  \"children\": [\n    {}\n  ]\n}");
}

TEST(MethodSampleTest, OrderSampleHoldsEachKind) {
  // ordered_json keeps the keys as they stand in the text; plain nlohmann::json would sort them
  // and the order checks below would mean nothing.
  const auto order = nlohmann::ordered_json::parse(sample("Order"));
  EXPECT_EQ(order["status"], "ACTIVE");
  // 64-bit integers are strings in protobuf's JSON form, which is also why wrappedBig is "0" while
  // wrappedCount is the number 0.
  EXPECT_EQ(order["big"], "0");
  EXPECT_EQ(order["blob"], "");
  // JSON keys are strings, so a sample map key is its type's value as text: "0" for an integer,
  // "true" for a bool.
  EXPECT_EQ(order["byId"], nlohmann::ordered_json::parse(R"({"0": "value"})"));
  EXPECT_EQ(order["flags"], nlohmann::ordered_json::parse(R"({"true": "value"})"));
  EXPECT_EQ(order["byNumber"]["0"]["sku"], "sku");
  EXPECT_EQ(order["items"].size(), 1u);
  EXPECT_TRUE(order.contains("email"));
  EXPECT_FALSE(order.contains("phone"));
  EXPECT_EQ(order["note"], "note");
  EXPECT_EQ(order["extra"], nlohmann::ordered_json::parse(R"({"@type": "type.googleapis.com/google.protobuf.Empty"})"));
  EXPECT_TRUE(order["anyValue"].is_null());
  EXPECT_EQ(order["ttl"], "1s");
  EXPECT_EQ(order["wrappedBig"], "0");
  EXPECT_EQ(order["wrappedCount"], 0);
  const std::string created = order["created"];
  // A time in whole seconds, such as 2026-01-31T12:00:00Z, has 10 + 1 + 8 + 1 = 20 characters with
  // the T at index 10. Only the shape is checked, not the value.
  EXPECT_EQ(created.size(), 20u) << created;
  EXPECT_TRUE(created.ends_with('Z')) << created;
  EXPECT_EQ(created[10], 'T');
  // Field-number order: 26 (the oneof's second field) is left out, 23 comes before 24.
  std::vector<std::string> keys;
  for (const auto& [key, value] : order.items()) keys.push_back(key);
  EXPECT_EQ(keys.front(), "name");
  EXPECT_EQ(keys[21], "email");
  EXPECT_EQ(keys[22], "note");
  // Checked in the text because a parsed 0.0 compares equal to 0, which would hide a lost
  // fraction.
  EXPECT_NE(sample("Order").find("\"price\": 0.0"), std::string::npos);
}

// Level0 is depth 0 and each "next" goes one deeper, so the sixth is at depth 6 and comes out as
// {} without its "v". Comparing parsed values leaves layout and key order out of this test.
TEST(MethodSampleTest, DepthSixSamplesAsEmpty) {
  EXPECT_EQ(nlohmann::json::parse(sample("Level0")),
            nlohmann::json::parse(R"({"next": {"next": {"next": {"next": {"next": {"next": {}, "v": 0}, "v": 0},
                                      "v": 0}, "v": 0}, "v": 0}, "v": 0})"));
}

}  // namespace
}  // namespace corvanite
