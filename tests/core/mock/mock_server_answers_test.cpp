// A mock server on a free loopback port answering curl and python3-requests: CORS
// preflights, route ranking, the "no route" listing, HEAD, a request without Host,
// templated bodies, and one call-log row per request. (The body limit and budget are
// tested in a serving process of their own: tests/desktop/headless.)

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/util/text.h"
#include "tests/core/mock/mock_server_fixture.h"

namespace corvanite {
namespace {

using json = nlohmann::ordered_json;
using testing::shell_output;
using testing::shell_quote;

// Each test starts its servers through the fixture, sends real requests with command-line clients,
// and then looks at the answer, the log rows and the counters. Log rows are polled for before they
// are read, since a client may finish before its row is there.
class MockServerAnswers : public testing::MockServerFixture {};

//! The named header lines of curl's dumped head (`-D -`), names in lower case.
std::vector<std::pair<std::string, std::string>> dumped_headers(const std::string& out) {
  std::vector<std::pair<std::string, std::string>> headers;
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t end = out.find("\r\n", at);
    // An empty line, where the next CRLF stands right at the start, ends the head. A missing CRLF
    // ends the loop too, so output that is cut short can't keep it running.
    if (end == std::string::npos || end == at) break;
    const std::string line = out.substr(at, end - at);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
      headers.emplace_back(ascii_lower(line.substr(0, colon)),
                           std::string(trim_ascii_whitespace(line.substr(colon + 1))));
    }
    // Steps over the two bytes of the CRLF to the start of the next line.
    at = end + 2;
  }
  return headers;
}

TEST_F(MockServerAnswers, PreflightsAreAnsweredWithTheirFiveHeaders) {
  // The only route takes GET, so nothing but the server's own preflight handling can answer
  // OPTIONS with 204.
  auto server = serve({testing::mock_test_route("GET", "/x")});
  struct Case {
    std::string extra_headers;
    std::string allow_origin;
    std::string allow_headers;
    std::vector<std::string> vary;  //!< a reflected origin varies the answer by origin
  };
  // The three cases separate the two choices. An Origin is echoed and adds Vary, and without one
  // the answer is `*` with no Vary. Asked-for headers are echoed as sent, spaces included, and
  // otherwise `*` stands in for them.
  const Case cases[] = {
      {"-H 'Origin: http://app.test'", "http://app.test", "*", {"Origin"}},
      {"-H 'Origin: http://app.test' -H 'Access-Control-Request-Headers: x-trace, content-type'", "http://app.test",
       "x-trace, content-type", {"Origin"}},
      {"", "*", "*", {}},
  };
  for (const auto& c : cases) {
    // `-D -` sends the head to standard output while `-o /dev/null` drops the body, so the output
    // holds only what dumped_headers can read.
    const std::string out = shell_output(fmt::format(
        "curl -s -D - -o /dev/null -X OPTIONS -H 'Access-Control-Request-Method: POST' {} {}/x", c.extra_headers,
        base(*server)));
    EXPECT_TRUE(out.starts_with("HTTP/1.1 204")) << out;
    std::vector<std::pair<std::string, std::string>> cors;
    std::vector<std::string> vary;
    for (auto& header : dumped_headers(out)) {
      // Collected in the order received and with repeats kept. A header sent twice, or one more of
      // this family, would therefore fail the comparison.
      if (header.first.starts_with("access-control-")) cors.push_back(header);
      if (header.first == "vary") vary.push_back(header.second);
    }
    // An empty list is expected when no Origin was sent, so a Vary header that is always added
    // would fail the last case.
    EXPECT_EQ(vary, c.vary) << c.extra_headers;
    const std::vector<std::pair<std::string, std::string>> expected{
        {"access-control-allow-origin", c.allow_origin},
        {"access-control-allow-methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS, HEAD"},
        {"access-control-expose-headers", "X-Corvanite-Chaos, X-Corvanite-Mock-Route, X-Corvanite-Mock-Response"},
        {"access-control-allow-headers", c.allow_headers},
        {"access-control-max-age", "600"},
    };
    EXPECT_EQ(cors, expected) << c.extra_headers;
  }
  // The same through python3-requests, with and without the asked-for headers.
  const std::string script = fmt::format(
      "import requests\n"
      "for extra in ({{}}, {{'Access-Control-Request-Headers': 'x-a'}}):\n"
      "    r = requests.options('{}/x', headers=dict({{'Access-Control-Request-Method': 'PUT', 'Origin': 'http://o'}}, **extra))\n"
      "    print(r.status_code, r.headers['Access-Control-Allow-Origin'], r.headers['Access-Control-Allow-Headers'],"
      " r.headers['Access-Control-Max-Age'])\n",
      base(*server));
  // One line for each request: the first asks for no headers and gets `*`, the second asks for x-a
  // and gets it back.
  EXPECT_EQ(shell_output("python3 -c " + shell_quote(script)), "204 http://o * 600\n204 http://o x-a 600\n");
  // Three curl requests and two from Python make five rows.
  ASSERT_TRUE(testing::poll_until([&] { return rows().size() == 5; }));
  for (const auto& row : rows()) {
    EXPECT_EQ(row.note, std::optional<std::string>("CORS preflight"));
    EXPECT_EQ(row.status, std::optional<std::uint16_t>(204));
  }
  const MockStats stats = mock_server_status(*server).stats;
  // Preflights raise the request count but are neither matched nor unmatched, so the last two
  // counters needn't add up to the first.
  EXPECT_EQ(stats, (MockStats{5, 0, 0}));
}

