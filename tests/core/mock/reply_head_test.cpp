// A mock reply's head written straight from its rows must be, byte for byte, the head the
// HTTP library writes for the answer it would build: over a table of the usual answers
// and over random answers whose rows, statuses, versions and keep-alive are drawn from
// what a route, CORS and chaos can put there, from the rows or from their lines made
// once. Answers the direct writer leaves to the library must be exactly those that frame
// themselves differently.

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <boost/beast/http/write.hpp>

#include "core/mock/answer/answer_headers.h"
#include "core/mock/server/mock_connection.h"

namespace corvanite {
namespace {

//! What the library writes for the reply's answer: its head and its body.
std::string library_bytes(const MockReply& reply) {
  std::ostringstream out;
  out << mock_http1_answer(reply);
  return out.str();
}

//! The direct head and the body after it, or nothing when the writer declines. The clock's
//! second may turn between two writes: the pair is taken again until the library's bytes
//! agree before and after.
struct Compared {
  bool written = false;
  std::string direct;
  std::string library;
};

Compared compare(const MockReply& reply) {
  Compared result;
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string head;
    const std::string before = library_bytes(reply);
    result.written = write_mock_reply_head(reply, head);
    const std::string after = library_bytes(reply);
    result.library = before;
    result.direct = result.written ? head + mock_http1_answer(reply).body() : std::string();
    if (before == after) break;
  }
  return result;
}

MockReply reply_of(std::uint16_t status, VariablePairs headers, std::string body, unsigned version = 11,
                   bool keep_alive = true) {
  MockReply reply;
  reply.answer.status = status;
  reply.answer.set_headers(std::move(headers));
  reply.answer.body = std::move(body);
  reply.version = version;
  reply.keep_alive = keep_alive;
  return reply;
}

TEST(MockReplyHead, TheUsualAnswersAreWrittenDirectlyAsTheLibraryWritesThem) {
  const VariablePairs route_rows{{"Content-Type", "application/json"},
                                 {"X-Corvanite-Mock-Route", "GET /users/:id"},
                                 {"X-Corvanite-Mock-Response", "200 OK"}};
  VariablePairs with_cors = route_rows;
  with_cors.insert(with_cors.end(), {{"Access-Control-Allow-Origin", "*"},
                                     {"Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS, HEAD"},
                                     {"Vary", "Origin"}});
  VariablePairs chaos_error{{"X-Corvanite-Mock-Route", "GET /a"}, {"content-type", "application/json"},
                            {"Retry-After", "5"}, {"X-Corvanite-Chaos", "error=503"}};
  const struct {
    const char* what;
    MockReply reply;
  } cases[] = {
      {"a route's JSON answer", reply_of(200, route_rows, R"({"id":"42"})")},
      {"the same, HTTP/1.0 kept alive", reply_of(200, route_rows, R"({"id":"42"})", 10, true)},
      {"the same, HTTP/1.0 closing", reply_of(200, route_rows, R"({"id":"42"})", 10, false)},
      {"the same, HTTP/1.1 closing", reply_of(200, route_rows, "{}", 11, false)},
      {"with CORS rows", reply_of(201, with_cors, "made")},
      {"an empty body", reply_of(200, route_rows, "")},
      {"the 404 of no route", reply_of(404, {{"Content-Type", "application/json"}}, R"({"error":"x"})")},
      {"an injected 503", reply_of(503, chaos_error, R"({"error":"Service Unavailable"})")},
      {"a status without a reason", reply_of(299, {{"X-A", "1"}}, "odd")},
      {"the highest status", reply_of(999, {}, "x")},
      {"a status out of range, sent as 200", reply_of(1000, {}, "x")},
      {"no status, sent as 200", reply_of(0, {}, "x")},
      {"rows the head cannot carry, left out", reply_of(200, {{"bad name", "1"}, {"", "2"}, {"X-Ok", "a\tb"},
                                                              {"X-Break", "a\r\nInjected: 1"}, {"X-Del", "\x7f"}},
                                                        "body")},
      {"a name repeated right after itself", reply_of(200, {{"Set-Cookie", "a=1"}, {"set-cookie", "b=2"}}, "")},
      {"a value as long as a field may be", reply_of(200, {{"X-Long", std::string(65533, 'v')}}, "")},
  };
  for (const auto& c : cases) {
    const Compared got = compare(c.reply);
    EXPECT_TRUE(got.written) << c.what;
    EXPECT_EQ(got.direct, got.library) << c.what;
  }
}

TEST(MockReplyHead, AnswersThatFrameThemselvesAreLeftToTheLibrary) {
  const struct {
    const char* what;
    MockReply reply;
  } cases[] = {
      {"an interim status", reply_of(101, {}, "")},
      {"the lowest status", reply_of(100, {}, "x")},
      {"no content", reply_of(204, {{"X-A", "1"}}, "dropped")},
      {"reset content", reply_of(205, {{"X-A", "1"}}, "dropped")},
      {"not modified", reply_of(304, {}, "")},
      {"a Date of its own", reply_of(200, {{"date", "Mon, 01 Jan 2024 00:00:00 GMT"}}, "x")},
      {"a Content-Length of its own", reply_of(200, {{"Content-Length", "99"}}, "x")},
      {"a Transfer-Encoding", reply_of(200, {{"TRANSFER-ENCODING", "chunked"}}, "x")},
      {"a Connection row", reply_of(200, {{"Connection", "keep-alive"}}, "x", 11, false)},
      {"a field too long for the library", reply_of(200, {{"X-Long", std::string(65534, 'v')}}, "")},
      {"a name again after another", reply_of(200, {{"Set-Cookie", "a=1"}, {"X-A", "1"}, {"set-cookie", "b=2"}}, "")},
  };
  for (const auto& c : cases) {
    std::string head = "kept";
    EXPECT_FALSE(write_mock_reply_head(c.reply, head)) << c.what;
    EXPECT_EQ(head, "kept") << c.what;
  }
  // A framing row the head leaves out anyway does not send the answer the long way.
  std::string head;
  EXPECT_TRUE(write_mock_reply_head(reply_of(200, {{"Date", "a\nb"}}, "x"), head));
  EXPECT_EQ(compare(reply_of(200, {{"Date", "a\nb"}}, "x")).direct,
            compare(reply_of(200, {{"Date", "a\nb"}}, "x")).library);
}

TEST(MockReplyHead, AStaticAnswerWhoseRowsChangeIsWrittenWithItsNewRows) {
  const VariablePairs route_rows{{"Content-Type", "application/json"}, {"X-Corvanite-Mock-Route", "GET /a"}};
  const std::optional<std::string> lines = plain_head_rows(route_rows);
  ASSERT_TRUE(lines.has_value());
  // Each way the handler changes an answer's rows: CORS, an injected error, the chaos row,
  // and rows set anew.
  const struct {
    const char* what;
    void (*change)(MockAnswer&);
  } cases[] = {
      {"rows appended", [](MockAnswer& a) { a.edit_headers().emplace_back("Access-Control-Allow-Origin", "*"); }},
      {"a row removed", [](MockAnswer& a) { a.edit_headers().pop_back(); }},
      {"a value changed", [](MockAnswer& a) { a.edit_headers().front().second = "text/plain"; }},
      {"rows set anew", [](MockAnswer& a) { a.set_headers({{"X-Corvanite-Chaos", "error=503"}}); }},
  };
  for (const auto& c : cases) {
    MockReply reply = reply_of(200, {}, R"({"ok":true})");
    reply.answer.set_static_headers(route_rows, &*lines);
    ASSERT_EQ(reply.answer.head_rows(), &*lines);
    c.change(reply.answer);
    EXPECT_EQ(reply.answer.head_rows(), nullptr) << c.what;
    const Compared got = compare(reply);
    EXPECT_TRUE(got.written) << c.what;
    EXPECT_EQ(got.direct, got.library) << c.what;
  }
}

TEST(MockReplyHead, ResetContentGoesOutWithoutItsBody) {
  for (const unsigned version : {10u, 11u}) {
    const std::string bytes = library_bytes(reply_of(205, {{"X-A", "1"}}, "not sent", version));
    EXPECT_NE(bytes.find("Content-Length: 0\r\n"), std::string::npos) << bytes;
    EXPECT_TRUE(bytes.ends_with("\r\n\r\n")) << bytes;
  }
}

TEST(MockReplyHead, RandomAnswersAreWrittenAsTheLibraryWritesThemWheneverTheyAreWrittenDirectly) {
  const std::vector<std::string> names{"Content-Type", "content-type", "X-Corvanite-Mock-Route", "Vary", "X-A",
                                       "Set-Cookie", "ETag", "Server", "date", "Content-Length", "Connection",
                                       "Transfer-Encoding", "Keep-Alive", "bad name", "", "X-\xc3\xa9", "x_under",
                                       "Retry-After"};
  const std::vector<std::string> values{"", "application/json", "a, b", " spaced ", "tab\there", "line\nbreak",
                                        "\x7f", "\xc3\xa9t\xc3\xa9", "close", "keep-alive", "chunked", "12",
                                        std::string(300, 'w')};
  const std::vector<std::uint16_t> statuses{0, 100, 101, 199, 200, 201, 204, 205, 206, 299, 301, 304, 404, 418, 500,
                                            503, 599, 600, 999, 1000, 65535};
  std::mt19937 random(20261230);
  auto pick = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  int written = 0;
  for (int round = 0; round < 3000; ++round) {
    VariablePairs rows;
    const std::size_t count = pick(7);
    for (std::size_t i = 0; i < count; ++i) rows.emplace_back(names[pick(names.size())], values[pick(values.size())]);
    const std::string body(pick(3) == 0 ? 0 : pick(2000), 'b');
    const MockReply reply =
        reply_of(statuses[pick(statuses.size())], rows, body, pick(2) == 0 ? 10 : 11, pick(2) == 0);
    const Compared got = compare(reply);
    // The rows' lines made once, as a route's static answer keeps them, write the same head.
    const std::optional<std::string> lines = plain_head_rows(rows);
    if (lines) {
      MockReply kept = reply;
      kept.answer.set_static_headers(rows, &*lines);
      for (int attempt = 0; attempt < 3; ++attempt) {
        std::string from_rows, from_lines, again;
        const bool by_rows = write_mock_reply_head(reply, from_rows);
        const bool by_lines = write_mock_reply_head(kept, from_lines);
        write_mock_reply_head(reply, again);
        ASSERT_EQ(by_lines, by_rows) << "round " << round;
        if (from_rows != again) continue;  // the clock's second turned
        ASSERT_EQ(from_lines, from_rows) << "round " << round;
        break;
      }
    } else {
      ASSERT_FALSE(got.written) << "round " << round;
    }
    if (!got.written) continue;
    ++written;
    ASSERT_EQ(got.direct, got.library) << "round " << round;
  }
  // Most draws are plain answers: the comparison is not an empty one.
  EXPECT_GT(written, 300);
}

}  // namespace
}  // namespace corvanite
