// What the capture proxy refuses to pass on, against raw loopback peers: a header field
// too long for its parser in a client's head (addressed to the proxy, or to an origin)
// and in an origin's answer, a body framing an origin could read otherwise than the
// proxy, and the client's Host beside an absolute-form target.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/proxy/request_framing.h"
#include "tests/core/proxy/proxy_forwarding_fixture.h"
#include "tests/support/field_limit_rows.h"

namespace corvanite {
namespace {

using testing::FieldLimitRow;
using testing::send_on_new_connection;

constexpr std::string_view kProxyFieldRefusal = "Corvanite proxy: a header field is larger than 64 KiB";

//! An origin that keeps each request head as it came and answers it (read up to its
//! blank line, then closed) with 200 and "ok"; a target /field/<bytes>/name or
//! /field/<bytes>/value adds that row's field to the answer.
class FieldAnsweringOrigin : public testing::ThreadServer {
 public:
  FieldAnsweringOrigin() { start([this] { serve(); }); }
  ~FieldAnsweringOrigin() { stop(); }

  //! Waits until `count` heads have come; false after the limit.
  bool wait_for(std::size_t count) {
    return wait_until([&] { return heads_.size() >= count; });
  }
  std::vector<std::string> heads() {
    std::vector<std::string> copy;
    update([&] { copy = heads_; });
    return copy;
  }

 private:
  void serve() {
    using boost::asio::ip::tcp;
    // One connection per turn; the server's stop ends the loop with its own connection.
    for (;;) {
      tcp::socket socket(io_);
      boost::system::error_code ec;
      if (!accept(socket, ec)) return;
      if (ec) continue;
      std::string head;
      char buffer[65536];
      while (head.find("\r\n\r\n") == std::string::npos && head.size() < (1u << 20)) {
        const std::size_t n = socket.read_some(boost::asio::buffer(buffer), ec);
        if (ec) break;
        head.append(buffer, n);
      }
      if (ec) continue;
      update([&] { heads_.push_back(head); });
      const std::string target = head.substr(head.find(' ') + 1, head.find(' ', head.find(' ') + 1) - head.find(' ') - 1);
      std::string field;
      if (target.starts_with("/field/")) {
        const std::string rest = target.substr(7);
        const std::size_t bytes = std::stoull(rest.substr(0, rest.find('/')));
        field = FieldLimitRow{bytes, rest.ends_with("/name")}.line();
      }
      const std::string answer = "HTTP/1.1 200 OK\r\n" + field + "content-length: 2\r\nconnection: close\r\n\r\nok";
      boost::asio::write(socket, boost::asio::buffer(answer), ec);
    }
  }

