// The reflection message codec on hand-made bytes: the empty listing member on the wire,
// negative and out-of-range codes, packed and unpacked numbers, a member met twice, and
// bytes that are no message.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/protocols/grpc/reflection/reflect_descriptors.h"
#include "core/protocols/grpc/reflection/reflection_messages.h"

namespace corvanite {
namespace {

using namespace std::string_literals;

// Each request is encoded, compared with the bytes and decoded back. The s suffix keeps the zero
// bytes, at which a plain C string would end.
TEST(ReflectionMessagesTest, RequestsOnTheWire) {
  struct Case {
    ReflectionRequest request;
    std::string bytes;
  };
  // The first byte is the field number times 8 plus the wire type: 0x0a is field 1 (the host),
  // 0x3a field 7. ListServices has an empty value but is still written as 3a 00, since without it
  // the request would carry no kind. In the extension case the inner message is 5 bytes of name
  // and 2 of number, hence the length 7. An empty host is left out.
  const std::vector<Case> cases{
      {{"", ReflectionRequestKind::ListServices, "", 0}, "\x3a\x00"s},
      {{"[::1]", ReflectionRequestKind::ListServices, "", 0}, "\x0a\x05[::1]\x3a\x00"s},
      {{"", ReflectionRequestKind::FileByFilename, "a.proto", 0}, "\x1a\x07" "a.proto"s},
      {{"h", ReflectionRequestKind::FileContainingSymbol, "p.S", 0}, "\x0a\x01h\x22\x03p.S"s},
      {{"", ReflectionRequestKind::FileContainingExtension, "p.M", 100}, "\x2a\x07\x0a\x03p.M\x10\x64"s},
      {{"", ReflectionRequestKind::AllExtensionNumbersOfType, "p.M", 0}, "\x32\x03p.M"s},
      {{"only", ReflectionRequestKind::None, "", 0}, "\x0a\x04only"s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode_reflection_request(c.request), c.bytes);
    auto decoded = decode_reflection_request(c.bytes);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(decoded->kind, c.request.kind);
    EXPECT_EQ(decoded->host, c.request.host);
    EXPECT_EQ(decoded->name, c.request.name);
    EXPECT_EQ(decoded->extension_number, c.request.extension_number);
  }
}

TEST(ReflectionMessagesTest, AnswersRoundTripAndFilesAreRead) {
  ReflectionResponse numbers;
  numbers.valid_host = "h";
  numbers.original_request = ReflectionRequest{"h", ReflectionRequestKind::AllExtensionNumbersOfType, "p.M", 0};
  numbers.kind = ReflectionAnswerKind::ExtensionNumbers;
  numbers.base_type_name = "p.M";
  // 200000 needs more than one varint byte, so the round trip covers numbers of different lengths.
  numbers.extension_numbers = {100, 200000};
  auto decoded = decode_reflection_response(encode_reflection_response(numbers));
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(decoded->valid_host, "h");
  ASSERT_TRUE(decoded->original_request.has_value());
  EXPECT_EQ(decoded->original_request->name, "p.M");
  EXPECT_EQ(decoded->extension_numbers, (std::vector<std::int32_t>{100, 200000}));
  // The same numbers unpacked, one field each.
  auto unpacked = decode_reflection_response("\x2a\x04\x10\x64\x10\x65"s);
  // The inner bytes are 10 64 10 65: field 2 as a varint twice, 100 and then 101, in the order
  // met.
  ASSERT_TRUE(unpacked.has_value());
  EXPECT_EQ(unpacked->extension_numbers, (std::vector<std::int32_t>{100, 101}));

  // error_code -1 as protobuf writes it: ten bytes.
  auto error = decode_reflection_response("\x3a\x0e\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01\x12\x01x"s);
  // A negative int32 is sign-extended to 64 bits, so -1 takes nine ff bytes and 01. The length
  // 0x0e is 14: 1 for the tag, 10 for the code and 3 for the message.
  ASSERT_TRUE(error.has_value()) << error.error();
  EXPECT_EQ(error->kind, ReflectionAnswerKind::Error);
  EXPECT_EQ(error->error_code, -1);
  // A code outside the known statuses gets a fixed name instead of failing.
  EXPECT_EQ(reflection_answer_files(*error).error(), "UNKNOWN_CODE x");
  ReflectionResponse encoded_error;
  encoded_error.kind = ReflectionAnswerKind::Error;
  encoded_error.error_code = -1;
  encoded_error.error_message = "x";
  EXPECT_EQ(encode_reflection_response(encoded_error), "\x3a\x0e\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01\x12\x01x"s);

  // Two file_descriptor_response members merge; a bad entry fails the answer.
  auto files = decode_reflection_response("\x22\x02\x0a\x00\x22\x05\x0a\x03\x0a\x01z"s);
  ASSERT_TRUE(files.has_value()) << files.error();
  // The first member holds one empty descriptor and the second a 3-byte one whose field 1, the
  // name, is "z". Merging keeps both in order.
  ASSERT_EQ(files->file_descriptors.size(), 2u);
  auto records = reflection_answer_files(*files);
  ASSERT_TRUE(records.has_value()) << records.error();
  EXPECT_EQ(records->at(1).name(), "z");
  // 0xff is a tag whose continuation bit promises another byte that never comes.
  files->file_descriptors.push_back("\xff");
  EXPECT_TRUE(reflection_answer_files(*files).error().starts_with("invalid file descriptor: "));
  EXPECT_EQ(reflection_answer_files(ReflectionResponse{}).error(), "unexpected reflection answer (expected file descriptors)");
}

TEST(ReflectionMessagesTest, BytesThatAreNoMessage) {
  // In turn: a length of 5 with 2 bytes left, the undefined wire type 7, a varint cut off after
  // its first byte, and a nested message whose own field runs past its end. The last shows that
  // inner messages are checked too.
  for (const std::string& bytes : {"\x0a\x05" "ab"s, "\x0f"s, "\x80"s, "\x32\x02\x0a\x05"s}) {
    EXPECT_FALSE(decode_reflection_response(bytes).has_value()) << bytes.size();
  }
  EXPECT_FALSE(decode_reflection_request("\x1a\x09" "a"s).has_value());
}

TEST(ReflectionMessagesTest, HostsAndStatusTexts) {
  // An IPv6 address gets brackets as in a URL, and the port is not part of the host.
  EXPECT_EQ(reflection_host({"::1", 50051, "", false}), "[::1]");
  EXPECT_EQ(reflection_host({"127.0.0.1", 50051, "", false}), "127.0.0.1");
  GrpcRawStatus status;
  status.code = 14;
  // The code name and the message are joined by a space even when the message is empty, so the
  // text ends in one.
  EXPECT_EQ(reflection_status_error(status).message, "Server reflection failed: UNAVAILABLE ");
  EXPECT_EQ(reflection_status_error(status).kind, CoreErrorKind::NetworkError);
}

}  // namespace
}  // namespace corvanite
