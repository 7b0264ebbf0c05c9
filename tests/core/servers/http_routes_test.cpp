// The test server's HTTP routes, checked with Debian's curl (and jq) on loopback.

#include <gtest/gtest.h>

#include "core/demo_servers/test_server/router.h"
#include "tests/core/servers/test_server_fixture.h"

namespace corvanite {
namespace {

using testing::run_command;

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class TestServerRoutes : public testing::TestServerFixture {};

// Callers pass the path as the server reports it: without trailing slashes, so "/" becomes an
// empty string, but with its case and percent-encoding untouched, as in /__DEBUG and fast%2Dok.
std::string not_found(const std::string& path) {
  return R"({"error":"No debug endpoint at )" + path + R"(. See /__debug/ for the list"})";
}

TEST_F(TestServerRoutes, CurlTable) {
  struct Case {
    // The path must come last and hold no space, because the loop finds it by the last space. A
    // path with a query is in single quotes, since the shell would otherwise treat & as the end of
    // the command.
    std::string args;  // method, headers, and the path (appended to the base URL)
    int status;
    std::string body;  // exact, or a prefix when it ends with "…"
    std::string content_type;
  };
  const std::string list = debug_endpoint_list();
  // The ~ delimiter is needed because the text itself contains a closing parenthesis followed by a
  // quote, which would end a plain raw string. The opening brace is absent: each case puts its own
  // code and message in front.
  const std::string socketio_hint =
      R"~("hint":"The demo Socket.IO server speaks the WebSocket transport only (EIO=4 or EIO=3, transport=websocket)"})~";
  // One text serves both WebSocket endpoints, so it names ws-echo even in the answer for
  // ws-ticker.
  const std::string ws_refusal =
      R"~({"error":"This is a WebSocket endpoint. Open it from a WebSocket request (ws://127.0.0.1:45123/__debug/ws-echo)."})~";
  const std::string ok = R"({"ok":true})";
  const std::string json = "application/json";
  const std::string graphql = "application/graphql-response+json; charset=utf-8";
  // The status rows fix how the number is read: fractions are cut (201.9 gives 201), exponents
  // work (2.5e2 gives 250), values above the range are clamped (700 gives 599), and -1 or abc
  // falls back to 200. Of two status parameters the first wins. 0 is raised to 100, and that is
  // then refused with 400 like the other 1xx values.
  const std::vector<Case> cases = {
      {"/__debug", 200, list, json},
      {"/__debug/", 200, list, json},
      {"/__debug///", 200, list, json},
      {"/", 404, not_found(""), json},
      {"//", 404, not_found(""), json},
      {"/__debug/nope/", 404, not_found("/__debug/nope"), json},
      {"/__DEBUG/", 404, not_found("/__DEBUG"), json},
      {"/__debug/fast%2Dok", 404, not_found("/__debug/fast%2Dok"), json},
      {"/__debug/fast-ok", 200, ok, json},
      {"/__debug/fast-ok/", 200, ok, json},
      {"-X POST -d x=1 /__debug/fast-ok", 200, ok, json},
      {"-X PUT /__debug/fast-ok", 200, ok, json},
      {"-X DELETE /__debug/fast-ok", 200, ok, json},
      {"-X OPTIONS /__debug/fast-ok", 200, ok, json},
      {"'/__debug/fast-ok?status=700'", 599, ok, json},
      {"'/__debug/fast-ok?status=201.9'", 201, ok, json},
      {"'/__debug/fast-ok?status=2.5e2'", 250, ok, json},
      {"'/__debug/fast-ok?status=-1'", 200, ok, json},
      {"'/__debug/fast-ok?status=abc'", 200, ok, json},
      {"'/__debug/fast-ok?status=404&status=500'", 404, ok, json},
      {"'/__debug/fast-ok?delay_ms=20&status=503'", 503, ok, json},
      // Answers that may not carry a body come without one.
      {"'/__debug/fast-ok?status=204'", 204, "", json},
      {"'/__debug/fast-ok?status=304'", 304, "", json},
      {"/__debug/graphql", 200,
       R"({"server":"Corvanite demo GraphQL API","usage":"POST {\"query\": \"{ country(code: \\\"NP\\\") { name capital emoji } }\"} here, or open it from a GraphQL request and click Fetch Schema.","subscriptions":"ws://127.0.0.1:45123/__debug/graphql (graphql-transport-ws or graphql-ws): subscription { countdown(from: 5) }"})",
       json},
      {"-X POST --data-binary '' /__debug/graphql", 400, R"({"errors":[{"message":"The body is not JSON: …)", json},
      {"-X POST --data-binary '{\"query\":\"{hello}\"}' /__debug/graphql", 200, R"({"data":{"hello":"Hello, World!"}})",
       graphql},
      {"-X POST --data-binary '[1]' /__debug/graphql", 400, R"({"errors":[{"message":"Must provide a query string."}]})",
       graphql},
      {"'/__debug/graphql?query=%7Bhello%7D'", 200, R"({"data":{"hello":"Hello, World!"}})", graphql},
      {"'/__debug/graphql?query=%7Ba%7D'", 400, R"({"errors":[{"message":"Cannot query field …)", graphql},
      {"/socket.io/", 400, R"({"code":0,"message":"Transport unknown",)" + socketio_hint, json},
      {"/__debug/socket.io", 400, R"({"code":0,"message":"Transport unknown",)" + socketio_hint, json},
      {"'/socket.io/?EIO=4&transport=websocket'", 400, R"({"code":0,"message":"Transport unknown",)" + socketio_hint, json},
      {"'/socket.io/?EIO=4&transport=polling'", 400, R"({"code":0,"message":"Transport unknown",)" + socketio_hint, json},
      {"-H 'Upgrade: websocket' '/socket.io/?EIO=5&transport=websocket'", 400,
       R"({"code":5,"message":"Unsupported protocol version",)" + socketio_hint, json},
      {"'/socket.io/?EIO=2'", 400, R"({"code":5,"message":"Unsupported protocol version",)" + socketio_hint, json},
      {"-H 'Upgrade: WebSocket' '/socket.io/?EIO=4&transport=WebSocket'", 400,
       R"({"code":0,"message":"Transport unknown",)" + socketio_hint, json},
      {"/__debug/ws-echo", 400, ws_refusal, json},
      {"/__debug/ws-ticker/", 400, ws_refusal, json},
      {"-H 'Upgrade: websocket' /__debug/ws-echo", 400, ws_refusal, json},
      {"-H 'Upgrade: websocket, h2c' -H 'Sec-WebSocket-Key: x' /__debug/ws-echo", 400, ws_refusal, json},
      {"-H 'Origin: https://attacker.example' '/__debug/huge-json?size_mb=250'", 403,
       R"({"error":"The built-in test server does not answer requests from web pages of https://attacker.example"})",
       json},
      {"-H 'Origin: null' /__debug/fast-ok", 403,
       R"({"error":"The built-in test server does not answer requests from web pages of null"})", json},
      {"-H 'Origin: http://localhost:5173' /__debug/fast-ok", 200, ok, json},
      // A page opened from a file is any document on the disk; the app's own pages pass.
      {"-H 'Origin: file://' /__debug/fast-ok", 403,
       R"({"error":"The built-in test server does not answer requests from web pages of file://"})", json},
      {"-H 'Origin: FILE:///home/user/Downloads/page.html' /__debug/fast-ok", 403,
       R"({"error":"The built-in test server does not answer requests from web pages of FILE:///home/user/Downloads/page.html"})",
       json},
      {"-H 'Origin: corvanite-app://localhost' /__debug/fast-ok", 200, ok, json},
      // 1xx is no final answer, and 101 comes only with a WebSocket upgrade.
      {"'/__debug/fast-ok?status=101'", 400,
       R"({"error":"status=101 is not answered here: a 1xx status is no final answer, and 101 comes only with a WebSocket upgrade"})",
       json},
      {"-H 'Upgrade: websocket' '/__debug/fast-ok?status=101'", 400, "{\"error\":\"status=101 is not answered…", json},
      {"'/__debug/fast-ok?status=100'", 400, "{\"error\":\"status=100 is not answered…", json},
      {"'/__debug/fast-ok?status=0'", 400, "{\"error\":\"status=100 is not answered…", json},
      {"-H 'Host: rebound.example:" + std::to_string(address_.port) + "' /__debug/fast-ok", 421, "{\"error\":…", json},
      {"-H 'Host: localhost:" + std::to_string(address_.port) + "' /__debug/fast-ok", 200, ok, json},
  };
  for (const auto& c : cases) {
    // The path is the last word of args: put the base URL in front of it.
    std::string args = c.args;
    // Without a space the whole string is the path and starts at 0. In "-X PUT /__debug/fast-ok"
    // the last space is at index 6, so the path starts at 7.
    const auto path_at = args.rfind(' ') == std::string::npos ? 0 : args.rfind(' ') + 1;
    const bool quoted = args[path_at] == '\'';
    // The base URL goes behind an opening quote, not before it, so that the shell still sees the
    // whole URL as one quoted word.
    args.insert(path_at + (quoted ? 1 : 0), "http://" + address_.text());
    // The -w text follows the body as one more line, such as "200 application/json". Doubled
    // braces are fmt's escape for the single ones curl expects, and the \n reaches curl as two
    // characters that curl itself turns into a line break.
    const auto result = curl(fmt::format("-w '\\n%{{http_code}} %{{content_type}}' {}", args));
    // A 4xx or 5xx answer must also leave exit code 0, so a failure here means that the transfer
    // broke, not that the status was wrong.
    ASSERT_EQ(result.exit_code, 0) << c.args;
    // The last line break is the one -w wrote, so a body with line breaks of its own is still
    // split at the right place.
    const auto last_line = result.output.rfind('\n');
    const std::string body = result.output.substr(0, last_line);
    const std::string tail = result.output.substr(last_line + 1);
    EXPECT_EQ(tail, std::to_string(c.status) + " " + c.content_type) << c.args;
    if (c.body.ends_with("…")) {
      // The ellipsis is one character but three bytes in UTF-8, hence the 3. Such rows compare
      // only the start of the body and leave the rest of the wording open.
      EXPECT_TRUE(body.starts_with(c.body.substr(0, c.body.size() - 3))) << c.args << "\n" << body;
    } else {
      EXPECT_EQ(body, c.body) << c.args;
    }
  }
}

TEST_F(TestServerRoutes, EndpointListHasTwelveEntriesInOrder) {
  // keys_unsorted keeps the order of the document, where keys would sort the names, so the first
  // and last entries really check the order. With -r, jq prints strings without quotes, one per
  // line.
  const auto result = curl(url("/__debug") + " | jq -r '.server, (.endpoints | keys_unsorted | length), (.endpoints | keys_unsorted | first), (.endpoints | keys_unsorted | last)'");
  ASSERT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output,
            "Corvanite built-in test server\n12\n/__debug/fast-ok?delay_ms=0&status=200\nmqtt://localhost:45127\n");
}

// A HEAD answer has to carry the headers of the matching GET, including the length of the body
// that is left out.
TEST_F(TestServerRoutes, HeadGetsHeadersWithoutBody) {
  struct Case {
    std::string path;
    std::string expect_header;
  };
  // 11 is the length of {"ok":true}, and 1048576 is 1024 * 1024 for size_mb=1. The event stream
  // has no length to announce, so it shows chunked coding instead, and its HEAD must finish
  // without waiting for events.
  const Case cases[] = {
      {"/__debug/fast-ok", "content-length: 11"},
      {"'/__debug/download?size_mb=1&rate_mbps=0'", "content-length: 1048576"},
      {"'/__debug/sse?interval_ms=60000'", "transfer-encoding: chunked"},
      {"/__debug/nope", "content-type: application/json"},
  };
  for (const auto& c : cases) {
    std::string path = c.path;
    path.insert(path.starts_with('\'') ? 1 : 0, "http://" + address_.text());
    // The pipeline drops carriage returns and lowers all letters, so header names match however
    // the server spells them. It also turns SIZE= into the size= looked for below. -I makes curl
    // send HEAD.
    const auto result = curl(fmt::format("-I -w 'SIZE=%{{size_download}}' {} | tr -d '\\r' | tr 'A-Z' 'a-z'", path));
    ASSERT_EQ(result.exit_code, 0) << c.path;
    EXPECT_NE(result.output.find(c.expect_header), std::string::npos) << c.path << "\n" << result.output;
    // The first line break ends the last header and the second is the blank line after the head.
    // With size=0 directly behind them, no body byte came.
    EXPECT_TRUE(result.output.ends_with("\n\nsize=0")) << c.path << "\n" << result.output;
  }
}

TEST_F(TestServerRoutes, KeepAliveServesSeveralRequestsOnOneConnection) {
  // curl takes the URLs in turn and prints the -w line for each, num_connects being the new
  // connections that transfer had to open. Each URL needs its own -o, or its body would mix with
  // the counts. The last URL is quoted because of its &.
  const auto result = curl(fmt::format("-w '%{{num_connects}}\\n' -o /dev/null {} -o /dev/null {} -o /dev/null '{}'",
                                             url("/__debug/fast-ok"), url("/__debug"),
                                             url("/__debug/chunked?interval_ms=1&count=2")));
  // The first transfer opens the connection, and the two zeros show that the others reused it.
  EXPECT_EQ(result.output, "1\n0\n0\n");
}

TEST_F(TestServerRoutes, Http2PrefaceIsRefused) {
  // With prior knowledge curl starts with the HTTP/2 preface at once, with no HTTP/1.1 upgrade
  // before it, so the server must turn down the preface itself.
  const auto result = curl("--http2-prior-knowledge -o /dev/null " + url("/__debug/fast-ok"));
  EXPECT_NE(result.exit_code, 0);
}

}  // namespace
}  // namespace corvanite
