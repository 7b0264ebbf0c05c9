// The gRPC message framing: prefixes both ways, messages cut out of arbitrary pieces,
// and each failure with its code and text.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/protocols/grpc/wire/framing.h"

namespace corvanite {
namespace {

// Builds the five bytes before a gRPC message: the flag, then the length with its highest byte
// first. A length of 70,000 is 0x00011170 and gives 00 01 11 70. The flag is a plain number so
// that a test can write an invalid one.
std::string prefix(unsigned flag, std::uint32_t length) {
  std::string out(1, static_cast<char>(flag));
  for (int shift : {24, 16, 8, 0}) out += static_cast<char>((length >> shift) & 0xff);
  return out;
}

TEST(GrpcFramingTest, MessagesRoundTripThroughAnySplit) {
  std::string body;
  // The empty message checks that a length of zero still yields a message and is not taken for
  // missing input. With three prefixes the body is 15 + 0 + 1 + 70,000 = 70,016 bytes.
  const std::vector<std::string> messages{"", "a", std::string(70'000, 'z')};
  for (const auto& m : messages) body += *grpc_frame_message(m, kGrpcMaxMessageBytes, kGrpcClientFrameTexts);
  ASSERT_EQ(body.substr(0, 5), prefix(0, 0));
  // One and three bytes cut through prefixes, five matches a prefix exactly, and 4096 puts two
  // whole messages and the start of the third into the first piece.
  for (std::size_t piece : {1u, 3u, 5u, 4096u}) {
    GrpcFrameReader reader(kGrpcMaxMessageBytes, kGrpcClientFrameTexts, "200 OK");
    std::vector<std::string> got;
    for (std::size_t at = 0; at < body.size(); at += piece) {
      reader.feed(std::string_view(body).substr(at, piece));
      // One piece can complete several messages, so the reader is drained before the next feed.
      // The outer result carries a protocol error; an empty inner value means that more bytes are
      // needed.
      for (;;) {
        auto next = reader.next();
        ASSERT_TRUE(next.has_value());
        if (!next->has_value()) break;
        EXPECT_FALSE((*next)->compressed);
        got.push_back((*next)->payload);
      }
    }
    EXPECT_EQ(got, messages) << "piece " << piece;
    EXPECT_TRUE(reader.finish().has_value());
  }
}

TEST(GrpcFramingTest, BadPrefixesAndTruncation) {
  struct Case {
    std::string body;
    std::int32_t code;
    std::string message;
  };
  // The second case has a length one byte over the limit and no payload at all, so the refusal
  // must come from the prefix alone, without waiting for the body. Its text also lacks the
  // response status that the flag error carries.
  const std::vector<Case> cases{
      {prefix(2, 1) + "x", 13,
       "protocol error: received message with invalid compression flag: 2 (valid flags are 0 and 1) while receiving "
       "response with status: 200 OK"},
      {prefix(0, 67'108'865), 11,
       "Error, decoded message length too large: found 67108865 bytes, the limit is: 67108864 bytes"},
  };
  for (const auto& c : cases) {
    GrpcFrameReader reader(kGrpcMaxMessageBytes, kGrpcClientFrameTexts, "200 OK");
    reader.feed(c.body);
    auto next = reader.next();
    ASSERT_FALSE(next.has_value()) << c.message;
    EXPECT_EQ(next.error().code, c.code);
    EXPECT_EQ(next.error().message, c.message);
  }
  GrpcFrameReader reader(kGrpcMaxMessageBytes, kGrpcClientFrameTexts);
  reader.feed(prefix(0, 10) + "abc");
  // Three of ten promised bytes are not an error yet, since more could follow. The shortfall
  // becomes one when finish() declares the input ended, and repeated calls report the same error.
  EXPECT_FALSE(reader.next()->has_value());
  ASSERT_FALSE(reader.finish().has_value());
  EXPECT_EQ(reader.finish().error().code, 13);
  EXPECT_EQ(reader.finish().error().message, "Unexpected EOF decoding stream.");
}

TEST(GrpcFramingTest, EncodedLimitIsAParameter) {
  auto framed = grpc_frame_message("12345", 4, kGrpcClientFrameTexts);
  ASSERT_FALSE(framed.has_value());
  EXPECT_EQ(framed.error().code, 11);
  EXPECT_EQ(framed.error().message, "Error, encoded message length too large: found 5 bytes, the limit is: 4 bytes");
  // The limit applies to the message without its prefix: four bytes pass a limit of 4 although the
  // frame is nine bytes long.
  EXPECT_TRUE(grpc_frame_message("1234", 4, kGrpcClientFrameTexts).has_value());
}

TEST(GrpcFramingTest, CompressedPayloads) {
  // Repeated text compresses to far less than the limits used below, so it is the decompressed
  // size that meets them.
  const std::string text(100'000, 'q');
  auto plain = grpc_frame_payload(GrpcFrame{true, grpc_gzip(text)}, "gzip", kGrpcMaxMessageBytes,
                                  kGrpcClientFrameTexts, "200 OK");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain, text);
  // Exactly the limit passes; one byte more is refused.
  EXPECT_TRUE(grpc_frame_payload(GrpcFrame{true, grpc_gzip(text)}, "gzip", text.size(), kGrpcClientFrameTexts));
  auto over = grpc_frame_payload(GrpcFrame{true, grpc_gzip(text)}, "gzip", text.size() - 1, kGrpcClientFrameTexts);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().code, 8);
  EXPECT_EQ(over.error().message, "Error decompressing: size limit, of 99999 bytes, exceeded while decompressing message");

  // The payload is not valid gzip either, but the error names the missing encoding, so that check
  // comes before any decompression.
  auto no_encoding = grpc_frame_payload(GrpcFrame{true, "x"}, "", kGrpcMaxMessageBytes, kGrpcClientFrameTexts);
  ASSERT_FALSE(no_encoding.has_value());
  EXPECT_EQ(no_encoding.error().code, 13);
  EXPECT_EQ(no_encoding.error().message,
            "protocol error: received message with compressed-flag but no grpc-encoding was specified");

  auto bad = grpc_frame_payload(GrpcFrame{true, "not gzip"}, "gzip", kGrpcMaxMessageBytes, kGrpcClientFrameTexts,
                                "200 OK");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().code, 13);
  // Just the start and the end of the text are pinned; the detail between them is left open.
  EXPECT_TRUE(bad.error().message.starts_with("Error decompressing: ")) << bad.error().message;
  EXPECT_TRUE(bad.error().message.ends_with(", while receiving response with status: 200 OK")) << bad.error().message;

  EXPECT_TRUE(grpc_encoding_supported("gzip"));
  EXPECT_TRUE(grpc_encoding_supported("identity"));
  // An empty encoding is acceptable in itself. It becomes an error when a message has its
  // compressed flag set, as above.
  EXPECT_TRUE(grpc_encoding_supported(""));
  EXPECT_FALSE(grpc_encoding_supported("br"));
}

}  // namespace
}  // namespace corvanite
