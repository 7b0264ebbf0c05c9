// Bodies nested far deeper than any reader takes, sent to a real mock server on loopback:
// each reader that looks at the body as JSON (a route script's `req.json`, a rule's
// `json` condition, a response template's `request.json`) takes it as text, every request
// is answered, and the engine keeps serving. The state command refuses such a value
// before anything is stored; a stored state loads without its members nested too deep.

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/mock/state/mock_state.h"
#include "core/storage/settings.h"
#include "tests/core/mock/mock_server_fixture.h"

namespace corvanite::testing {
namespace {

constexpr std::size_t kLevels = 100'000;

std::string nested_arrays(std::size_t n) { return std::string(n, '[') + std::string(n, ']'); }
std::string nested_objects(std::size_t n) {
  std::string text;
  text.reserve(6 * n + 1);
  for (std::size_t i = 0; i < n; ++i) text += R"({"a":)";
  text += "1";
  return text + std::string(n, '}');
}

class DeepJsonBodies : public MockServerFixture {
 protected:
  //! The routes: one whose script tells whether it saw JSON, one whose rule needs the
  //! member `a`, one whose response writes `request.json.a`.
  static std::vector<MockRoute> routes() {
    MockRoute scripted = mock_test_route("POST", "/script", "", 200, "script");
    scripted.script = "respond(req.json === null ? 298 : 299);";
    MockRoute ruled = mock_test_route("POST", "/rule", "no rule", 200, "rule");
    MockResponse matched = ruled.responses.front();
    matched.id = "rs-2";
    matched.name = "Matched";
    matched.status = 299;
    matched.body = "matched";
    ruled.responses.push_back(matched);
    MockRule rule;
    rule.id = "ru-1";
    rule.conditions.push_back(MockPredicate{MockPredicateTarget::Json, "a", MockPredicateOp::Exists, ""});
    rule.response_id = "rs-2";
    ruled.rules.push_back(rule);
    MockRoute templated = mock_test_route("POST", "/template", "a={{request.json.a}}", 200, "template");
    return {scripted, ruled, templated};
  }

  //! "<status> <body>" of a POST of the file's bytes.
  std::string post(const MockServer& server, const std::string& path, const std::string& content_type,
                   const std::filesystem::path& body) {
    auto [out, exit] = curl_with_status(fmt::format(
        "-w ' %{{http_code}}' -H {} --data-binary @{} {}", shell_quote("Content-Type: " + content_type),
        shell_quote(body.string()), shell_quote(base(server) + path)));
    EXPECT_EQ(exit, 0) << out;
    // The body first, then the status curl wrote after it.
    const auto space = out.rfind(' ');
    return space == std::string::npos ? out : out.substr(space + 1) + " " + out.substr(0, space);
  }

