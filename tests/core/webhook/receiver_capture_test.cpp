// Captures through the receiver's socket: routing, the hit each capture stores and
// announces, the answer from the template, and the body limits, by curl and raw requests.

#include <regex>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/webhook/inbox_commands.h"
#include "tests/core/webhook/receiver_fixture.h"

namespace corvanite::testing {
namespace {

using json = nlohmann::json;

// Builds a whole HTTP/1.1 request as raw bytes. `extra_headers` is pasted in as it stands, so each
// header in it must bring its own "\r\n"; without that it would run into Content-Length. The
// length is the byte count of `body`: for "{}" the head ends with "Content-Length: 2" and a blank
// line.
std::string post(std::string_view target, std::string_view body, std::string_view extra_headers = "") {
  return fmt::format("POST {} HTTP/1.1\r\nHost: hooks.test\r\n{}Content-Length: {}\r\n\r\n{}", target, extra_headers,
                     body.size(), body);
}

class WebhookCaptureTest : public ReceiverFixture {
 protected:
  // Replaces the template of the default inbox through the inbox command, so its checks apply. The
  // ASSERT leaves just this helper: on a refused template the test is marked failed but carries on
  // with the template it had before.
  void set_template(const WebhookResponseTemplate& response) {
    auto updated = webhook_update_inbox(*engine.webhook, "default", "", response);
    ASSERT_TRUE(updated.has_value()) << updated.error().message;
  }
  //! Straight into the receiver's map, past the checks of the inbox commands: as a
  //! template stored by an older version might read.
  void put_unchecked_template(const WebhookResponseTemplate& response) {
    // The receiver serves requests on the same map while a test runs, so the write needs the
    // exclusive lock. `at` throws when there is no default inbox, where `operator[]` would quietly
    // add one.
    std::unique_lock lock(engine.webhook->inboxes_mutex);
    engine.webhook->inboxes.at("default").response = response;
  }
};

// Follows one curl request through its three traces: the answer on the socket, the announced hit
// and the stored row. The id in the answer's header ties them together.
TEST_F(WebhookCaptureTest, JsonPostIsAnsweredStoredAndAnnounced) {
  const std::uint16_t port = started_port();
  // `-i` puts the answer's head in front of the body in curl's output, which is what lets the
  // checks below find header lines and the blank line before the body.
  const std::string out = shell_output(fmt::format(
      "curl -s -i -X POST -H 'Content-Type: application/json' --data '{{\"type\":\"invoice.paid\"}}' "
      "http://127.0.0.1:{}/wh/default",
      port));
  EXPECT_NE(out.find("HTTP/1.1 200 OK\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Access-Control-Allow-Origin: *\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\r\n\r\n{\"received\": true}"), std::string::npos) << out;
  // The searched text is 20 characters long, hence the offset below. The id takes 35: "wh-" and 32
  // hexadecimal digits, a UUID without its dashes.
  const std::size_t at = out.find("X-Corvanite-Hit-Id: ");
  ASSERT_NE(at, std::string::npos) << out;
  const std::string hit_id = out.substr(at + 20, 35);
  // "wh-" and the digits of a version 4 UUID: its version nibble and variant bits set.
  EXPECT_TRUE(std::regex_match(hit_id, std::regex("wh-[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}"))) << hit_id;

  // A hit is announced after its batch is committed, so fetching the announcement comes before the
  // database reads below. Reading the rows straight after the answer could find none yet.
  const auto hits = announced_hits(1);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]["id"], hit_id);
  EXPECT_EQ(hits[0]["event"], "invoice.paid");
  EXPECT_EQ(hits[0]["body_kind"], "json");
  EXPECT_EQ(hits[0]["method"], "POST");
  // `rfind` with position 0 can match at the start alone, so this is a prefix test: the source
  // must begin with "curl/" while the version of the installed curl stays open.
  EXPECT_EQ(hits[0]["source"].get<std::string>().rfind("curl/", 0), 0u);
  EXPECT_EQ(stored_hit_ids("default"), std::vector<std::string>{hit_id});
  EXPECT_EQ(status().requests_handled, 1u);
  const auto stored = stored_hit(hit_id);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->url, fmt::format("http://127.0.0.1:{}/wh/default", port));
  EXPECT_EQ(stored->response_body, R"({"received": true})");
  // The id header is recorded as the last row, behind those that come from the template and CORS.
  EXPECT_EQ(stored->response_headers.back().key, "X-Corvanite-Hit-Id");
}