TEST_F(MockServerAnswers, OptionsGoesToTheRoutesWhenCorsIsOffOrARouteTakesIt) {
  // Two servers run at once in this test, so each is given its own id. The second argument
  // switches CORS: on here, off for the next one.
  auto with_route = serve({testing::mock_test_route("OPTIONS", "/x", R"({"route":true})")}, true, 0, "ms-0000000001");
  auto cors_off = serve({testing::mock_test_route("GET", "/x")}, false, 0, "ms-0000000002");
  const std::string ask = "-X OPTIONS -H 'Origin: http://o' -H 'Access-Control-Request-Method: GET'";
  // With no `-o`, the body follows the head in the output, which lets one string be checked for
  // status, headers and body.
  const std::string routed = shell_output(fmt::format("curl -s -D - {} {}/x", ask, base(*with_route)));
  EXPECT_TRUE(routed.starts_with("HTTP/1.1 200")) << routed;
  // An ordinary route answer also echoes the origin and varies by it, just as a preflight does.
  EXPECT_NE(ascii_lower(routed).find("access-control-allow-origin: http://o"), std::string::npos) << routed;
  EXPECT_NE(ascii_lower(routed).find("vary: origin"), std::string::npos) << routed;
  EXPECT_TRUE(routed.ends_with(R"({"route":true})"));
  // With CORS off this is a plain OPTIONS request, and the GET route on the same path doesn't take
  // it, so the result is 404 without any CORS header.
  const std::string unrouted = shell_output(fmt::format("curl -s -D - {} {}/x", ask, base(*cors_off)));
  EXPECT_TRUE(unrouted.starts_with("HTTP/1.1 404")) << unrouted;
  EXPECT_EQ(ascii_lower(unrouted).find("access-control-"), std::string::npos) << unrouted;
  // The same kind of request that leaves both counters alone as a preflight counts as unmatched
  // here.
  EXPECT_EQ(mock_server_status(*cors_off).stats, (MockStats{1, 0, 1}));
}

TEST_F(MockServerAnswers, TheMostSpecificRouteAnswers) {
  // The broader pattern is listed before the narrower one in both pairs, so taking the first match
  // would answer `param` for /users/me. List order decides only between the two identical /same
  // routes.
  auto server = serve({testing::mock_test_route("GET", "/users/:id", "param"),
                       testing::mock_test_route("GET", "/users/me", "literal"),
                       testing::mock_test_route("GET", "/files/**", "catch-all"),
                       testing::mock_test_route("GET", "/files/*", "wildcard"),
                       testing::mock_test_route("GET", "/same", "first"),
                       testing::mock_test_route("GET", "/same", "second")});
  // /files/a fits both file patterns and goes to the single wildcard. /files/a/b has one segment
  // too many for it, so only the catch-all is left.
  const std::pair<std::string, std::string> cases[] = {
      {"/users/me", "literal"}, {"/users/7", "param"}, {"/files/a", "wildcard"},
      {"/files/a/b", "catch-all"}, {"/same", "first"},
  };
  for (const auto& [path, body] : cases) {
    EXPECT_EQ(shell_output(fmt::format("curl -s {}{}", base(*server), path)), body) << path;
  }
}

