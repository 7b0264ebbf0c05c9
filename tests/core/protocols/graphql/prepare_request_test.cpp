// A GraphQL tab turned into the HTTP request that carries it.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/protocols/graphql/request/prepare_graphql_request.h"

namespace corvanite {
namespace {

const char* const kAccept = "application/graphql-response+json, application/json";

RequestTabState graphql_tab(std::string body, std::string operation = {}) {
  RequestTabState tab = new_request_tab("t", "GraphQL");
  tab.protocol = RequestProtocol::Graphql;
  // A method other than POST, so that the check for Post in the tests shows that
  // prepare_graphql_request sets it.
  tab.method = HttpMethod::Delete;
  tab.body = std::move(body);
  tab.graphql.operation_name = std::move(operation);
  return tab;
}

TEST(GraphqlPrepareRequest, SettlesTheOperation) {
  struct Case {
    std::string body;
    std::string operation;
    std::string expected;  //!< operation_name afterwards, or the failure message after "!"
  };
  // A lone operation decides the name itself, so a stale one is replaced or cleared. With several,
  // the chosen name is trimmed ("  B \t" finds B) and matched by case ("b" does not). In the last
  // row the placeholder {{name}} is read as a name of eight underscores, one per character, while
  // the body keeps its braces.
  const std::vector<Case> cases{
      {" \n\t \r\n", "", "!Write a query first, e.g. { __typename }"},
      {"{ a", "kept", "kept"},                        // does not parse: sent as written
      {"# only a comment", "kept", "kept"},           // not blank, does not parse
      {"fragment F on T { a }", "old", ""},
      {"{ a }", "left over", ""},
      {"query One { a }", "", "One"},
      {"query A { a } query B { b }", "",
       "!The document has 2 operations; pick the one to run in the Operation menu."},
      {"query A { a } query B { b }", "C",
       "!The document has 2 operations; pick the one to run in the Operation menu (there is no operation named \"C\")."},
      {"query A { a } query B { b }", "  B \t", "B"},
      {"query A { a } query B { b }", "b",
       "!The document has 2 operations; pick the one to run in the Operation menu (there is no operation named \"b\")."},
      {"query A { first } query A { second }", "A", "A"},
      {"query A { a } subscription S { s }", "S",
       "!This operation is a subscription: click Subscribe to run it over WebSocket."},
      {"subscription { s }", "", "!This operation is a subscription: click Subscribe to run it over WebSocket."},
      {"{ a } query { b }", "", "!The document has 2 operations; pick the one to run in the Operation menu."},
      {"query {{name}} { a(id: {{id}}) }", "", "________"},
  };
  for (const auto& c : cases) {
    auto r = prepare_graphql_request(graphql_tab(c.body, c.operation));
    // The leading "!" marks an expected failure and is cut off before the messages are compared.
    if (c.expected.starts_with("!")) {
      ASSERT_FALSE(r) << c.body;
      EXPECT_EQ(r.error().kind, CoreErrorKind::InvalidConfig);
      EXPECT_EQ(r.error().message, c.expected.substr(1)) << c.body;
      continue;
    }
    ASSERT_TRUE(r) << c.body << ": " << r.error().message;
    EXPECT_EQ(r->graphql.operation_name, c.expected) << c.body;
    EXPECT_EQ(r->protocol, RequestProtocol::Http);
    EXPECT_EQ(r->method, HttpMethod::Post);
    EXPECT_EQ(r->body_mode, BodyMode::Graphql);
    // The body has to arrive unchanged, also where it does not parse or holds placeholders.
    EXPECT_EQ(r->body, c.body);
  }
}

TEST(GraphqlPrepareRequest, AddsAnAcceptRowUnlessAnEnabledOneIsThere) {
  auto with_headers = [](std::vector<KeyValueRow> headers) {
    RequestTabState tab = graphql_tab("{ a }");
    tab.headers = std::move(headers);
    // The lambda returns by value, so the rows are copied out before the temporary result is
    // destroyed.
    return prepare_graphql_request(std::move(tab))->headers;
  };
  const KeyValueRow added{"", "Accept", kAccept, "", true};
  EXPECT_EQ(with_headers({}), std::vector<KeyValueRow>{added});
  // The name is matched without regard to case or surrounding spaces, and the user's own row stays
  // as typed.
  const std::vector<KeyValueRow> own{{"1", "  accept ", "text/plain", "", true}};
  EXPECT_EQ(with_headers(own), own);
  const std::vector<KeyValueRow> disabled{{"1", "Accept", "text/plain", "", false}};
  // A disabled row does not count as present: it is kept, and the new row goes behind it.
  EXPECT_EQ(with_headers(disabled), (std::vector<KeyValueRow>{disabled[0], added}));

  // A body that does not parse is sent as written, yet it still gets the Accept row.
  RequestTabState unparsed = graphql_tab("{ a");
  unparsed.headers = disabled;
  auto r = prepare_graphql_request(unparsed);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->headers, (std::vector<KeyValueRow>{disabled[0], added}));
}

}  // namespace
}  // namespace corvanite
