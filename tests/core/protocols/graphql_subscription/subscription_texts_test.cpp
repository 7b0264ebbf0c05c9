// The close and error texts of GraphQL subscriptions.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/protocols/graphql/subscription/subscription_texts.h"
#include "core/reader/json_parser.h"

namespace corvanite {
namespace {

// Checks the one-line texts made from a subscription's close frame and from its error payload.
// Both tests run a table of inputs through one describing function and compare the whole string,
// so a changed word, separator or space fails here.
TEST(GraphqlSubscriptionTextsTest, CloseFramesNameTheProtocolCodes) {
  struct Case {
    std::optional<GraphqlCloseFrame> frame;
    std::string expected;
  };
  // A code with a known meaning gets that meaning after the number, and a non-empty reason follows
  // after a colon. 4000, 1000 and 1011 stand as bare numbers, and an empty reason leaves no
  // trailing colon.
  const std::vector<Case> cases = {
      {std::nullopt, "no close code"},
      {GraphqlCloseFrame{4406, "graphql-ws only"}, "4406 subprotocol not acceptable: graphql-ws only"},
      {GraphqlCloseFrame{4000, ""}, "4000"},
      {GraphqlCloseFrame{1000, ""}, "1000"},
      {GraphqlCloseFrame{1011, "oops"}, "1011: oops"},
      {GraphqlCloseFrame{4401, "who?"}, "4401 unauthorized (connection_init was refused): who?"},
      {GraphqlCloseFrame{4403, ""}, "4403 forbidden"},
      {GraphqlCloseFrame{4400, "bad"}, "4400 invalid message: bad"},
      {GraphqlCloseFrame{4408, ""}, "4408 connection initialisation timeout"},
      {GraphqlCloseFrame{4409, ""}, "4409 a subscription with this id already exists"},
      {GraphqlCloseFrame{4429, ""}, "4429 too many initialisation requests"},
      {GraphqlCloseFrame{4499, ""}, "4499 terminated"},
      {GraphqlCloseFrame{4500, "boom"}, "4500 internal server error: boom"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_graphql_close(c.frame), c.expected);
}

TEST(GraphqlSubscriptionTextsTest, ErrorValuesAsOneLine) {
  struct Case {
    std::string json;
    std::string expected;
  };
  // Array elements are joined with "; ". An element whose message is a string gives that message,
  // anything else its compact JSON, so {"message":5} stays whole. A string is unquoted at the top
  // level but keeps its quotes inside an array. The last case keeps b before a and writes the line
  // feed as an escape, so the result stays on one line.
  const std::vector<Case> cases = {
      {R"([{"message":"a"},{"message":"b"}])", "a; b"},
      {R"([{"message":"a"},{"code":7}])", R"(a; {"code":7})"},
      {R"([{"message":5}])", R"({"message":5})"},
      {R"(["x", 1, null])", R"("x"; 1; null)"},
      {R"({"message":"denied","extensions":{"code":"FORBIDDEN"}})", "denied"},
      {R"({"reason":"denied"})", R"({"reason":"denied"})"},
      {R"("plain text")", "plain text"},
      {"null", "null"},
      {"true", "true"},
      {"42", "42"},
      {"[]", ""},
      {R"({"b":1,"a":[true,"\n"]})", R"({"b":1,"a":[true,"\n"]})"},
  };
  for (const auto& c : cases) {
    auto value = reader::parse_json_value(c.json, reader::RepeatedKeys::Merge);
    ASSERT_TRUE(value) << c.json;
    EXPECT_EQ(describe_graphql_errors(*value), c.expected) << c.json;
  }
}

}  // namespace
}  // namespace corvanite
