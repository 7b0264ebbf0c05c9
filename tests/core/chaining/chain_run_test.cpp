// Whole sends through the chaining run against a loopback server: chained values taken
// from saved requests' latest responses, upstream requests sent first when their policy
// asks, loops refused, and the checks that stop a send before anything goes out.

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include "core/pipeline/chain_run.h"
#include "core/pipeline/chain_values.h"
#include "core/engine.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/util/text.h"
#include "core/util/time_format.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/run_sync.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

using testing::LoopbackServer;
using testing::ServerMode;

// Drives run_chained_request from end to end: a test builds a request tab whose URL, header or
// bearer token holds a chain reference, passes it to send(), then checks the result or error, the
// telemetry events and what the loopback server read. Upstream requests come from YAML files
// registered as a collection, so that has to happen before the send that refers to them. One
// server gives the same login answer to upstream and main requests, and tests tell them apart by
// request line and order. Responses recorded by one send stay in chain_responses for the next send
// of the same test, which is how the expiry tests can age a row by SQL in between.
constexpr std::string_view kLoginBody = R"({"token":"abc"})";

// Content-Length is taken from the body (15 here), so kLoginBody can change without breaking the
// answer. The Authorization header is unusual in a response; it is there for the tests that chain
// a header.
std::string login_answer() {
  return fmt::format(
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nAuthorization: Bearer xyz\r\n"
      "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
      kLoginBody.size(), kLoginBody);
}

// fmt turns each doubled brace into one, so four braces leave the two that open a reference:
// chain("req-login", "body", "$.token", "always_run") gives
// {{$chain("req-login","body","$.token","always_run")}}. Arguments are not escaped and must hold
// no double quote.
std::string chain(std::string_view id, std::string_view source, std::string_view path, std::string_view policy) {
  return fmt::format(R"({{{{$chain("{}","{}","{}","{}")}}}})", id, source, path, policy);
}

// Holds the server and the helpers around one engine. GoogleTest builds a new fixture for each
// test, so the server's request list and the recorded responses start empty every time.
class ChainRun : public testing::EngineFixture {
 protected:
  std::string url(std::string_view path) const { return fmt::format("http://127.0.0.1:{}{}", server_.port(), path); }

  //! A collection "API" holding `files` (name -> YAML text).
  void add_collection(const std::vector<std::pair<std::string, std::string>>& files) {
    const auto root = dir.path() / "collections" / "col-api";
    testing::write_file(root / "collection.yaml", "id: col-api\nname: API\n");
    for (const auto& [name, text] : files) testing::write_file(root / name, text);
    // An ASSERT in a helper ends only the helper, not the test that called it. A failed
    // registration is reported here, and the test then goes on without the collection.
    ASSERT_TRUE(register_collection(*engine.collections, "col-api", "ws-default", "API", root, CollectionFormat::Yaml));
  }

  // The URL stands in single quotes because a chain reference brings braces, commas and double
  // quotes that YAML would otherwise read as syntax. A URL holding a single quote would end the
  // scalar early. The id and name are unquoted and must be plain YAML words.
  static std::string request_yaml(std::string_view id, std::string_view name, std::string_view url) {
    return fmt::format("id: {}\nname: {}\nurl: '{}'\n", id, name, url);
  }

  void add_login(std::string_view login_url) { add_collection({{"login.yaml", request_yaml("req-login", "Login", login_url)}}); }

  struct Sent {
    Result<HttpExecutionResult> result;
    std::vector<StreamTelemetryEvent> events;
  };

  // Takes the tab by value and moves it into the run, so a test can change its own tab and send it
  // again.
  Sent send(RequestTabState tab) {
    // The sink shares ownership of the vector and the mutex, so an event that arrives after this
    // function has returned still has somewhere to go.
    auto events = std::make_shared<std::vector<StreamTelemetryEvent>>();
    auto mutex = std::make_shared<std::mutex>();
    EventSink sink = [events, mutex](StreamTelemetryEvent event) {
      std::lock_guard lock(*mutex);
      events->push_back(std::move(event));
    };
    auto result = testing::run_sync(*engine.runtime,
                                     run_chained_request(engine, default_exec_scope(), std::move(tab), {}, sink));
    // The events are copied under the lock, not moved out, because the sink may still be pushing
    // from another thread.
    std::lock_guard lock(*mutex);
    return {std::move(result), *events};
  }

  // Its path differs from the upstream paths, so the main request is not counted by
  // login_requests().
  RequestTabState profile_tab() {
    RequestTabState tab = new_request_tab("tab-profile", "Profile");
    tab.url = url("/profile");
    return tab;
  }