// Targets that lead to no inbox get either the description or a 404, and neither counts as a
// handled request nor leaves a hit.
TEST_F(WebhookCaptureTest, PathsOutsideInboxesAreDescribedOrRefused) {
  const std::uint16_t port = started_port();
  struct Case {
    std::string target;
    int status;
    std::string error;  //!< empty: the description
  };
  // "/whx" and "/wh2/a" show that "/wh" must be a whole path segment. "/wh/Default" shows that ids
  // are case-sensitive. In the last case the query is cut off before the lookup, and "%20" is
  // neither decoded for it nor in the message.
  const std::vector<Case> cases{
      {"/", 200, ""},
      {"/wh", 200, ""},
      {"/wh/", 200, ""},
      {"/whx", 404, "Not a webhook URL"},
      {"/wh2/a", 404, "Not a webhook URL"},
      {"/favicon.ico", 404, "Not a webhook URL"},
      {"/wh/Default", 404, "No webhook inbox 'Default'"},
      {"/wh/my%20box?x=1", 404, "No webhook inbox 'my%20box'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto answer = exchange(port, fmt::format("GET {} HTTP/1.1\r\nHost: h\r\n\r\n", c.target));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->header("content-type"), "application/json");
    // The description names every inbox: no page of another origin may read it; the
    // refusals say nothing and stay readable.
    EXPECT_EQ(answer->header("access-control-allow-origin"),
              c.error.empty() ? std::nullopt : std::optional<std::string>("*"));
    const json body = json::parse(answer->body);
    if (c.error.empty()) {
      EXPECT_EQ(body["service"], "Corvanite Webhook Receiver");
      ASSERT_EQ(body["inboxes"].size(), 1u);
      EXPECT_EQ(body["inboxes"][0]["url"], fmt::format("http://127.0.0.1:{}/wh/default", port));
    } else {
      EXPECT_EQ(body["error"], c.error);
    }
  }
  // Comparing the dumped object also proves that it has no further members. The JSON type keeps
  // its keys sorted, so "error" comes before "hint" whatever order the receiver wrote them in.
  EXPECT_EQ(json::parse(exchange(port, "GET /x HTTP/1.1\r\nHost: h\r\n\r\n")->body).dump(),
            R"({"error":"Not a webhook URL","hint":"Send requests to /wh/<inbox-id>"})");
  EXPECT_EQ(json::parse(exchange(port, "GET /wh/nope HTTP/1.1\r\nHost: h\r\n\r\n")->body)["hint"],
            "Create the inbox in Corvanite \u2192 Webhooks, or use /wh/default.");
  // Ten requests have been answered by now, eight from the table and two after it; the counter is
  // still 0 because it counts captures.
  EXPECT_EQ(status().requests_handled, 0u);
  EXPECT_TRUE(stored_hit_ids("default").empty());
}

// Sends raw requests, since a client would add or reorder headers, and compares what is stored
// with the exact bytes sent.
TEST_F(WebhookCaptureTest, RequestFactsOfCaptures) {
  const std::uint16_t port = started_port();
  struct Case {
    std::string request;
    std::string method;
    std::string path;
    std::string query;
    std::string url;
    std::string version;
    std::vector<std::string> header_lines;
  };
  const std::string loopback = fmt::format("http://127.0.0.1:{}", port);
  // The path is what follows the inbox id, and "/" when nothing does. The URL takes its authority
  // from Host; the HTTP/1.0 case has no Host, so the receiver's own address and port stand in.
  // Rows are grouped by name: X-A: 1, X-B: 2, X-A: 3 are stored as x-a: 1, x-a: 3, x-b: 2. QUERY
  // shows that a less common method is captured too.
  const std::vector<Case> cases{
      {"PUT /wh/default/a/b?x=1 HTTP/1.1\r\nHost: hooks.test:8080\r\nContent-Length: 0\r\n\r\n", "PUT", "/a/b", "x=1",
       "http://hooks.test:8080/wh/default/a/b?x=1", "HTTP/1.1", {"host: hooks.test:8080", "content-length: 0"}},
      {"GET /wh/default/ HTTP/1.0\r\n\r\n", "GET", "/", "", loopback + "/wh/default/", "HTTP/1.0", {}},
      {"OPTIONS /wh/default HTTP/1.1\r\nHost: h\r\nOrigin: http://a.test\r\n"
       "Access-Control-Request-Method: POST\r\n\r\n",
       "OPTIONS", "/", "", "http://h/wh/default", "HTTP/1.1",
       {"host: h", "origin: http://a.test", "access-control-request-method: POST"}},
      {"POST /wh/default HTTP/1.1\r\nHost: h\r\nX-A: 1\r\nX-B: 2\r\nX-A: 3\r\nContent-Length: 2\r\n\r\n{}", "POST",
       "/", "", "http://h/wh/default", "HTTP/1.1", {"host: h", "x-a: 1", "x-a: 3", "x-b: 2", "content-length: 2"}},
      {"QUERY /wh/default HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n", "QUERY", "/", "", "http://h/wh/default",
       "HTTP/1.1", {"host: h", "content-length: 0"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.request);
    const auto answer = exchange(port, c.request, c.method == "HEAD");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, 200);
    const auto hit_id = answer->header("x-corvanite-hit-id");
    ASSERT_TRUE(hit_id.has_value());
    // Hits add up over the cases of this test, so case `i` expects `i + 1` of them and finds its
    // own at index `i`.
    const auto hits = announced_hits(i + 1);
    ASSERT_EQ(hits.size(), i + 1);
    EXPECT_EQ(hits[i]["id"], *hit_id);
    const auto stored = stored_hit(*hit_id);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->summary.method, c.method);
    EXPECT_EQ(stored->summary.path, c.path);
    EXPECT_EQ(stored->summary.query, c.query);
    EXPECT_EQ(stored->summary.client_ip, "127.0.0.1");
    EXPECT_EQ(stored->url, c.url);
    EXPECT_EQ(stored->http_version, c.version);
    std::vector<std::string> lines;
    for (const auto& row : stored->headers) lines.push_back(row.key + ": " + row.value);
    EXPECT_EQ(lines, c.header_lines);
    EXPECT_EQ(stored->summary.header_count, c.header_lines.size());
  }
  // The preflight was answered from the template, with the origin echoed.
  const auto preflight = exchange(port, cases[2].request);
  ASSERT_TRUE(preflight.has_value());
  EXPECT_EQ(preflight->header("access-control-allow-origin"), "http://a.test");
  EXPECT_EQ(preflight->header("access-control-allow-methods"), "GET, POST, PUT, PATCH, DELETE, OPTIONS, HEAD");
}

