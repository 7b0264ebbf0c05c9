// How an origin's answer reaches the client when its head and its body come in pieces:
// an origin that sends each piece only once the client has read what the proxy passed
// on of the one before. The client gets the head and every byte that has come, never
// waiting for bytes the origin has not sent, and the capture log keeps the whole body.

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "tests/core/proxy/proxy_forwarding_fixture.h"
#include "tests/support/thread_server.h"

namespace corvanite {
namespace {

using testing::RawClient;

//! Answers one request per connection with `pieces`, the next one written only once the
//! test has released it (after the client read what came of the one before), then closes.
class PiecedOrigin : public testing::ThreadServer {
 public:
  explicit PiecedOrigin(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {
    start([this] { serve(); });
  }
  ~PiecedOrigin() { stop(); }

  //! Lets the origin write piece `index` (the first goes at once).
  void release(std::size_t index) {
    update([&] { released_ = std::max(released_, index); });
  }

 private:
  void serve() {
    using boost::asio::ip::tcp;
    tcp::socket socket(io_);
    boost::system::error_code ec;
    if (!accept(socket, ec) || ec) return;
    boost::asio::streambuf head;
    boost::asio::read_until(socket, head, "\r\n\r\n", ec);
    if (ec) return;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      // Bounded: a test that fails before releasing ends this wait at its limit.
      if (!wait_until([&] { return released_ >= i; })) return;
      boost::asio::write(socket, boost::asio::buffer(pieces_[i]), ec);
      if (ec) return;
    }
  }

  const std::vector<std::string> pieces_;
  std::size_t released_ = 0;
};

//! The body of a chunked message's text after its head, the framing taken out; "<bad>"
//! when the framing cannot be read.
std::string unchunked(std::string text) {
  std::string body;
  // Each turn takes one chunk; the last chunk (size 0) ends it.
  for (std::size_t at = 0; at < text.size();) {
    const auto line_end = text.find("\r\n", at);
    if (line_end == std::string::npos) return "<bad>";
    const std::size_t size = std::stoul(text.substr(at, line_end - at), nullptr, 16);
    if (size == 0) return body;
    body += text.substr(line_end + 2, size);
    at = line_end + 2 + size + 2;
  }
  return "<bad>";
}

class ProxyAnswerPieces : public testing::ProxyForwardingFixture {};

TEST_F(ProxyAnswerPieces, TheClientGetsWhatHasComeAndTheLogTheWholeBody) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    //! What the client must have read (past the answer head) before the next piece goes.
    std::vector<std::string> seen_before_next;
    std::string body;
    bool chunked;
  };
  const std::string length_head = "HTTP/1.1 200 OK\r\ncontent-length: 10\r\n\r\n";
  const std::string chunked_head = "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n";
  const std::vector<Case> cases = {
      {"whole with its head", {length_head + "0123456789"}, {}, "0123456789", false},
      {"half with its head", {length_head + "01234", "56789"}, {"01234"}, "0123456789", false},
      {"head alone", {length_head, "0123456789"}, {""}, "0123456789", false},
      {"chunked, whole with its head", {chunked_head + "3\r\nxyz\r\n0\r\n\r\n"}, {}, "xyz", true},
      {"chunked, a chunk with its head", {chunked_head + "5\r\nabcde\r\n", "3\r\nfgh\r\n0\r\n\r\n"}, {"abcde"},
       "abcdefgh", true},
      // A chunk size line cut short: the head goes on before the line is whole.
      {"chunked, a size line cut short", {chunked_head + "5", "\r\nabcde\r\n0\r\n\r\n"}, {""}, "abcde", true},
  };
  std::size_t done = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PiecedOrigin origin(c.pieces);
    RawClient client("127.0.0.1", port);
    const std::string authority = "127.0.0.1:" + std::to_string(origin.port());
    ASSERT_TRUE(client.send("GET http://" + authority + "/p HTTP/1.1\r\nHost: " + authority + "\r\n\r\n"));
    ASSERT_TRUE(client.read_until("\r\n\r\n")) << client.received;
    const std::size_t body_at = client.received.find("\r\n\r\n") + 4;
    for (std::size_t i = 0; i < c.seen_before_next.size(); ++i) {
      if (c.chunked) {
        const std::string& seen = c.seen_before_next[i];
        if (!seen.empty()) { ASSERT_TRUE(client.read_until(seen)) << client.received; }
      } else {
        ASSERT_TRUE(client.read_at_least(body_at + c.seen_before_next[i].size())) << client.received;
        EXPECT_EQ(client.received.substr(body_at), c.seen_before_next[i]);
      }
      origin.release(i + 1);
    }
    if (c.chunked) {
      ASSERT_TRUE(client.read_until("0\r\n\r\n")) << client.received;
      EXPECT_EQ(unchunked(client.received.substr(body_at)), c.body);
    } else {
      ASSERT_TRUE(client.read_at_least(body_at + c.body.size())) << client.received;
      EXPECT_EQ(client.received.substr(body_at), c.body);
    }
    const auto all = settled(++done);
    ASSERT_EQ(all.size(), done);
    EXPECT_EQ(all.back().state, ProxyExchangeState::Complete);
    EXPECT_EQ(all.back().response_size, c.body.size());
    EXPECT_EQ(record_of(all.back().id).response_body, c.body);
  }
}

}  // namespace
}  // namespace corvanite