  std::size_t login_requests() {
    auto requests = server_.requests();
    // The space after the path makes the match exact: "GET /login?x=1" would not be counted.
    return static_cast<std::size_t>(
        std::count_if(requests.begin(), requests.end(), [](const std::string& r) { return r.starts_with("GET /login "); }));
  }

  // Ages a response without waiting. The row has to exist already, since an UPDATE that matches
  // nothing changes nothing and reports no error. The values go into the SQL text as they are and
  // must hold no single quote.
  void set_recorded_at(std::string_view request_id, const std::string& recorded_at) {
    exec_sql(fmt::format("UPDATE chain_responses SET recorded_at = '{}' WHERE request_id = '{}'", recorded_at,
                         request_id));
  }

  LoopbackServer server_{ServerMode::Respond, login_answer()};
};

// The reference sits in the auth settings instead of a header, so this covers chained values that
// are resolved before the Authorization header is built.
TEST_F(ChainRun, BearerTokenFromTheLoginBodySendsLoginFirst) {
  add_login(url("/login"));
  RequestTabState tab = profile_tab();
  tab.auth.type = AuthType::Bearer;
  tab.auth.bearer.token = chain("req-login", "body", "$.token", "always_run");
  auto sent = send(tab);
  ASSERT_TRUE(sent.result) << sent.result.error().display();
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].starts_with("GET /login "));
  // The whole request is lowered before the search, so the expected text is lower case too, and
  // the test does not depend on how the header name was written.
  EXPECT_NE(ascii_lower(requests[1]).find("authorization: bearer abc\r\n"), std::string::npos) << requests[1];
  ASSERT_EQ(sent.result->chained_values.size(), 1u);
  const ChainedValueInfo& info = sent.result->chained_values[0];
  EXPECT_TRUE(info.ran_upstream);
  EXPECT_EQ(info.request_name, "Login");
  EXPECT_EQ(info.source, "body");
  EXPECT_EQ(info.policy, "always_run");
  EXPECT_EQ(info.value_preview, "abc");
  // Allows one second, since the age may tick over between the recording and the check.
  EXPECT_LE(info.response_age_secs, 1u);
  // The upstream send's own lines reach the sink behind its name.
  std::vector<std::string> dependency, relayed;
  for (const auto& event : sent.events) {
    // Sorts the events into the run's own "Dependency" notices and the upstream's lines, which are
    // known by the name put in front of them.
    if (event.phase == "Dependency") dependency.push_back(event.message);
    if (event.message.starts_with("Login: ")) relayed.push_back(event.message);
  }
  EXPECT_EQ(dependency, std::vector<std::string>{"Running dependency: Login\u2026"});
  EXPECT_FALSE(relayed.empty());
  for (const auto& event : sent.events) {
    if (event.phase != "Dependency") continue;
    // The notices come from the run, not from an HTTP exchange, and carry sequence number 0. Their
    // time is a clock time with milliseconds, 8 + 1 + 3 = 12 characters.
    EXPECT_EQ(event.seq, 0u);
    EXPECT_EQ(event.timestamp_ms.size(), 12u) << event.timestamp_ms;  // 09:41:07.250
  }
}

// A chain of three: Profile needs Mid, and Mid's own URL needs Login. Each level puts its
// upstream's name before the lines it passes on, so a line of Login reaches the sink as "Mid:
// Login: ...".
TEST_F(ChainRun, NestedUpstreamLinesCarryEachNameInTurn) {
  add_collection({
      {"login.yaml", request_yaml("req-login", "Login", url("/login"))},
      {"mid.yaml", request_yaml("req-mid", "Mid", url("/mid?t=" + chain("req-login", "body", "$.token", "always_run")))},
  });
  RequestTabState tab = profile_tab();
  // The path here is "token", without the leading "$." used elsewhere; both forms find the same
  // value.
  tab.headers.push_back({"h1", "X-Mid", chain("req-mid", "body", "token", "always_run"), "", true});
  auto sent = send(tab);
  ASSERT_TRUE(sent.result) << sent.result.error().display();
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  // Order is Login, Mid, Profile. Mid's request already carries t=abc, which shows that Login's
  // answer was read before Mid was sent.
  EXPECT_TRUE(requests[1].starts_with("GET /mid?t=abc ")) << requests[1];
  std::vector<std::string> dependency;
  bool login_exchange_relayed = false;
  for (const auto& event : sent.events) {
    if (event.phase == "Dependency") dependency.push_back(event.message);
    // Dependency notices are left out, so the flag is set only by a line of Login's own exchange
    // that came through both levels.
    if (event.phase != "Dependency" && event.message.starts_with("Mid: Login: ")) login_exchange_relayed = true;
  }
  EXPECT_EQ(dependency, (std::vector<std::string>{"Running dependency: Mid\u2026", "Mid: Running dependency: Login\u2026"}));
  EXPECT_TRUE(login_exchange_relayed);
  // Only this send's own references are listed.
  ASSERT_EQ(sent.result->chained_values.size(), 1u);
  EXPECT_EQ(sent.result->chained_values[0].request_id, "req-mid");
}