// The same request meets five templates. A placeholder must be filled whether it stands in the
// body or in an enabled header, so the request's JSON has to be at hand in both situations.
TEST_F(WebhookCaptureTest, ATemplateSeesTheRequestFamiliesItNamesInItsBodyOrAHeader) {
  const std::uint16_t port = started_port();
  struct Case {
    std::string what;
    std::string body;
    std::vector<KeyValueRow> headers;
    std::string expected_body;
    // No value means that the answer must not carry X-A at all, which differs from carrying it
    // empty.
    std::optional<std::string> expected_x_a;
  };
  // This row and the next differ in their last field alone, which switches the row on or off. A
  // row that is off must not reach the answer, though the body may still use the same placeholder.
  const KeyValueRow json_in_header{"", "X-A", "{{request.json.a}}", "", true};
  const KeyValueRow json_in_disabled_header{"", "X-A", "{{request.json.a}}", "", false};
  // The last case has single braces around the name and none around its first mention: neither is
  // a placeholder, so the text must come back unchanged.
  const std::vector<Case> cases = {
      {"the body names request.json", "a={{request.json.a}}", {}, "a=1", std::nullopt},
      {"only a header names it", "plain", {json_in_header}, "plain", "1"},
      {"a header of the request, with a JSON body", "k={{request.header.x-k}} m={{request.method}}", {},
       "k=v m=POST", std::nullopt},
      {"a disabled header names it, the body too", "{{request.json.a}}", {json_in_disabled_header}, "1", std::nullopt},
      {"no template at all", "request.json.a {request.json.a}", {}, "request.json.a {request.json.a}", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WebhookResponseTemplate response = default_response_template();
    response.body = c.body;
    response.headers = c.headers;
    set_template(response);
    RawConnection connection(port);
    // The header goes out as X-K while a template asks for x-k, so that case also covers a lookup
    // that ignores letter case.
    ASSERT_TRUE(connection.send(post("/wh/default", R"({"a":1})", "Content-Type: application/json\r\nX-K: v\r\n")));
    const auto answer = connection.read_answer();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->body, c.expected_body);
    EXPECT_EQ(answer->header("x-a"), c.expected_x_a);
  }
}