TEST_F(MockServerAnswers, NoRouteListsTheFirstTwentyFiveRoutes) {
  std::vector<MockRoute> routes;
  // Thirty routes exceed the listing's limit by five, so the cut is visible.
  for (int i = 0; i < 30; ++i) routes.push_back(testing::mock_test_route("GET", fmt::format("/r{}", i)));
  auto server = serve(std::move(routes));
  const std::string out = shell_output(fmt::format(
      "curl -s {}/nope?x=1 | jq -c '[keys_unsorted, .error, .method, .path, .mock_server, (.routes | length), "
      ".routes[0], .routes[24]]'",
      base(*server)));
  // keys_unsorted keeps the order in which the answer was written, so the key order is pinned too.
  // Entry 24, counted from zero, is the last of the 25 and must be /r24, which shows the list
  // follows the route order.
  EXPECT_EQ(out,
            R"([["error","method","path","mock_server","hint","routes"],"No mock route matches this request","GET",)"
            R"("/nope","Test mock",25,"GET /r0","GET /r24"])"
            "\n");
  ASSERT_TRUE(testing::poll_until([&] { return !rows().empty(); }));
  EXPECT_EQ(rows()[0].outcome, ChaosOutcome::Unmatched);
  EXPECT_EQ(rows()[0].note, std::optional<std::string>("No route for GET /nope"));
  // The log row keeps the query, while the answer's path and the note leave it out.
  EXPECT_EQ(rows()[0].path, "/nope?x=1");
}

TEST_F(MockServerAnswers, HeadGetsTheHeadOfTheGetAnswer) {
  auto server = serve({testing::mock_test_route("GET", "/doc", R"({"hello":"world"})")});
  const std::string out = shell_output(fmt::format("curl -s -I {}/doc", base(*server)));
  EXPECT_TRUE(out.starts_with("HTTP/1.1 200")) << out;
  // 17 is the byte length of `{"hello":"world"}`: the header describes the body a GET would have
  // received.
  EXPECT_NE(out.find("Content-Length: 17\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Date: "), std::string::npos) << out;
  // Ending on the blank line means that no body bytes followed the head.
  EXPECT_TRUE(out.ends_with("\r\n\r\n")) << out;
}

TEST_F(MockServerAnswers, TemplatesAndTheUrlOfARequestWithoutHost) {
  auto server = serve({testing::mock_test_route("GET", "/users/:id", R"({"id":"{{request.path.id}}","url":"{{request.url}}"})")});
  EXPECT_EQ(shell_output(fmt::format("curl -s {}/users/42?x=1 | jq -r .id", base(*server))), "42\n");
  // `-0` makes curl speak HTTP/1.0, where Host isn't required, and `-H 'Host:'` removes the
  // header. With no host to copy, the URL has to come from the loopback address and the server's
  // port.
  const std::string url = shell_output(fmt::format("curl -s -0 -H 'Host:' {}/users/7 | jq -r .url", base(*server)));
  EXPECT_EQ(url, fmt::format("http://127.0.0.1:{}/users/7\n", port_of(*server)));
  ASSERT_TRUE(testing::poll_until([&] { return rows().size() == 2; }));
  // Rows come newest first, so index 0 is the second request, the one without Host.
  EXPECT_EQ(rows()[0].url, fmt::format("http://127.0.0.1:{}/users/7", port_of(*server)));
  EXPECT_EQ(rows()[0].route_name, std::optional<std::string>("GET /users/:id"));
  EXPECT_EQ(mock_server_status(*server).stats, (MockStats{2, 2, 0}));
  const auto routes = mock_routes_with_hits(*server);
  ASSERT_EQ(routes.size(), 1u);
  // The live count is merged in for this call only. The plain route list below still says 0, so
  // serving requests doesn't alter the stored routes.
  EXPECT_EQ(routes[0].hits, 2u);
  EXPECT_EQ(mock_routes(*server)[0].hits, 0u);
}

}  // namespace
}  // namespace corvanite