// The row keeps what the server answered: a login's own Authorization header chains as
// sent, not masked.
TEST_F(ChainRun, HeaderReferenceTakesTheAnsweredAuthorizationHeader) {
  add_login(url("/login"));
  RequestTabState tab = profile_tab();
  // The path is lower case while the server answered "Authorization": header names are matched
  // without regard to case.
  tab.headers.push_back({"h1", "X-Upstream", chain("req-login", "header", "authorization", "always_run"), "", true});
  auto sent = send(tab);
  ASSERT_TRUE(sent.result) << sent.result.error().display();
  EXPECT_NE(ascii_lower(server_.requests().back()).find("x-upstream: bearer xyz\r\n"), std::string::npos)
      << server_.requests().back();
  // The preview keeps the server's own case; only the request text above was lowered for the
  // search.
  EXPECT_EQ(sent.result->chained_values.at(0).value_preview, "Bearer xyz");
  // Looks at the stored column itself, since a value masked on the way into the row would be lost
  // for each later send that reads it.
  EXPECT_EQ(query_text("SELECT headers_json FROM chain_responses WHERE request_id = 'req-login'").find("********"),
            std::string::npos);
}

// always_run means once for each send, not once for each reference. The second reference reads the
// response that the first one fetched, even though it takes a header and not the body.
TEST_F(ChainRun, TwoAlwaysRunReferencesSendTheUpstreamOnce) {
  add_login(url("/login"));
  RequestTabState tab = profile_tab();
  tab.headers.push_back({"h1", "X-Token", chain("req-login", "body", "$.token", "always_run"), "", true});
  tab.headers.push_back({"h2", "X-Auth", chain("req-login", "header", "Authorization", "always_run"), "", true});
  auto sent = send(tab);
  ASSERT_TRUE(sent.result) << sent.result.error().display();
  EXPECT_EQ(login_requests(), 1u);
  ASSERT_EQ(sent.result->chained_values.size(), 2u);
  // chained_values follows the order of the headers, and only the reference that caused the send
  // is marked as having run the upstream.
  EXPECT_TRUE(sent.result->chained_values[0].ran_upstream);
  EXPECT_FALSE(sent.result->chained_values[1].ran_upstream);
  EXPECT_EQ(sent.result->chained_values[1].value_preview, "Bearer xyz");
}

// The limit is inclusive: a response exactly 300 seconds old is still used, and one second more
// sends the upstream again.
TEST_F(ChainRun, IfMissingOrExpiredUsesAResponseOf300SecondsAndSendsAt301) {
  add_login(url("/login"));
  RequestTabState tab = profile_tab();
  tab.headers.push_back({"h1", "X-Token", chain("req-login", "body", "$.token", "if_missing_or_expired"), "", true});
  // Missing: sent.
  auto first = send(tab);
  ASSERT_TRUE(first.result) << first.result.error().display();
  EXPECT_TRUE(first.result->chained_values.at(0).ran_upstream);
  EXPECT_EQ(login_requests(), 1u);
  struct Case {
    int age_secs;
    bool sends;
  };
  for (const Case c : {Case{300, false}, Case{301, true}}) {
    SCOPED_TRACE(c.age_secs);
    const std::size_t before = login_requests();
    // The time is worked out right before the send, because the first case expects an age of
    // exactly 300. Each case sets the row anew, so the result of one does not carry over to the
    // next.
    set_recorded_at("req-login", rfc3339_utc(std::chrono::system_clock::now() - std::chrono::seconds(c.age_secs)));
    auto sent = send(tab);
    ASSERT_TRUE(sent.result) << sent.result.error().display();
    EXPECT_EQ(sent.result->chained_values.at(0).ran_upstream, c.sends);
    EXPECT_EQ(login_requests(), before + (c.sends ? 1 : 0));
    // After a resend the age belongs to the new response, so the 300 is checked only when the
    // recorded one was used.
    if (!c.sends) {
      EXPECT_EQ(sent.result->chained_values.at(0).response_age_secs, 300u);
    }
  }
}