  std::vector<std::string> heads_;
};

class ProxyFieldLimits : public testing::ProxyForwardingFixture {
 protected:
  std::string own_page_request(const std::string& line = {}) {
    return "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + line + "\r\n";
  }
  static std::string origin_request(std::uint16_t origin, const std::string& path, const std::string& line = {}) {
    const std::string authority = "127.0.0.1:" + std::to_string(origin);
    return "GET http://" + authority + path + " HTTP/1.1\r\nHost: " + authority + "\r\n" + line + "\r\n";
  }
  static void expect_field_refusal(const testing::NewConnectionAnswer& answer) {
    EXPECT_EQ(answer.status_line(), "HTTP/1.1 431 Request Header Fields Too Large");
    EXPECT_EQ(answer.header("x-corvanite-proxy"), "error");
    EXPECT_EQ(answer.body, kProxyFieldRefusal);
    EXPECT_TRUE(answer.closed);
  }
};

TEST_F(ProxyFieldLimits, AFieldOver64KiBInARequestForTheProxyItselfIs431) {
  for (const auto& row : testing::field_limit_rows()) {
    SCOPED_TRACE(row.label());
    const auto answer = send_on_new_connection(port, own_page_request(row.line()), row.refused());
    if (row.refused()) expect_field_refusal(answer);
    else EXPECT_EQ(answer.status_line(), "HTTP/1.1 200 OK");
    EXPECT_EQ(send_on_new_connection(port, own_page_request(), false).status_line(), "HTTP/1.1 200 OK");
  }
  EXPECT_TRUE(exchanges().empty());
}

TEST_F(ProxyFieldLimits, AFieldOver64KiBInARequestForAnOriginIs431AndNeverForwarded) {
  FieldAnsweringOrigin origin;
  std::size_t forwarded = 0;
  for (const auto& row : testing::field_limit_rows()) {
    SCOPED_TRACE(row.label());
    const auto answer = send_on_new_connection(port, origin_request(origin.port(), "/", row.line()), row.refused());
    if (row.refused()) {
      expect_field_refusal(answer);
    } else {
      EXPECT_EQ(answer.status_line(), "HTTP/1.1 200 OK");
      ASSERT_TRUE(origin.wait_for(++forwarded));
      // Names go to the origin in lower case.
      const std::string line = row.as_name ? row.line() : "x-big: " + std::string(row.bytes, 'a') + "\r\n";
      EXPECT_NE(origin.heads().back().find("\r\n" + line), std::string::npos);
    }
    EXPECT_EQ(send_on_new_connection(port, origin_request(origin.port(), "/"), false).status_line(), "HTTP/1.1 200 OK");
    ASSERT_TRUE(origin.wait_for(++forwarded));
  }
  EXPECT_EQ(origin.heads().size(), forwarded);
  EXPECT_EQ(settled(forwarded).size(), forwarded);
}

TEST_F(ProxyFieldLimits, AnOriginAnswerWithAFieldOver64KiBIs502AndAFailedExchange) {
  FieldAnsweringOrigin origin;
  const std::string did_not_answer = "127.0.0.1 did not answer: a header field is larger than 64 KiB";
  std::size_t sent = 0;
  for (const auto& row : testing::field_limit_rows()) {
    SCOPED_TRACE(row.label());
    const std::string path = "/field/" + std::to_string(row.bytes) + (row.as_name ? "/name" : "/value");
    const auto answer = send_on_new_connection(port, origin_request(origin.port(), path), false);
    ++sent;
    auto all = settled(sent);
    ASSERT_EQ(all.size(), sent);
    if (row.refused()) {
      EXPECT_EQ(answer.status_line(), "HTTP/1.1 502 Bad Gateway");
      EXPECT_EQ(answer.header("x-corvanite-proxy"), "error");
      EXPECT_EQ(answer.body, "Corvanite proxy: " + did_not_answer);
      EXPECT_EQ(all.back().state, ProxyExchangeState::Failed);
      EXPECT_EQ(all.back().error, did_not_answer);
    } else {
      EXPECT_EQ(answer.status_line(), "HTTP/1.1 200 OK");
      EXPECT_EQ(answer.header(row.as_name ? std::string(row.bytes, 'x') : "x-big").size(), row.as_name ? 1u : row.bytes);
      EXPECT_EQ(answer.body, "ok");
      EXPECT_EQ(all.back().state, ProxyExchangeState::Complete);
    }
    EXPECT_EQ(send_on_new_connection(port, origin_request(origin.port(), "/"), false).status_line(), "HTTP/1.1 200 OK");
    ++sent;
  }
}

// A proxy that frames every body anew must not pass on a framing the origin could read
// otherwise: the request is refused, and nothing reaches the origin.
TEST_F(ProxyFieldLimits, AnAmbiguousBodyFramingIs400AndNeverForwarded) {
  testing::RecordingOrigin origin;
  const std::string authority = "127.0.0.1:" + std::to_string(origin.port());
  const std::string head = "POST http://" + authority + "/ HTTP/1.1\r\nHost: " + authority + "\r\n";
  const std::string several_lengths(kSeveralContentLengthsText);
  const std::string unknown_coding(kUnknownTransferCodingText);
  struct Case {
    std::string framing;  //!< header lines, then the blank line and the body
    std::string refusal;  //!< "" when it passes
  };
  const std::vector<Case> cases{
      {"Content-Length: 4, 4\r\n\r\nbody", several_lengths},
      {"Content-Length: 4\r\nContent-Length: 4\r\n\r\nbody", several_lengths},
      {"Transfer-Encoding: gzip, chunked\r\n\r\n4\r\nbody\r\n0\r\n\r\n", unknown_coding},
      {"Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nbody\r\n0\r\n\r\n", unknown_coding},
      {"Transfer-Encoding: xchunked\r\n\r\n4\r\nbody\r\n0\r\n\r\n", unknown_coding},
      {"Transfer-Encoding: chunked, gzip\r\n\r\n4\r\nbody\r\n0\r\n\r\n", unknown_coding},
      {"Content-Length: 4\r\n\r\nbody", ""},
      {"Transfer-Encoding: Chunked\r\n\r\n4\r\nbody\r\n0\r\n\r\n", ""},
  };
  std::size_t forwarded = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.framing);
    const auto answer = send_on_new_connection(port, head + c.framing, !c.refusal.empty());
    if (c.refusal.empty()) {
      EXPECT_EQ(answer.status_line(), "HTTP/1.1 200 OK");
      ASSERT_TRUE(origin.wait_for(++forwarded));
      EXPECT_EQ(origin.received().back().body, "body");
    } else {
      EXPECT_EQ(answer.status_line(), "HTTP/1.1 400 Bad Request");
      EXPECT_EQ(answer.header("x-corvanite-proxy"), "error");
      EXPECT_EQ(answer.body, c.refusal);
      EXPECT_TRUE(answer.closed);
    }
  }
  EXPECT_EQ(origin.received().size(), forwarded);
}

