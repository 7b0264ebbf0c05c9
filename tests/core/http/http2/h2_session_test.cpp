// The client session without I/O: answers fed as frames written by hand, streams used
// one after another on one connection.

#include <gtest/gtest.h>

#include "core/http/http2/h2_session.h"
#include "tests/core/http/http2/h2_peers.h"

namespace corvanite {
namespace {

using testing::h2_frame;
using testing::hpack_literal;
using testing::kFlagEndHeaders;
using testing::kFlagEndStream;
using testing::kFrameData;
using testing::kFrameHeaders;
using testing::kFrameSettings;
using testing::kHpackStatus200;

std::int32_t submit_get(H2ClientSession& session) {
  H2RequestHead head;
  head.method = "GET";
  head.scheme = "http";
  head.authority = "127.0.0.1:1";
  head.path = "/";
  auto id = session.submit(head);
  EXPECT_TRUE(id) << (id ? "" : id.error().message);
  std::string written;
  EXPECT_TRUE(session.collect_output(written));
  return id ? *id : 0;
}

void feed(H2ClientSession& session, const std::string& bytes) {
  auto fed = session.feed(bytes);
  ASSERT_TRUE(fed) << fed.error().message;
}

TEST(H2Session, EachStreamKeepsOnlyItsOwnHeadAfterStreamsBeforeItWereForgotten) {
  auto made = H2ClientSession::create();
  ASSERT_TRUE(made);
  H2ClientSession& session = **made;
  feed(session, h2_frame(kFrameSettings, 0, 0, ""));

  // A head with more fields than the next ones, one value empty, one longer than the
  // room a head starts with, and a body.
  const std::int32_t first = submit_get(session);
  const std::string long_value(300, 'v');
  feed(session, h2_frame(kFrameHeaders, kFlagEndHeaders, first,
                         kHpackStatus200 + hpack_literal("server", "a server name longer than fifteen") +
                             hpack_literal("x-empty", "") + hpack_literal("x-long", long_value) +
                             hpack_literal("etag", "\"v1\"")) +
                    h2_frame(kFrameData, kFlagEndStream, first, "first body"));
  H2Stream* one = session.stream(first);
  ASSERT_TRUE(one && one->closed && !one->failure);
  EXPECT_EQ(one->headers.pairs(), (std::vector<HeaderPair>{{"server", "a server name longer than fifteen"},
                                                            {"x-empty", ""},
                                                            {"x-long", long_value},
                                                            {"etag", "\"v1\""}}));
  EXPECT_EQ(one->body_pending, "first body");
  session.forget(first);
  EXPECT_EQ(session.stream(first), nullptr);

  // The next stream: an interim head first, then a final head of one field, no body.
  const std::int32_t second = submit_get(session);
  ASSERT_NE(second, first);
  H2Stream* two = session.stream(second);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->id, second);
  EXPECT_FALSE(two->head_done || two->closed || two->failure);
  EXPECT_TRUE(two->headers.empty());
  EXPECT_TRUE(two->body_pending.empty());
  const std::string early_hints = std::string(1, '\x08') + "\x03" "103";  // :status 103, literal
  feed(session, h2_frame(kFrameHeaders, kFlagEndHeaders, second, early_hints + hpack_literal("link", "</a.css>")));
  feed(session, h2_frame(kFrameHeaders, kFlagEndHeaders | kFlagEndStream, second,
                         kHpackStatus200 + hpack_literal("x-one", "1")));
  two = session.stream(second);
  ASSERT_TRUE(two && two->closed && two->head_done && !two->failure);
  EXPECT_EQ(two->status, 200);
  EXPECT_TRUE(two->head_ended_stream);
  EXPECT_EQ(two->headers.pairs(), (std::vector<HeaderPair>{{"x-one", "1"}}));
  EXPECT_TRUE(two->body_pending.empty());

  std::vector<std::int32_t> closed;
  session.take_closed(closed);
  EXPECT_EQ(closed, (std::vector<std::int32_t>{first, second}));
}

}  // namespace
}  // namespace corvanite