// A record time that cannot be parsed counts as infinitely old. last_response does not look at the
// age and still uses the row, while if_missing_or_expired sees the largest age, which is over 300,
// and sends.
TEST_F(ChainRun, UnreadableRecordTimeCountsAsExpiredAndShowsTheLargestAge) {
  add_login(url("/login"));
  RequestTabState tab = profile_tab();
  tab.headers.push_back({"h1", "X-Token", chain("req-login", "body", "$.token", "always_run"), "", true});
  // This send makes the row that the UPDATE on the next line changes.
  ASSERT_TRUE(send(tab).result);
  set_recorded_at("req-login", "yesterday");
  tab.headers[0].value = chain("req-login", "body", "$.token", "last_response");
  auto used = send(tab);
  ASSERT_TRUE(used.result) << used.result.error().display();
  EXPECT_EQ(used.result->chained_values.at(0).response_age_secs, std::numeric_limits<std::uint64_t>::max());
  EXPECT_FALSE(used.result->chained_values.at(0).ran_upstream);
  tab.headers[0].value = chain("req-login", "body", "$.token", "if_missing_or_expired");
  auto resent = send(tab);
  ASSERT_TRUE(resent.result) << resent.result.error().display();
  EXPECT_TRUE(resent.result->chained_values.at(0).ran_upstream);
}