  std::filesystem::path body_file(const std::string& name, const std::string& bytes) {
    const auto path = dir / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

TEST_F(DeepJsonBodies, EveryReaderTakesThemAsTextAndEveryRequestIsAnswered) {
  ::setenv("CORVANITE_SCRIPT_HOST", CORVANITE_SCRIPT_HOST, 1);
  auto server = serve(routes());
  struct Body {
    std::string name;
    std::string bytes;
  };
  const Body deep[] = {
      {"arrays", nested_arrays(kLevels)},
      {"objects", nested_objects(kLevels)},
  };
  struct Reader {
    std::string path;
    std::string deep_answer;     // what a body too deep to be JSON gets
    std::string shallow_answer;  // what {"a":1} gets
  };
  const Reader readers[] = {
      {"/script", "298 ", "299 "},
      {"/rule", "200 no rule", "299 matched"},
      {"/template", "200 a=", "200 a=1"},  // a name the request lacks is written empty
  };
  const auto shallow = body_file("shallow.json", R"({"a":1})");
  for (const auto& body : deep) {
    const auto file = body_file(body.name + ".json", body.bytes);
    for (const std::string content_type : {"text/plain", "application/json"}) {
      for (const auto& reader : readers) {
        SCOPED_TRACE(body.name + " as " + content_type + " to " + reader.path);
        EXPECT_EQ(post(*server, reader.path, content_type, file), reader.deep_answer);
        EXPECT_EQ(post(*server, reader.path, content_type, shallow), reader.shallow_answer);
      }
    }
  }
}

TEST_F(DeepJsonBodies, TheStateCommandRefusesThemBeforeStoringAnything) {
  MockState& state = *engine.mocks->state;
  struct Case {
    std::string value;
    std::string message;
  };
  const Case cases[] = {
      {nested_arrays(kLevels), "The state value 'deep' nests 100000 levels deep; at most 128 levels per key"},
      {"  " + nested_objects(200'000) + " ",
       "The state value 'deep' nests 200000 levels deep; at most 128 levels per key"},
      {nested_arrays(129), "The state value 'deep' nests 129 levels deep; at most 128 levels per key"},
  };
  for (const auto& c : cases) {
    auto set = set_mock_state_value(state, " deep ", c.value);
    ASSERT_FALSE(set.has_value());
    EXPECT_EQ(set.error().kind, CoreErrorKind::InvalidConfig);
    EXPECT_EQ(set.error().message, c.message);
  }
  EXPECT_TRUE(list_mock_state_entries(state).empty());
  // At the bound the value is stored; text that only looks deep is a string.
  auto stored = set_mock_state_value(state, "deep", nested_arrays(128));
  ASSERT_TRUE(stored.has_value()) << stored.error().message;
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ((*stored)[0].size, 256u);
  auto text = set_mock_state_value(state, "open", std::string(1000, '['));
  ASSERT_TRUE(text.has_value()) << text.error().message;
  EXPECT_EQ(mock_state_snapshot(state)["open"], std::string(1000, '['));
  // A push that would wrap the stored value one level deeper is refused, and changes nothing.
  StatePushOp push{"deep", nlohmann::ordered_json::array()};
  push.value = nlohmann::ordered_json::parse(nested_arrays(128));
  auto wrap = [&] {
    std::unique_lock lock(state.data_mutex);
    return apply_state_op(state.data, push);
  }();
  ASSERT_FALSE(wrap.has_value());
  EXPECT_EQ(wrap.error().message, "The state value 'deep' nests 129 levels deep; at most 128 levels per key");
  EXPECT_EQ(mock_state_snapshot(state)["deep"].dump(), nested_arrays(128));
}

TEST_F(DeepJsonBodies, AStoredMemberNestedTooDeepCostsNoOtherKey) {
  struct Case {
    std::string what;
    std::string row;
    std::vector<std::string> keys;  //!< listed after the load
    bool kept_aside;                //!< the row is copied aside before the first save
  };
  const Case cases[] = {
      {"200 levels between two members", R"({"a":1,"deep":)" + nested_arrays(200) + R"(,"b":"x"})", {"a", "b"}, true},
      {"100,000 levels of arrays", R"({"a":1,"deep":)" + nested_arrays(kLevels) + R"(,"b":"x"})", {"a", "b"}, true},
      {"100,000 levels of objects", R"({"deep":)" + nested_objects(kLevels) + R"(,"a":1})", {"a"}, true},
      {"only deep members", R"({"x":)" + nested_arrays(129) + R"(,"y":)" + nested_arrays(300) + "}", {}, true},
      {"a member at the bound", R"({"edge":)" + nested_arrays(128) + R"(,"a":1})", {"a", "edge"}, false},
      {"no object", nested_arrays(kLevels), {}, false},
      {"no JSON", R"({"a":1,"deep":)" + nested_arrays(200), {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    exec_sql("DELETE FROM app_settings WHERE key LIKE 'mock.state%'");
    ASSERT_TRUE(write_setting_text(storage(), kMockStateKey, c.row));
    // The next start of the application reads the row.
    const auto state = new_mock_state(storage(), nullptr, nullptr);
    std::vector<std::string> keys;
    for (const auto& entry : list_mock_state_entries(*state)) keys.push_back(entry.key);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(query_int("SELECT count(*) FROM app_settings WHERE key LIKE 'mock.state.unreadable-%'"),
              c.kept_aside ? 1 : 0);
    if (c.kept_aside) {
      EXPECT_EQ(query_text("SELECT value_json FROM app_settings WHERE key LIKE 'mock.state.unreadable-%'"), c.row);
    }
    // Another start before any save (a later one: the copy's time is set back) finds its
    // copy kept already and keeps no second one.
    exec_sql("UPDATE app_settings SET key = 'mock.state.unreadable-2020-01-01T00:00:00.000Z' "
             "WHERE key LIKE 'mock.state.unreadable-%'");
    EXPECT_EQ(list_mock_state_entries(*new_mock_state(storage(), nullptr, nullptr)).size(), c.keys.size());
    EXPECT_EQ(query_int("SELECT count(*) FROM app_settings WHERE key LIKE 'mock.state.unreadable-%'"),
              c.kept_aside ? 1 : 0);
    // A write keeps every key that loaded, and the copy stays.
    auto set = set_mock_state_value(*state, "c", "2");
    ASSERT_TRUE(set.has_value()) << set.error().message;
    keys.clear();
    for (const auto& entry : *set) keys.push_back(entry.key);
    std::vector<std::string> expected = c.keys;
    expected.push_back("c");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
    const auto saved = nlohmann::ordered_json::parse(read_setting_text(storage(), kMockStateKey)->value());
    EXPECT_EQ(saved.size(), expected.size());
    EXPECT_FALSE(saved.contains("deep"));
    EXPECT_EQ(query_int("SELECT count(*) FROM app_settings WHERE key LIKE 'mock.state.unreadable-%'"),
              c.kept_aside ? 1 : 0);
  }
}

}  // namespace
}  // namespace corvanite::testing
