// The real commands through the dispatcher (command_replies_fixture.h): the body tools: unticked JSON keys, beautifying, code snippets.

#include <string>

#include <gtest/gtest.h>

#include "core/models/request_tab.h"
#include "tests/desktop/commands/command_replies_fixture.h"

namespace corvanite::desktop {
namespace {

// Checks the commands that work on a request's text: removing unticked keys, laying out JSON and
// writing a curl command. Each test is one table of calls with the exact replies, so the error
// texts with their line and column are part of what is pinned. Variables in double braces must
// come through unresolved in all three.
TEST_F(CommandRepliesTest, BodyToggleFamily) {
  // The language is echoed as it was sent. Names are matched by case, so "JSON" is refused just
  // like "toml".
  const auto unknown_language = [](std::string_view language) {
    return json({{"refused", "invalid args `language` for command `strip_disabled_body_paths`: unknown variant `" +
                                 std::string(language) + "`, expected one of `json`, `xml`, `html`, `yaml`"}});
  };
  // A path starts with a slash; the bare "b" in the first row causes no error. Removal keeps the
  // rest of the text as written, spaces included. In the broken body `hello` starts at column 7
  // and `world` at column 13, which is where the parser wanted a comma or a brace.
  const ReplyCase cases[] = {
      // The stripped text is a JSON string, also when it is itself a JSON object.
      {"strip_disabled_body_paths", {{"text", "{\"a\": 1, \"b\": 2}"}, {"language", "json"}, {"paths", {"/b", "b"}}},
       json({{"ok", "{\"a\": 1}"}})},
      {"strip_disabled_body_paths", {{"text", "a: 1\nb: {{x}}\n"}, {"language", "yaml"}, {"paths", {"/a"}}},
       json({{"ok", "b: {{x}}\n"}})},
      {"strip_disabled_body_paths", {{"text", "{\"a\": hello world}"}, {"language", "json"}, {"paths", {"/a"}}},
       json::parse(R"({"error":{"kind":"InvalidConfig","message":"The JSON body is not valid JSON (line 1, column )"
                   R"(13: expected ',' or '}'), so unticked keys cannot be removed. Fix the JSON or re-tick every )"
                   R"(key."}})")},
      {"strip_disabled_body_paths", {{"text", "{}"}, {"language", "JSON"}, {"paths", json::array()}},
       unknown_language("JSON")},
      {"strip_disabled_body_paths", {{"text", "{}"}, {"language", "toml"}, {"paths", json::array()}},
       unknown_language("toml")},
      {"strip_disabled_body_paths", {{"text", "{}"}, {"language", "xml"}},
       json({{"refused", "invalid args `paths` for command `strip_disabled_body_paths`: command "
                         "strip_disabled_body_paths missing required key paths"}})},
  };
  expect_replies(cases);
}

TEST_F(CommandRepliesTest, BeautifyAndCodeSnippet) {
  RequestTabState tab = new_request_tab("t", "T");
  // `missing` is defined nowhere, so it stays in the curl URL and is listed under
  // unresolved_variables.
  tab.url = "http://127.0.0.1:9/x?q={{missing}}";
  tab.auth.type = AuthType::None;
  // Milliseconds become seconds in the snippet: 1500 gives `--max-time 1.5`.
  tab.network.timeout_ms = 1500;
  // Only the protocol differs from the HTTP tab. The tab still reads, so the reply is "error" from
  // the command and not "refused" for its arguments.
  json graphql_tab = json::parse(reader::to_json(tab).dump());
  graphql_tab["protocol"] = "graphql";
  // 200 KB nested 100,000 deep: its layout would pass its budget, so it is given back as
  // written, and it nests past the JSON bound.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  // Layout and validity are separate: `[1,2,]` is laid out although it is not valid JSON, and its
  // error points at column 6, the bracket after the comma. In the deep text each bracket is one
  // column, so column 129 is the 129th level.
  const ReplyCase cases[] = {
      {"format_json_body", {{"text", "{\"id\": {{userId}}}"}},
       json({{"ok", {{"text", "{\n  \"id\": {{userId}}\n}"}, {"valid_json", true}, {"error", nullptr}}}})},
      {"format_json_body", {{"text", "[1,2,]"}},
       json({{"ok", {{"text", "[\n  1,\n  2,\n]"}, {"valid_json", false}, {"error", "Line 1, column 6: trailing comma"}}}})},
      {"format_json_body", {{"text", deep}},
       json({{"ok",
              {{"text", deep}, {"valid_json", false}, {"error", "Line 1, column 129: recursion limit exceeded"}}}})},
      {"format_json_body", json::object(), "refused"},
      {"generate_code_snippet", {{"tab", json::parse(reader::to_json(tab).dump())}},
       json({{"ok",
              {{"curl", "curl \\\n  --location \\\n  --max-redirs 10 \\\n  'http://127.0.0.1:9/x?q={{missing}}' "
                        "\\\n  --compressed \\\n  --max-time 1.5"},
               {"unresolved_variables", {"missing"}},
               {"network_source", "Request"},
               {"auth_source", "No Auth"},
               {"auth_warning", nullptr}}}})},
      {"generate_code_snippet", {{"tab", graphql_tab}}, "error"},
      {"generate_code_snippet", json::object(), "refused"},
  };
  expect_replies(cases);
}

}  // namespace
}  // namespace corvanite::desktop