// Each case fails while chained values are being resolved, so the main request is not sent. The
// loops are found before any of their members goes out.
TEST_F(ChainRun, FailuresOfTheResolution) {
  // A second server that closes its connections, so "Down" fails at network level while server_
  // keeps an unchanged request count.
  LoopbackServer dead(ServerMode::CloseAtOnce);
  add_collection({
      {"a.yaml", request_yaml("req-a", "A", url("/a?x=" + chain("req-b", "body", "$.token", "always_run")))},
      {"b.yaml", request_yaml("req-b", "B", url("/b?x=" + chain("req-a", "body", "$.token", "always_run")))},
      {"self.yaml", request_yaml("req-self", "Self", url("/s?x=" + chain("req-self", "body", "$.token", "always_run")))},
      {"never.yaml", request_yaml("req-never", "Never", url("/never"))},
      {"down.yaml", request_yaml("req-down", "Down", fmt::format("http://127.0.0.1:{}/login", dead.port()))},
  });
  // Sends a saved request as the main one, so a loop starts at the request itself. value() throws
  // when the id is not in the collection above.
  auto saved = [&](const char* id) { return saved_request_to_tab(find_saved_request(*engine.collections, id).value()); };
  auto with_header = [&](std::string value) {
    RequestTabState tab = profile_tab();
    tab.headers.push_back({"h1", "X-Value", std::move(value), "", true});
    return tab;
  };
  struct Case {
    const char* name;
    RequestTabState tab;
    CoreErrorKind kind;
    std::string message;  //!< the whole message, or its start when `prefix`
    bool prefix = false;
  };
  // The loop message lists the names in the order they were followed and ends with the one that
  // closes the loop: A, B, A for two requests, Self, Self for one.
  const std::string loop_tail = ". Set one of these chained values to \"Use last response\" or remove it.";
  const std::vector<Case> cases = {
      {"loop of two", saved("req-a"), CoreErrorKind::InvalidConfig,
       "Chained requests form a loop: A \u2192 B \u2192 A" + loop_tail},
      {"self", saved("req-self"), CoreErrorKind::InvalidConfig,
       "Chained requests form a loop: Self \u2192 Self" + loop_tail},
      {"dead upstream", with_header(chain("req-down", "body", "$.token", "always_run")), CoreErrorKind::InvalidConfig,
       "Dependency 'Down' failed, so its chained value is not available: Network / HTTP engine error: ", true},
      {"no response yet", with_header(chain("req-never", "body", "$.token", "last_response")),
       CoreErrorKind::InvalidConfig,
       "'Never' has no response yet. Send it once, or set the chained value's policy to run it automatically."},
      {"not saved", with_header(chain("req-gone", "body", "$.token", "last_response")), CoreErrorKind::NotFound,
       "A chained value points to request 'req-gone', which is not in any collection anymore. Pick the value again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = server_.requests().size();
    auto sent = send(c.tab);
    ASSERT_FALSE(sent.result);
    EXPECT_EQ(sent.result.error().kind, c.kind);
    // The dead upstream's message ends with the network layer's own text, which is not fixed, so
    // only its start is compared.
    if (c.prefix) {
      EXPECT_TRUE(sent.result.error().message.starts_with(c.message)) << sent.result.error().message;
    } else {
      EXPECT_EQ(sent.result.error().message, c.message);
    }
    EXPECT_EQ(server_.requests().size(), before);  // nothing reached the target
  }
}

// Login answers, but the path matches nothing in {"token":"abc"}. The error names the upstream,
// the source and the path, so a user with several references can tell which one failed.
TEST_F(ChainRun, ValueThatCannotBeTakenNamesTheReference) {
  add_login(url("/login"));
  RequestTabState tab = profile_tab();
  tab.headers.push_back({"h1", "X-Value", chain("req-login", "body", "$.missing", "always_run"), "", true});
  auto sent = send(tab);
  ASSERT_FALSE(sent.result);
  EXPECT_EQ(sent.result.error().message,
            "Chained value from 'Login' (body $.missing): Not found: JSONPath $.missing matched nothing in the response");
}

TEST_F(ChainRun, RequestsThatCannotBeSentOverHttp) {
  struct Case {
    const char* name;
    std::string url;
    RequestProtocol protocol;
    std::string pre_request_script;
    CoreErrorKind kind;
    std::string message;
  };
  // The second row has a script that would throw if it ran; getting the URL error shows that the
  // URL is checked first. The protocol rows have a good URL, so only the protocol can be the
  // cause.
  const std::vector<Case> cases = {
      {"blank URL", "  \t ", RequestProtocol::Http, "", CoreErrorKind::InvalidConfig, "Request URL cannot be empty"},
      {"blank URL before the script", "", RequestProtocol::Http, "throw 1", CoreErrorKind::InvalidConfig,
       "Request URL cannot be empty"},
      {"WebSocket", url("/ws"), RequestProtocol::Websocket, "", CoreErrorKind::InvalidConfig,
       "\"Profile\" is a WebSocket request; open it and click Connect instead of sending it over HTTP."},
      {"gRPC", url("/g"), RequestProtocol::Grpc, "", CoreErrorKind::InvalidConfig,
       "\"Profile\" is a gRPC request; open it and click Invoke instead of sending it over HTTP."},
      {"MQTT", url("/m"), RequestProtocol::Mqtt, "", CoreErrorKind::InvalidConfig,
       "\"Profile\" is a MQTT request; open it and click Connect instead of sending it over HTTP."},
      {"Socket.IO", url("/s"), RequestProtocol::Socketio, "", CoreErrorKind::InvalidConfig,
       "\"Profile\" is a Socket.IO request; open it and click Connect instead of sending it over HTTP."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RequestTabState tab = profile_tab();
    tab.url = c.url;
    tab.protocol = c.protocol;
    tab.pre_request_script = c.pre_request_script;
    auto sent = send(tab);
    ASSERT_FALSE(sent.result);
    EXPECT_EQ(sent.result.error().kind, c.kind);
    EXPECT_EQ(sent.result.error().message, c.message);
  }
  // Checked once after the loop, so it covers all the cases together: none of them reached the
  // server.
  EXPECT_TRUE(server_.requests().empty());
}

// Scripts of white space alone count as no script, so the result has no scripts part at all, not
// an empty one.
TEST_F(ChainRun, BlankScriptsAreIgnored) {
  RequestTabState tab = profile_tab();
  tab.pre_request_script = " \n\t";
  tab.test_script = "   ";
  auto quiet = send(tab);
  ASSERT_TRUE(quiet.result) << quiet.result.error().display();
  EXPECT_TRUE(quiet.result->chained_values.empty());
  EXPECT_FALSE(quiet.result->scripts.has_value());
}

// Tests a plain function, so it needs neither the engine nor the server of the fixture.
TEST(ChainValuePreview, SixtyCharactersThenAnEllipsis) {
  const std::string sixty(60, 'v');
  // Each accented letter takes two bytes. The string is over the limit by one character but by
  // three bytes, which tells a count of characters from a count of bytes.
  const std::string accents = std::string(59, 'v') + "\xC3\xA9\xC3\xA9";  // 61 characters, 63 bytes
  struct Case {
    std::string value;
    std::string preview;
  };
  // 60 characters stay whole. With 61, the first 60 are kept and the ellipsis is added after them,
  // so the preview itself has 61. For the accented value that means 59 letters and one whole
  // two-byte letter before the ellipsis.
  for (const auto& c : {Case{sixty, sixty}, Case{sixty + "w", sixty + "\u2026"},
                        Case{accents, std::string(59, 'v') + "\xC3\xA9\u2026"}, Case{"", ""}}) {
    EXPECT_EQ(chain_value_preview(c.value), c.preview);
  }
}

}  // namespace
}  // namespace corvanite
