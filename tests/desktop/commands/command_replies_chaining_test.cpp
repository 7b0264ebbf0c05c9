// The real commands through the dispatcher (command_replies_fixture.h): chained values from earlier responses.

#include <gtest/gtest.h>

#include "core/chaining/chain_responses.h"
#include "core/util/time_format.h"
#include "tests/desktop/commands/command_replies_fixture.h"

namespace corvanite::desktop {
namespace {

// Records one response directly in storage, with no request sent, and reads it back through the
// two chaining commands. preview_chain_value picks a single value by source and path, while
// get_chain_source returns the whole record. A request that was never sent gives null from the
// second but a NotFound error from the first.
TEST_F(CommandRepliesTest, ChainingFamily) {
  HttpExecutionResult login;
  login.request_id = "req-login";
  login.status_code = 200;
  // Stored as "Authorization" and asked for as "authorization" below: header names are matched
  // without regard to case.
  login.headers = {{"h1", "Authorization", "Bearer xyz", "", true}};
  login.cookies_set = {CookieEntry{"sid", "s1", "", "/", std::nullopt, false, false}};
  record_chain_response(storage(), "", login.request_id, login.status_code,
                        StoredResponse{login.headers, login.cookies_set,
                                       std::make_shared<const std::string>(R"({"token":"abc"})"), std::nullopt},
                        now_rfc3339_utc());
  // A body path works without the leading `$.`, so "token" finds "abc" in the stored JSON. The
  // cookie source is given as an object with a null value, unlike the plain strings for body and
  // header.
  const ReplyCase cases[] = {
      {"get_chain_source", {{"requestId", "req-never"}}, json({{"ok", nullptr}})},
      {"preview_chain_value", {{"requestId", "req-never"}, {"source", "body"}, {"path", "$.token"}},
       json::parse(R"({"error":{"kind":"NotFound","message":"'req-never' has not been sent yet"}})")},
      {"preview_chain_value", {{"requestId", "req-login"}, {"source", "body"}, {"path", "token"}}, json({{"ok", "abc"}})},
      {"preview_chain_value", {{"requestId", "req-login"}, {"source", "header"}, {"path", "authorization"}},
       json({{"ok", "Bearer xyz"}})},
      {"preview_chain_value", {{"requestId", "req-login"}, {"source", {{"cookie", nullptr}}}, {"path", "sid"}},
       json({{"ok", "s1"}})},
      {"preview_chain_value", {{"requestId", "req-login"}, {"source", "header"}, {"path", "X-None"}},
       json::parse(R"({"error":{"kind":"NotFound","message":"Response header 'X-None' was not returned"}})")},
      // The reference form would accept "Header"; the command's argument does not, and
      // `source` is reported before a bad `path`.
      {"preview_chain_value", {{"requestId", "req-login"}, {"source", "Header"}, {"path", 5}}, "refused"},
  };
  expect_replies(cases);
  // The table compares only the outcome of this call, so it is made again to read which argument
  // the message names.
  auto refused = call("preview_chain_value", {{"requestId", "req-login"}, {"source", "Header"}, {"path", 5}});
  EXPECT_NE(refused["refused"].get<std::string>().find("`source`"), std::string::npos) << refused.dump();
  auto source = call("get_chain_source", {{"requestId", "req-login"}});
  ASSERT_TRUE(source.contains("ok")) << source.dump();
  std::vector<std::string> keys;
  for (const auto& [key, value] : source["ok"].items()) keys.push_back(key);
  // The vector holds the keys in the order they are written, so a reordered record fails as well
  // as a changed one.
  EXPECT_EQ(keys, (std::vector<std::string>{"request_id", "recorded_at", "age_secs", "status_code", "headers", "cookies",
                                            "body_preview", "body_is_json", "body_preview_truncated",
                                            "body_size_bytes"}));
  // The cookie comes back as a key and value row with an id, a description and an enabled flag,
  // not in the form of CookieEntry.
  EXPECT_EQ(source["ok"]["cookies"], json::parse(R"([{"id":"c0","key":"sid","value":"s1","description":"","enabled":true}])"));
  EXPECT_EQ(source["ok"]["body_preview"], R"({"token":"abc"})");
  EXPECT_EQ(source["ok"]["body_is_json"], true);
}

}  // namespace
}  // namespace corvanite::desktop
