// Who sent a captured request and what happened: the event from its headers or body, the
// sender from its headers or User-Agent.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/webhook/detection.h"

namespace corvanite {
namespace {

// Feeds tables of made-up requests to detect_event and detect_source and compares the label each
// returns with the one expected. header_rows builds the header list in the order given and keeps
// repeated names, so a table row can express both precedence and duplicates. The event test passes
// headers, body and body kind together; the sender test passes headers alone. The last test takes
// its rows from kSenderHeaders itself, so a sender added there is covered without a new case.
std::vector<KeyValueRow> header_rows(std::initializer_list<std::pair<std::string, std::string>> pairs) {
  std::vector<KeyValueRow> rows;
  for (const auto& [key, value] : pairs) rows.push_back({"", key, value, "", true});
  return rows;
}

TEST(WebhookDetection, EventsFromHeadersAndBodies) {
  using K = WebhookBodyKind;
  // The padding alone is 2,097,152 bytes, so the body is slightly over 2 MiB. It is valid JSON
  // with a string "type", so the missing event comes from its size and not from its content.
  const std::string two_mib = R"({"type":"big","pad":")" + std::string(2 << 20, 'x') + R"("})";
  // A hundred characters come back as 79 and an ellipsis, 80 characters in all. The ellipsis takes
  // three bytes in UTF-8, so that result is 82 bytes long.
  const std::string hundred(100, 'e');
  // The brackets balance, so only the depth of 100,000 arrays is unusual. A parser that recurses
  // once per level could run out of stack here.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  struct Case {
    std::string what;
    std::vector<KeyValueRow> headers;
    std::string body;
    WebhookBodyKind kind;
    std::optional<std::string> event;
  };
  // Repeats resolve differently by body kind: JSON takes the last "type", a form the first. A
  // blank value in a body passes the search on to the next field name, so
  // "type=&event=order.created" gives order.created, while a blank event header ends the search
  // before the body is read.
  const std::vector<Case> cases{
      {"github action", header_rows({{"X-GitHub-Event", "pull_request"}}), R"({"action":"opened"})", K::Json,
       "pull_request.opened"},
      {"github empty action", header_rows({{"x-github-event", "pull_request"}}), R"({"action":""})", K::Json,
       "pull_request"},
      {"github no action", header_rows({{"x-github-event", "pull_request"}}), R"({"number":1})", K::Json,
       "pull_request"},
      {"github form body", header_rows({{"x-github-event", "pull_request"}}), "action=opened", K::Form, "pull_request"},
      {"github array body", header_rows({{"x-github-event", "pull_request"}}), R"([{"action":"created"}])", K::Json,
       "pull_request.created"},
      {"github array of numbers", header_rows({{"x-github-event", "pull_request"}}), "[1,2]", K::Json, "pull_request"},
      {"github action escaped", header_rows({{"x-github-event", "issues"}}), R"({"\u0061ction":"clo\u0073ed"})",
       K::Json, "issues.closed"},
      {"github over shopify", header_rows({{"x-shopify-topic", "orders/create"}, {"x-github-event", "push"}}), "",
       K::Empty, "push"},
      {"blank header decides", header_rows({{"x-event-type", "  "}}), R"({"type":"a"})", K::Json, std::nullopt},
      {"type not a string", {}, R"({"type":5,"event":"order.created"})", K::Json, "order.created"},
      {"type blank", {}, R"({"type":"   ","event":"x"})", K::Json, "x"},
      {"nested type ignored", {}, R"({"data":{"type":"inner"},"topic":"outer"})", K::Json, "outer"},
      {"repeated member: the last", {}, R"({"type":"first","type":"second"})", K::Json, "second"},
      {"first array element only", {}, R"([1,{"type":"late"}])", K::Json, std::nullopt},
      {"empty array", {}, "[]", K::Json, std::nullopt},
      {"json string body", {}, R"("type")", K::Json, std::nullopt},
      {"not json", {}, R"({"type":"a")", K::Json, std::nullopt},
      {"json kind only", {}, R"({"type":"a"})", K::Text, std::nullopt},
      {"two MiB body", {}, two_mib, K::Json, std::nullopt},
      {"two MiB body with a header", header_rows({{"ce-type", "com.example.big"}}), two_mib, K::Json,
       "com.example.big"},
      {"form empty then event", {}, "type=&event=order.created", K::Form, "order.created"},
      {"form first row of a key", {}, "type=a&type=b", K::Form, "a"},
      {"form blank first row stops its key", {}, "type=&type=b", K::Form, std::nullopt},
      {"form encoded", {}, "event_name=order%2Fpaid+now", K::Form, "order/paid now"},
      {"long header clipped", header_rows({{"x-event-name", hundred}}), "", K::Empty,
       std::string(79, 'e') + "\xE2\x80\xA6"},
      {"field order", {}, R"({"trigger":"t","eventName":"n"})", K::Json, "n"},
      {"deep body", header_rows({{"x-github-event", "push"}}), deep, K::Json, "push"},
      {"deep body without header", {}, deep, K::Json, std::nullopt},
      {"nothing", header_rows({{"content-type", "application/json"}}), "{}", K::Json, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(detect_event(c.headers, c.body, c.kind), c.event);
  }
}

TEST(WebhookDetection, SendersFromHeadersAndUserAgents) {
  // The cut applies to the first word of the User-Agent: fifty letters become 39 and an ellipsis,
  // 40 characters.
  const std::string fifty(50, 'a');
  struct Case {
    std::vector<KeyValueRow> headers;
    std::optional<std::string> source;
  };
  // Header names match in any case, but the browser check on the value is case-sensitive, so
  // "mozilla/5.0" is returned as a plain first word. The svix-id row wins although
  // webhook-signature stands before it, because the table's order decides and not the request's.
  // Leading white space is dropped, the three-byte em space included.
  const std::vector<Case> cases{
      {header_rows({{"stripe-signature", "t=1,v1=0"}, {"user-agent", "curl/8.5.0"}}), "Stripe"},
      {header_rows({{"webhook-signature", "v1,x"}, {"svix-id", "msg_1"}}), "Svix"},
      {header_rows({{"X-Hub-Signature-256", "sha256=0"}, {"X-GitHub-Delivery", "1"}}), "GitHub"},
      {header_rows({{"X-EVENT-KEY", "repo:push"}}), "Bitbucket"},
      {header_rows({{"ce-specversion", "1.0"}, {"ce-type", "t"}}), "CloudEvents"},
      {header_rows({{"x-amz-sns-message-type", "Notification"}}), "AWS SNS"},
      {header_rows({{"user-agent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64)"}}), "Browser"},
      {header_rows({{"user-agent", "mozilla/5.0"}}), "mozilla/5.0"},
      {header_rows({{"User-Agent", "curl/8.5.0"}}), "curl/8.5.0"},
      {header_rows({{"user-agent", "  \t "}}), std::nullopt},
      {header_rows({{"user-agent", "\xE2\x80\x83 Go-http-client/1.1 extra"}}), "Go-http-client/1.1"},
      {header_rows({{"user-agent", fifty + " rest"}}), std::string(39, 'a') + "\xE2\x80\xA6"},
      {header_rows({{"user-agent", "first"}, {"user-agent", "second"}}), "first"},
      {header_rows({{"content-type", "application/json"}}), std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    // front() on an empty vector is undefined, so the case without headers needs a label of its
    // own.
    SCOPED_TRACE(c.headers.empty() ? std::string("(no headers)") : c.headers.front().key + ": " + c.headers.front().value);
    EXPECT_EQ(detect_source(c.headers), c.source);
  }
}

TEST(WebhookDetection, EverySenderHeaderIsRecognisedInItsOrder) {
  for (std::size_t i = 0; i < kSenderHeaders.size(); ++i) {
    SCOPED_TRACE(kSenderHeaders[i].header);
    // Every later row's header beside it: the earlier row wins.
    std::vector<KeyValueRow> rows;
    // The test compares j before lowering it, so with three senders and i = 1 the body sees 2 and
    // then 1, and i = 0 ends without using a wrapped index. Row i is pushed last, so a detector
    // that took the request's first match would fail.
    for (std::size_t j = kSenderHeaders.size(); j-- > i;) rows.push_back({"", std::string(kSenderHeaders[j].header), "x", "", true});
    EXPECT_EQ(detect_source(rows), std::string(kSenderHeaders[i].sender));
  }
}

}  // namespace
}  // namespace corvanite