// Statuses and methods whose answers have no body must not leave stray bytes on a connection that
// is kept open, since the next answer would then be misread.
TEST_F(WebhookCaptureTest, TemplatesWithoutBodiesAndHeadRequests) {
  const std::uint16_t port = started_port();
  WebhookResponseTemplate no_content;
  no_content.status = 204;
  no_content.body = "never sent";
  no_content.cors = false;
  // Three of these rows cannot go out: a name with a space, a value with a control character, and
  // a length that would contradict the empty answer. The literal is split after \x01 because the
  // "b" would otherwise be read as a further hexadecimal digit of the escape.
  no_content.headers = {{"", "X-Trace", "{{request.method}}", "", true}, {"", "Bad Name", "x", "", true},
                        {"", "X-Ctl", "a\x01" "b", "", true}, {"", "Content-Length", "99", "", true}};
  put_unchecked_template(no_content);
  RawConnection connection(port);
  ASSERT_TRUE(connection.send(post("/wh/default", "{}")));
  // The flag tells the reader that no body follows the head.
  const auto answer = connection.read_answer(/*bodyless=*/true);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 204);
  EXPECT_EQ(answer->header("x-trace"), "POST");
  EXPECT_FALSE(answer->header("bad name").has_value());
  EXPECT_FALSE(answer->header("x-ctl").has_value());
  EXPECT_FALSE(answer->header("content-length").has_value());
  // The connection stays usable: nothing of the template body was written.
  ASSERT_TRUE(connection.send("GET / HTTP/1.1\r\nHost: h\r\n\r\n"));
  const auto next = connection.read_answer();
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->status, 200);
  EXPECT_EQ(json::parse(next->body)["service"], "Corvanite Webhook Receiver");
  // The hit keeps what was rendered, the rows left out of the answer included.
  const auto hits = announced_hits(1);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]["response_status"], 204);
  const auto stored = stored_hit(hits[0]["id"]);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->response_body, "never sent");
  // The four template rows and the hit id make five; CORS is off here and adds none.
  EXPECT_EQ(stored->response_headers.size(), 5u);

  WebhookResponseTemplate plain = default_response_template();
  set_template(plain);
  RawConnection head(port);
  ASSERT_TRUE(head.send("HEAD /wh/default HTTP/1.1\r\nHost: h\r\n\r\n"));
  const auto head_answer = head.read_answer(/*bodyless=*/true);
  ASSERT_TRUE(head_answer.has_value());
  EXPECT_EQ(head_answer->status, 200);
  // 18 is the length of {"received": true}, the body a GET would get. HEAD announces that length
  // without sending the bytes, so a reader that trusted it would wait for a body that never comes.
  EXPECT_EQ(head_answer->header("content-length"), "18");
  ASSERT_TRUE(head.send("GET /wh HTTP/1.1\r\nHost: h\r\n\r\n"));
  const auto after_head = head.read_answer();
  ASSERT_TRUE(after_head.has_value());
  EXPECT_EQ(after_head->status, 200) << "the HEAD answer carried no body into the next one";
}