// A chunked body that does not read as chunked is the client's fault: 400 from the proxy,
// whether the origin already has some of the body or none, and a failed exchange.
TEST_F(ProxyFieldLimits, AMalformedChunkedBodyIs400ForTheClient) {
  testing::RecordingOrigin origin;
  const std::string authority = "127.0.0.1:" + std::to_string(origin.port());
  const std::string head = "POST http://" + authority + "/upload HTTP/1.1\r\nHost: " + authority +
                           "\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::vector<std::string> bodies{
      "zz\r\nbody\r\n0\r\n\r\n",                     // a size that is no hexadecimal number
      "-4\r\nbody\r\n0\r\n\r\n",                     // a sign
      "4 4\r\nbody\r\n0\r\n\r\n",                    // a space inside the size
      "10000000000000000\r\nbody\r\n0\r\n\r\n",      // more than 64 bits
      "4;\x01\r\nbody\r\n0\r\n\r\n",                  // a control byte in an extension
      "4\r\nbodyXY\r\n0\r\n\r\n",                    // a chunk longer than its size
      "4\r\nbody\r\nzz\r\n",                           // the second size, the first piece already sent on
      "0\r\nbad trailer\r\n\r\n",                      // a trailer line that is no field
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(::testing::PrintToString(body));
    const std::size_t before = exchanges().size();
    const auto answer = send_on_new_connection(port, head + body, true);
    EXPECT_EQ(answer.status_line(), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(answer.header("x-corvanite-proxy"), "error");
    EXPECT_EQ(answer.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(answer.body, "Corvanite proxy: " + std::string(kMalformedChunkedBodyText));
    EXPECT_TRUE(answer.closed);
    const auto all = settled(before + 1);
    ASSERT_EQ(all.size(), before + 1);
    EXPECT_EQ(all.back().state, ProxyExchangeState::Failed);
    EXPECT_EQ(all.back().error, kMalformedChunkedBodyText);
  }
  EXPECT_TRUE(origin.received().empty()) << "a request whose body broke reached the origin whole";
}

TEST_F(ProxyFieldLimits, TheOriginGetsTheAbsoluteTargetsHostAsHost) {
  const std::string authority = "127.0.0.1:" + std::to_string(nginx.port);
  const auto answer = send_on_new_connection(
      port, "GET http://" + authority + "/echo HTTP/1.1\r\nHost: elsewhere.example\r\nConnection: close\r\n\r\n", true);
  EXPECT_EQ(answer.status_line(), "HTTP/1.1 200 OK");
  EXPECT_NE(answer.body.find("host: " + authority + "\r\n"), std::string::npos) << answer.body;
  EXPECT_EQ(answer.body.find("elsewhere.example"), std::string::npos) << answer.body;
  // The capture log keeps the head as the client sent it.
  const auto all = settled(1);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(recorded_header(record_of(all[0].id), "host"), "elsewhere.example");
}

}  // namespace
}  // namespace corvanite
