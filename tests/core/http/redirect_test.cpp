// Redirects: the method and origin rules as tables, then the send loop against real
// loopback servers: the limit and its warning, a cookie set on a redirect sent on the
// next hop, and credentials gone from the wire after a hop to another origin.

#include <gtest/gtest.h>

#include "core/http/redirects.h"
#include "core/http/send_request.h"
#include "core/runtime/runtime.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/run_sync.h"

namespace corvanite {
namespace {

using testing::LoopbackServer;
using testing::ServerMode;

url::Url parsed_url(std::string_view text) { return *url::parse_url(text); }

// `extra` lands between Location and Content-Length, so each header line in it must bring its own
// CRLF. The zero Content-Length ends the answer at the blank line, so the client has no body to
// wait for.
std::string redirect_answer(int status, const std::string& location, const std::string& extra = "") {
  return "HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + location + "\r\n" + extra +
         "Content-Length: 0\r\n\r\n";
}
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

// The + 2 keeps the CRLF that ends the last header line, so a search such as "cookie: user=1\r\n"
// also matches when that header comes last. The request must contain the blank line: without it
// npos + 2 wraps round to 1 and a single character is left.
std::string request_head(const std::string& request) { return request.substr(0, request.find("\r\n\r\n") + 2); }
std::string request_body(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }

TEST(RedirectRules, MethodTable) {
  struct Case {
    std::uint16_t status;
    const char* method;
    const char* next;
    bool drop_body;
  };
  // 301 and 302 rewrite POST alone and pass PUT and DELETE through with their bodies. 303 turns
  // POST and PUT into GET; it leaves HEAD as it is but still drops the body, which is why the flag
  // is checked apart from the method.
  const Case cases[] = {
      {301, "POST", "GET", true},  {302, "POST", "GET", true},   {301, "PUT", "PUT", false},
      {302, "DELETE", "DELETE", false}, {303, "POST", "GET", true}, {303, "PUT", "GET", true},
      {303, "HEAD", "HEAD", true}, {307, "POST", "POST", false}, {308, "PATCH", "PATCH", false},
  };
  for (const auto& c : cases) {
    const auto got = redirect_method(c.status, c.method);
    EXPECT_EQ(got.method, c.next) << c.status << " " << c.method;
    EXPECT_EQ(got.drop_body, c.drop_body) << c.status << " " << c.method;
  }
}

TEST(RedirectRules, OriginTable) {
  struct Case {
    const char* from;
    const char* to;
    bool same;
  };
  // Scheme, host and port decide, while path and query do not count. A missing port equals the
  // scheme's default, so a.test and a.test:80 match under http.
  const Case cases[] = {
      {"http://a.test/x", "http://a.test/y?z", true},
      {"http://a.test/x", "http://a.test:80/y", true},
      {"http://a.test/x", "https://a.test/x", false},
      {"http://a.test/x", "http://b.test/x", false},
      {"http://a.test:8080/x", "http://a.test:8081/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_origin(parsed_url(c.from), parsed_url(c.to)), c.same) << c.from << " " << c.to;
}

// All steps but the ones with their own policy share one setup: a single request, which the first
// call rewrites in place, and one warnings list. The order therefore matters.
TEST(RedirectRules, StepOutcomes) {
  RedirectableRequest request{"POST", parsed_url("http://a.test/dir/page"),
                              {{"content-type", "text/plain"}, {"authorization", "Bearer t"}, {"x-keep", "1"}},
                              std::make_shared<const std::string>("body"), "text/plain"};
  std::vector<std::string> warnings;
  RedirectPolicy policy;
  // A relative Location resolves against the current URL; same origin keeps credentials.
  auto hop = apply_redirect_step(302, {{"location", "../other?q=1"}}, policy, 0, request, warnings);
  // Two levels are checked: the outer result is false when the step fails, the inner value is
  // empty when the redirect is simply not followed.
  ASSERT_TRUE(hop && *hop);
  EXPECT_EQ((*hop)->location, "http://a.test/other?q=1");
  // The hop records the request that was answered, still POST with the old URL, while `request`
  // already holds the GET to send next.
  EXPECT_EQ((*hop)->method, "POST");
  EXPECT_EQ((*hop)->url, "http://a.test/dir/page");
  EXPECT_EQ(request.method, "GET");
  // A dropped body is a pointer to an empty string, not a null pointer, or this dereference would
  // be invalid.
  EXPECT_TRUE(request.body->empty());
  EXPECT_FALSE(request.content_type);
  EXPECT_EQ(request.headers.size(), 2u);  // content-type gone, authorization kept

  // Not followed: a Location with a byte above 0x7E, a 200, redirects off.
  EXPECT_FALSE(*apply_redirect_step(302, {{"location", "/caf\xC3\xA9"}}, policy, 0, request, warnings));
  EXPECT_FALSE(*apply_redirect_step(200, {{"location", "/x"}}, policy, 0, request, warnings));
  RedirectPolicy off{false, 10, std::nullopt};
  EXPECT_FALSE(*apply_redirect_step(302, {{"location", "/x"}}, off, 0, request, warnings));
  // Steps that are not followed for these reasons stay silent. This has to run before the limit
  // case, which adds to the same list.
  EXPECT_TRUE(warnings.empty());
  // The limit: 0 stops at the first redirect with the warning.
  RedirectPolicy none{true, 0, std::nullopt};
  EXPECT_FALSE(*apply_redirect_step(302, {{"location", "/x"}}, none, 0, request, warnings));
  EXPECT_EQ(warnings, std::vector<std::string>{"Stopped after 0 redirects (max redirects limit)"});
  // A Location that does not resolve ends the execution.
  auto bad = apply_redirect_step(302, {{"location", "http://[::1/"}}, policy, 0, request, warnings);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, CoreErrorKind::NetworkError);
  EXPECT_TRUE(bad.error().message.starts_with("Invalid redirect Location 'http://[::1/': ")) << bad.error().message;
  // A Location of another scheme says so, instead of failing later as an empty host.
  for (auto [location, scheme] : {std::pair{"javascript:alert(1)", "javascript"}, std::pair{"file:///etc/passwd", "file"},
                                  std::pair{"data:text/plain,x", "data"}}) {
    auto refused = apply_redirect_step(302, {{"location", location}}, policy, 0, request, warnings);
    ASSERT_FALSE(refused) << location;
    EXPECT_EQ(refused.error().kind, CoreErrorKind::NetworkError);
    EXPECT_EQ(refused.error().message, fmt::format("Redirect to '{}' was not followed: only http and https locations "
                                                   "are followed, this one is '{}:'",
                                                   location, scheme));
  }
}

// 307 keeps method and body, so the headers that disappear here do so because the host changed
// from a.test to b.test.
TEST(RedirectRules, EveryCredentialHeaderDroppedAcrossOrigins) {
  RedirectableRequest request{"GET", parsed_url("http://a.test/"),
                              {{"Authorization", "Basic x"}, {"Cookie", "a=1"}, {"Proxy-Authorization", "Basic y"},
                               {"X-Amz-Security-Token", "t"}, {"x-amz-date", "d"}, {"X-API-Key", "k"}, {"Accept", "*/*"}},
                              nullptr, std::nullopt};
  std::vector<std::string> warnings;
  // The third field names one more header to drop. It is given in lower case while the request has
  // X-API-Key, so the match must ignore case.
  RedirectPolicy policy{true, 10, "x-api-key"};
  ASSERT_TRUE(*apply_redirect_step(307, {{"location", "http://b.test/"}}, policy, 0, request, warnings));
  EXPECT_EQ(request.headers, (std::vector<HeaderPair>{{"Accept", "*/*"}}));
}

// Each test gets its own runtime and engine state, but sends within one test share that state, so
// cookies stored by one send are there for the next.
class RedirectSendTest : public ::testing::Test {
 protected:
  Runtime runtime{2, 2};
  HttpEngineState state;

  Result<HttpExecutionResult> send(RequestTabState tab) {
    return testing::run_sync(runtime, engine_execute(runtime, state, ExecScope{}, std::move(tab), ""));
  }

  static RequestTabState tab_for(const std::string& url, HttpMethod method = HttpMethod::Get) {
    RequestTabState tab = new_request_tab("tab-1", "req");
    tab.url = url;
    tab.method = method;
    return tab;
  }
};

TEST_F(RedirectSendTest, MethodAndBodyOnTheNextHop) {
  struct Case {
    int status;
    HttpMethod method;
    const char* request_line;
    const char* body;
  };
  const Case cases[] = {
      {302, HttpMethod::Post, "GET /done HTTP/1.1", ""},
      {301, HttpMethod::Post, "GET /done HTTP/1.1", ""},
      {303, HttpMethod::Put, "GET /done HTTP/1.1", ""},
      {303, HttpMethod::Head, "HEAD /done HTTP/1.1", ""},
      {307, HttpMethod::Post, "POST /done HTTP/1.1", "payload"},
      {308, HttpMethod::Put, "PUT /done HTTP/1.1", "payload"},
  };
  for (const auto& c : cases) {
    // The target must exist first because its port goes into the Location that the origin serves.
    // With two servers, the request after the hop is the first one the target records.
    LoopbackServer target(ServerMode::Respond, kOk);
    LoopbackServer origin(ServerMode::Respond,
                          redirect_answer(c.status, "http://127.0.0.1:" + std::to_string(target.port()) + "/done"));
    auto tab = tab_for("http://127.0.0.1:" + std::to_string(origin.port()) + "/start", c.method);
    if (c.method != HttpMethod::Head) {
      tab.body_mode = BodyMode::Raw;
      tab.body = "payload";
    }
    auto result = send(tab);
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_TRUE(target.wait_for_requests(1));
    const std::string sent = target.requests()[0];
    EXPECT_TRUE(sent.starts_with(c.request_line)) << c.status << ": " << sent;
    EXPECT_EQ(request_body(sent), c.body) << c.status;
    // Dropping the body must also drop the headers that described it. The length searched for is
    // that of "payload", 7 bytes, so a content-length of 0 would still pass.
    if (std::string(c.body).empty()) {
      EXPECT_EQ(request_head(sent).find("content-type"), std::string::npos) << sent;
      EXPECT_EQ(request_head(sent).find("content-length: 7"), std::string::npos) << sent;
    }
    ASSERT_EQ(result->redirects.size(), 1u);
    EXPECT_EQ(result->redirects[0].status_code, c.status);
    EXPECT_EQ(result->method, std::string(c.request_line).substr(0, std::string(c.request_line).find(' ')));
    EXPECT_EQ(result->status_code, 200);
    // This counts the body of the first request: 7 stays 7 when a 302 drops the payload on the
    // next hop, and a 307 that sends it twice does not give 14.
    EXPECT_EQ(result->request_body_bytes, c.method == HttpMethod::Head ? 0u : 7u);
  }
}

TEST_F(RedirectSendTest, MaxRedirectsTwoGivesTwoHopsAndTheWarning) {
  // The server answers every request with a redirect to itself.
  LoopbackServer server(ServerMode::Respond, redirect_answer(302, "/again"));
  auto tab = tab_for("http://127.0.0.1:" + std::to_string(server.port()) + "/first");
  // Two hops allow three requests: /first, /again and /again. The third answer is one more 302,
  // which is not followed and becomes the result.
  tab.network.max_redirects = 2;
  std::vector<std::string> redirect_events;
  auto result = testing::run_sync(
      runtime, engine_execute(runtime, state, ExecScope{}, tab, "", [&](StreamTelemetryEvent event) {
        if (event.phase == "Redirect") redirect_events.push_back(event.message);
      }));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(server.requests().size(), 3u);
  ASSERT_EQ(result->redirects.size(), 2u);
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  EXPECT_EQ(result->redirects[0].url, base + "/first");
  EXPECT_EQ(result->redirects[0].location, base + "/again");
  EXPECT_EQ(result->redirects[1].url, base + "/again");
  EXPECT_EQ(result->status_code, 302);
  EXPECT_EQ(result->final_url, base + "/again");
  EXPECT_EQ(result->warnings, std::vector<std::string>{"Stopped after 2 redirects (max redirects limit)"});
  EXPECT_EQ(redirect_events, (std::vector<std::string>{"302 -> " + base + "/again", "302 -> " + base + "/again"}));
}

TEST_F(RedirectSendTest, CookieSetOnARedirectIsSentOnTheNextHop) {
  LoopbackServer server(ServerMode::Respond, redirect_answer(302, "/next", "Set-Cookie: sid=abc; Path=/\r\n"));
  auto tab = tab_for("http://127.0.0.1:" + std::to_string(server.port()) + "/login");
  tab.network.max_redirects = 1;
  tab.headers = {{"1", "Cookie", "user=1", "", true}};
  auto result = send(tab);
  ASSERT_TRUE(result) << result.error().message;
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(request_head(requests[0]).find("cookie: user=1\r\n"), std::string::npos) << requests[0];
  // The jar's cookie joins the one from the header row in a single header, with the row's value
  // first.
  EXPECT_NE(request_head(requests[1]).find("cookie: user=1; sid=abc\r\n"), std::string::npos) << requests[1];
  ASSERT_EQ(result->cookies_set.size(), 2u);  // one per hop
  EXPECT_EQ(result->cookies_set[0].domain, "127.0.0.1");

  // With the jar off nothing is stored or sent, yet the result still lists the cookie.
  HttpEngineState fresh;
  // The first half left sid in the jar, so the state is replaced; otherwise the final check for an
  // empty jar would fail.
  state = fresh;
  tab.network.use_cookie_jar = false;
  // The typed Cookie row has to go too, since the check below rejects a cookie header from either
  // source.
  tab.headers.clear();
  LoopbackServer second(ServerMode::Respond, redirect_answer(302, "/next", "Set-Cookie: sid=abc; Path=/\r\n"));
  tab.url = "http://127.0.0.1:" + std::to_string(second.port()) + "/login";
  auto off = send(tab);
  ASSERT_TRUE(off) << off.error().message;
  for (const auto& request : second.requests()) EXPECT_EQ(request_head(request).find("cookie:"), std::string::npos) << request;
  EXPECT_EQ(off->cookies_set.size(), 2u);
  EXPECT_TRUE(state.cookies->jar.cookies().empty());
}

TEST_F(RedirectSendTest, CredentialsAbsentAfterACrossOriginHop) {
  LoopbackServer other(ServerMode::Respond, kOk);  // reached as "localhost", another origin
  LoopbackServer origin(ServerMode::Respond,
                        redirect_answer(307, "http://localhost:" + std::to_string(other.port()) + "/landing",
                                        "Set-Cookie: jar=1; Path=/\r\n"));
  auto tab = tab_for("http://127.0.0.1:" + std::to_string(origin.port()) + "/start");
  tab.auth.type = AuthType::ApiKey;
  // The key name matches row 5, which holds the value. Nothing else in the test marks that header
  // as a credential, and X-Trace, also a custom name, has to survive.
  tab.auth.api_key.key = "X-API-Key";
  tab.headers = {{"1", "Authorization", "Bearer secret", "", true},
                 {"2", "Cookie", "session=s", "", true},
                 {"3", "Proxy-Authorization", "Basic cHJveHk=", "", true},
                 {"4", "X-Amz-Security-Token", "token", "", true},
                 {"5", "X-API-Key", "key", "", true},
                 {"6", "X-Trace", "kept", "", true}};
  auto result = send(tab);
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_TRUE(origin.wait_for_requests(1));
  ASSERT_TRUE(other.wait_for_requests(1));
  const std::string first = request_head(origin.requests()[0]);
  // The first request must carry all five headers, or their absence later would prove nothing. The
  // CRLF before the name ties the match to the start of a line, so "authorization: " is not found
  // inside proxy-authorization.
  for (const char* name : {"authorization: ", "cookie: ", "proxy-authorization: ", "x-amz-security-token: ", "x-api-key: "}) {
    EXPECT_NE(first.find(std::string("\r\n") + name), std::string::npos) << name;
  }
  // The hop to the other origin, as it reached the server and as the capture kept it.
  for (const std::string& head : {request_head(other.requests()[0]), result->wire.request_head}) {
    EXPECT_TRUE(head.starts_with("GET /landing HTTP/1.1\r\n")) << head;
    // The names are searched without a colon and some values are listed as well, so a secret that
    // moved to another header is also caught.
    for (const char* name : {"authorization", "cookie", "proxy-authorization", "x-amz-security-token", "x-api-key",
                             "secret", "session=", "jar="}) {
      EXPECT_EQ(head.find(name), std::string::npos) << name << " in " << head;
    }
    EXPECT_NE(head.find("x-trace: kept"), std::string::npos) << head;
  }
  EXPECT_EQ(result->final_url, "http://localhost:" + std::to_string(other.port()) + "/landing");
}

}  // namespace
}  // namespace corvanite