// In HTTP a 1xx status is interim and a client goes on waiting for the final answer. None follows
// here, so closing the connection is what ends the exchange, and no byte of the template's body
// may come before that.
TEST_F(WebhookCaptureTest, InterimTemplateStatusClosesAfterItsHead) {
  const std::uint16_t port = started_port();
  WebhookResponseTemplate interim;
  interim.status = 102;
  interim.body = "not sent";
  set_template(interim);
  RawConnection connection(port);
  ASSERT_TRUE(connection.send(post("/wh/default", "{}")));
  const auto answer = connection.read_answer(/*bodyless=*/true);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 102);
  EXPECT_TRUE(connection.closed_by_peer());
  EXPECT_EQ(connection.pending(), "");
  EXPECT_EQ(announced_hits(1).at(0)["response_status"], 102);
}

// The limit is inclusive: 52,428,800 bytes, or 50 * 1,048,576, are accepted, and one more is
// refused whether the size is declared or found out by reading.
TEST_F(WebhookCaptureTest, BodyLimitsByLengthAndByChunks) {
  const std::uint16_t port = started_port();
  const std::string limit_body(52'428'800, 'b');
  const auto kept = exchange(port, post("/wh/default", limit_body, "Content-Type: application/octet-stream\r\n"));
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->status, 200);
  const auto hits = announced_hits(1);
  ASSERT_EQ(hits.size(), 1u);
  // The announced size counts the whole body, but the stored copy is cut at 16,777,216 bytes (16 *
  // 1,048,576). The length of the stored body is therefore not the size of what was sent.
  EXPECT_EQ(hits[0]["body_size"], 52'428'800);
  EXPECT_EQ(sqlite3_text(fmt::format("SELECT length(body) FROM webhook_hits WHERE id = '{}'",
                                   hits[0]["id"].get<std::string>())),
            "16777216");

  const std::string too_large = R"({"error":"Bodies larger than 50 MB are not accepted"})";
  // By its length the body is refused as soon as the head has come, by curl as by hand.
  RawConnection by_length(port);
  // Four bytes of the declared 52,428,801 are sent and the connection stays open, so a receiver
  // that waited for the rest would never answer.
  ASSERT_TRUE(by_length.send("POST /wh/default HTTP/1.1\r\nHost: h\r\nContent-Length: 52428801\r\n\r\nbbbb"));
  const auto refused = by_length.read_answer();
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->status, 413);
  EXPECT_EQ(refused->body, too_large);
  const std::string file = (dir.path() / "one-byte-more.bin").string();
  shell_output(fmt::format("head -c 52428801 /dev/zero > {}", shell_quote(file)));
  // curl prints the answer's body and then " 413" from `-w`. The doubled braces are for the
  // formatter and reach curl as single ones.
  EXPECT_EQ(shell_output(fmt::format("curl -s -w ' %{{http_code}}' --data-binary @{} http://127.0.0.1:{}/wh/default",
                                     shell_quote(file), port)),
            too_large + " 413");

  // Chunked: 50 chunks of 1 MiB and one byte more.
  RawConnection chunked(port);
  ASSERT_TRUE(chunked.send("POST /wh/default HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"));
  const std::string mib(1 << 20, 'c');
  // A chunk starts with its size in hexadecimal: 1,048,576 becomes "100000".
  const std::string chunk = fmt::format("{:x}\r\n{}\r\n", mib.size(), mib);
  bool sent = true;
  // The first 50 chunks come to exactly the limit; the one-byte chunk after them crosses it.
  // Sending stops at the first failure, because the receiver may close its side early, and the
  // answer is read in either case.
  for (int i = 0; i < 50 && sent; ++i) sent = chunked.send(chunk);
  if (sent) sent = chunked.send("1\r\nc\r\n0\r\n\r\n");
  const auto by_chunks = chunked.read_answer();
  ASSERT_TRUE(by_chunks.has_value());
  EXPECT_EQ(by_chunks->status, 413);
  EXPECT_EQ(by_chunks->body, too_large);
  EXPECT_EQ(stored_hit_ids("default").size(), 1u);
  EXPECT_EQ(status().requests_handled, 1u);
}

