// Protobuf bytes shown as JSON: the library's canonical JSON laid out with two spaces,
// numbers copied as written.

#include <string>

#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include "core/protocols/grpc/json/message_decode.h"
#include "tests/core/protocols/grpc/shop_fixture.h"

namespace corvanite {
namespace {

namespace pb = google::protobuf;
using testing::shop_message;

std::string encode(const pb::Descriptor& type, const std::string& json) {
  pb::DynamicMessageFactory factory(type.file()->pool());
  std::unique_ptr<pb::Message> message(factory.GetPrototype(&type)->New());
  EXPECT_TRUE(pb::util::JsonStringToMessage(json, message.get()).ok()) << json;
  return message->SerializeAsString();
}

TEST(MessageDecodeTest, IndentsTheCanonicalJson) {
  const auto& item = shop_message("Item");
  auto text = decode_grpc_message_json(item, encode(item, R"({"sku":"a\"b","quantity":3,"unitPrice":0.1})"));
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_EQ(*text, "{\n  \"sku\": \"a\\\"b\",\n  \"quantity\": 3,\n  \"unitPrice\": 0.1\n}");

  // Defaults are written; 64-bit values keep every digit; empty containers stay on one line.
  const auto& order = shop_message("Order");
  text = decode_grpc_message_json(order, encode(order, R"({"big":"9007199254740993","numbers":[1,2]})"));
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_NE(text->find("\n  \"big\": \"9007199254740993\",\n"), std::string::npos) << *text;
  EXPECT_NE(text->find("\n  \"name\": \"\",\n"), std::string::npos) << *text;
  EXPECT_NE(text->find("\n  \"items\": [],\n"), std::string::npos) << *text;
  EXPECT_NE(text->find("\n  \"numbers\": [\n    1,\n    2\n  ],\n"), std::string::npos) << *text;

  text = decode_grpc_message_json(shop_message("Nothing"), "");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "{}");
}

TEST(MessageDecodeTest, BytesThatAreNoMessageFail) {
  // Field 1 as a length-delimited value running past the end.
  auto text = decode_grpc_message_json(shop_message("Item"), std::string("\x0a\x05" "ab", 4));
  ASSERT_FALSE(text.has_value());
  EXPECT_TRUE(text.error().starts_with("Could not decode the message as shop.Item: ")) << text.error();
}

}  // namespace
}  // namespace corvanite