// A client that sends "Expect: 100-continue" holds its body back until it is told to go on, so the
// receiver has to settle whether the inbox exists from the head alone.
TEST_F(WebhookCaptureTest, ExpectContinueIsAnsweredForKnownInboxesOnly) {
  const std::uint16_t port = started_port();
  const std::string file = (dir.path() / "twenty-mib.bin").string();
  shell_output("head -c 20971520 /dev/zero > " + shell_quote(file));
  // `-v` writes the heads of both sides to stderr, hence the redirection; the body is thrown away.
  // curl adds the Expect header by itself for a body this large, and the first check below makes
  // sure that it did.
  const std::string verbose = shell_output(fmt::format(
      "curl -sS -v -o /dev/null --data-binary @{} http://127.0.0.1:{}/wh/default 2>&1", shell_quote(file), port));
  EXPECT_NE(verbose.find("Expect: 100-continue"), std::string::npos) << verbose.substr(0, 2000);
  EXPECT_NE(verbose.find("HTTP/1.1 100 Continue"), std::string::npos) << verbose.substr(0, 2000);
  EXPECT_NE(verbose.find("HTTP/1.1 200 OK"), std::string::npos);
  const auto hits = announced_hits(1);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]["body_size"], 20'971'520);

  // An inbox that is not there is told at once, without its body.
  RawConnection unknown(port);
  // Ten bytes are declared and none sent. The first answer read must already be the 404: a 100
  // Continue before it would fail the status check.
  ASSERT_TRUE(unknown.send("POST /wh/nope HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 10\r\n\r\n"));
  const auto refused = unknown.read_answer();
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->status, 404);
  EXPECT_EQ(json::parse(refused->body)["error"], "No webhook inbox 'nope'");
}

// Bodies 100,000 levels deep must not bring down the receiver through a recursive parse. They
// count as text, so the placeholder stays in the answer as written.
TEST_F(WebhookCaptureTest, BodiesNestedTooDeepAreTextToTheTemplateAndAreAnswered) {
  const std::uint16_t port = started_port();
  WebhookResponseTemplate response = default_response_template();
  response.body = "a={{request.json.a}}";
  set_template(response);
  // The outermost object does have a member "a", so if this body were parsed as JSON, the
  // placeholder would be replaced and the comparison would fail.
  std::string objects;
  for (int i = 0; i < 100'000; ++i) objects += R"({"a":)";
  objects += "1" + std::string(100'000, '}');
  const std::string bodies[] = {std::string(100'000, '[') + std::string(100'000, ']'), objects};
  for (const auto& body : bodies) {
    // Both content types are tried, so that declaring the body as JSON does not lead to a
    // different outcome than leaving it as text.
    for (const std::string content_type : {"text/plain", "application/json"}) {
      SCOPED_TRACE(body.substr(0, 6) + " as " + content_type);
      const auto answer = exchange(port, post("/wh/default", body, "Content-Type: " + content_type + "\r\n"));
      ASSERT_TRUE(answer.has_value());
      EXPECT_EQ(answer->status, 200);
      EXPECT_EQ(answer->body, "a={{request.json.a}}");
    }
  }
  // The counterpart: with the same template a shallow body does fill the placeholder, so the
  // results above come from the depth and not from a template that never works.
  const auto shallow = exchange(port, post("/wh/default", R"({"a":1})", "Content-Type: application/json\r\n"));
  ASSERT_TRUE(shallow.has_value());
  EXPECT_EQ(shallow->body, "a=1");
}

}  // namespace
}  // namespace corvanite::testing
