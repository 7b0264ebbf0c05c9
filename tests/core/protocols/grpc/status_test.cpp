// gRPC statuses for display: codes read from header blocks, details decoded through a
// pool or the well-known types, transport failures made local, metadata rows, and the
// request head (grpc-timeout units, reserved keys).

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/protocols/grpc/descriptors.h"
#include "core/protocols/grpc/wire/call_head.h"
#include "core/protocols/grpc/wire/status.h"
#include "tests/core/protocols/grpc/proto_bytes.h"

namespace corvanite {
namespace {

using testing::field_bytes;
using testing::field_varint;
// Hand-encodes a google.protobuf.Any: type_url is field 1, value is field 2. Serialized fields
// carry their own tag and length, so joining the two strings already gives a valid message and no
// descriptor is needed.
std::string any(std::string_view type_url, std::string_view value) {
  return field_bytes(1, type_url) + field_bytes(2, value);
}
// Encodes a google.rpc.Status with code 3 and message "bad". Each detail becomes another
// occurrence of repeated field 3, so decoded details keep the vector's order, which lets tests
// check them by index.
std::string rpc_status(std::vector<std::string> details) {
  std::string out = field_varint(1, 3) + field_bytes(2, "bad");
  for (const auto& d : details) out += field_bytes(3, d);
  return out;
}

TEST(GrpcStatusTest, CodeNames) {
  EXPECT_EQ(grpc_code_name(0), "OK");
  EXPECT_EQ(grpc_code_name(5), "NOT_FOUND");
  EXPECT_EQ(grpc_code_name(16), "UNAUTHENTICATED");
  // 17 and -1 sit just outside the two ends of the defined range 0 to 16.
  EXPECT_EQ(grpc_code_name(17), "UNKNOWN_CODE");
  EXPECT_EQ(grpc_code_name(-1), "UNKNOWN_CODE");
}

TEST(GrpcStatusTest, HeaderBlocksGiveCodesMessagesAndTheRest) {
  struct Case {
    std::string code;
    std::int32_t expected;
  };
  // Only the plain decimal spelling of 0 to 16 is taken as it stands. An out-of-range number, a
  // leading zero, a letter or an empty value still yields a status, but with code 2.
  for (const Case& c : std::vector<Case>{{"5", 5}, {"0", 0}, {"16", 16}, {"17", 2}, {"05", 2}, {"x", 2}, {"", 2}}) {
    auto status = grpc_status_from_headers({{"grpc-status", c.code}, {"grpc-message", "no%20such%20user"},
                                            {"x-trace", "a"}, {"x-trace", "b"}, {"grpc-status-details-bin", "AA"}});
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, c.expected) << c.code;
    EXPECT_EQ(status->message, "no such user");
    const auto rows = grpc_metadata_rows(status->metadata);
    // The three grpc-* headers are consumed and don't show up as metadata. The repeated x-trace
    // key keeps both values as separate rows, in arrival order.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].key, "x-trace");
    EXPECT_EQ(rows[0].value, "a");
    EXPECT_EQ(rows[1].value, "b");
  }
  // A block with no grpc-status gives no status at all, unlike an unreadable code, which gives
  // code 2.
  EXPECT_FALSE(grpc_status_from_headers({{"content-type", "application/grpc"}}).has_value());
  // %FF decodes to a byte that can't occur in UTF-8, so the decoding error replaces both the
  // message and the server's code 5.
  auto bad_text = grpc_status_from_headers({{"grpc-status", "5"}, {"grpc-message", "%FF"}});
  EXPECT_EQ(bad_text->code, 2);
  EXPECT_TRUE(bad_text->message.starts_with("Error deserializing status message header: "));
}

// A server can send any trailer key, so the local flag must not be derived from metadata. The
// marker stays visible as an ordinary row.
TEST(GrpcStatusTest, ServerStatusIsNotLocalEvenWithTheMarkerTrailer) {
  auto status = grpc_status_from_headers(
      {{"grpc-status", "5"}, {"grpc-message", "no such user"}, {"x-corvanite-transport-error", "1"}});
  const GrpcStatusInfo info = grpc_status_from_trailers(*status, nullptr);
  EXPECT_EQ(info.code, 5);
  EXPECT_EQ(info.name, "NOT_FOUND");
  EXPECT_EQ(info.message, "no such user");
  EXPECT_FALSE(info.local);
  const auto rows = grpc_metadata_rows(status->metadata);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].key, "x-corvanite-transport-error");
}

TEST(GrpcStatusTest, TransportFailures) {
  struct Case {
    H2Failure failure;
    std::int32_t code;
    std::string message;
  };
  // A true first member gives code 1, the others 14. The two protocol-level failures get the
  // scheme hint, one with a nonzero error number and one with 0 and only its text. In the last
  // case just "broken pipe" from the cause list reaches the message.
  const std::vector<Case> cases{
      {H2Failure{true, 0, "connection was not ready", {}}, 1, "Request cancelled (connection was not ready)"},
      {H2Failure{false, -505, "Remote peer returned unexpected data", {}}, 14,
       "HTTP/2 connection failed (Remote peer returned unexpected data). Is this a gRPC server? Plaintext servers "
       "need grpc://, TLS servers grpcs://"},
      {H2Failure{false, 0, "frame with invalid size", {}}, 14,
       "HTTP/2 connection failed (frame with invalid size). Is this a gRPC server? Plaintext servers need grpc://, "
       "TLS servers grpcs://"},
      {H2Failure{false, 0, "connection closed by the server", {"broken pipe", "connection closed"}}, 14,
       "Connection error: connection closed by the server: broken pipe"},
  };
  for (const auto& c : cases) {
    const GrpcRawStatus status = describe_h2_error(c.failure);
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(status.message, c.message);
    EXPECT_TRUE(status.local);
    EXPECT_TRUE(status.metadata.entries().empty());
    // Converting to display form must carry the local flag through.
    EXPECT_TRUE(grpc_status_from_trailers(status, nullptr).local);
  }
  // A local status with code 2 and a source is reworded on conversion: the code becomes 14 and the
  // source is appended to the message after a colon.
  GrpcRawStatus lost;
  lost.code = 2;
  lost.message = "error reading a body from connection";
  lost.source = "connection closed by the server";
  lost.local = true;
  const auto info = grpc_status_from_trailers(lost, nullptr);
  EXPECT_EQ(info.code, 14);
  EXPECT_EQ(info.name, "UNAVAILABLE");
  EXPECT_EQ(info.message, "Connection lost: error reading a body from connection: connection closed by the server");
  EXPECT_TRUE(info.local);
}

TEST(GrpcStatusTest, HttpStatusMap) {
  struct Case {
    std::uint16_t http;
    std::int32_t code;
  };
  // 500 and 302 have no mapping of their own and fall back to 2.
  for (const Case& c : std::vector<Case>{
           {400, 13}, {401, 16}, {403, 7}, {404, 12}, {429, 14}, {502, 14}, {503, 14}, {504, 14}, {500, 2}, {302, 2}}) {
    const auto status = grpc_status_from_http(c.http);
    EXPECT_EQ(status.code, c.code) << c.http;
    EXPECT_EQ(status.message, "grpc-status header missing, mapped from HTTP status code " + std::to_string(c.http));
  }
  // 200 also gives code 2, but its message blames the missing trailer instead of the HTTP status.
  const auto ok = grpc_status_from_http(200);
  EXPECT_EQ(ok.code, 2);
  EXPECT_EQ(ok.message,
            "protocol error: missing grpc-status trailer, stream was terminated without a final status (possible "
            "truncation by a proxy or load balancer)");
}

TEST(GrpcStatusTest, DetailsThroughThePoolTheWellKnownTypesOrNeither) {
  const std::string violation = field_bytes(1, "name") + field_bytes(2, "must not be empty");
  const std::string bad_request = field_bytes(1, violation);
  // 1 second plus 500,000,000 nanoseconds is 1.5 s. Protobuf JSON prints fractions in groups of
  // three digits, hence "1.500s" below.
  const std::string duration = field_varint(1, 1) + field_varint(2, 500'000'000);
  GrpcRawStatus status;
  status.code = 3;
  status.details = rpc_status({any("type.googleapis.com/google.rpc.BadRequest", bad_request),
                               any("type.googleapis.com/google.protobuf.Duration", duration),
                               any("type.googleapis.com/acme.Unknown", "xyz")});

  // With no pool, the Duration still decodes as a well-known type. The other two keep only their
  // type URL and size, which counts the value bytes and not the whole Any: 3 for "xyz".
  const auto without_pool = grpc_status_from_trailers(status, nullptr);
  ASSERT_EQ(without_pool.details.size(), 3u);
  EXPECT_EQ(without_pool.details[0].type_url, "type.googleapis.com/google.rpc.BadRequest");
  EXPECT_FALSE(without_pool.details[0].json.has_value());
  EXPECT_EQ(without_pool.details[0].size, bad_request.size());
  EXPECT_EQ(without_pool.details[1].json, "\"1.500s\"");
  EXPECT_FALSE(without_pool.details[2].json.has_value());
  EXPECT_EQ(without_pool.details[2].size, 3u);

  auto pool = testing::error_details_pool();
  ASSERT_TRUE(pool.has_value()) << pool.error().message;
  const auto with_pool = grpc_status_from_trailers(status, (*pool)->pool);
  // This has to be an ASSERT, because the next check dereferences the optional.
  ASSERT_TRUE(with_pool.details[0].json.has_value());
  EXPECT_EQ(*with_pool.details[0].json,
            testing::kBadRequestJson);

  // The first input is a tag varint that never ends; the second announces 5 bytes but holds 2. The
  // literal is split so that "ab" isn't read as part of the hex escape. Either way one placeholder
  // entry reports the raw size, so the details aren't silently lost.
  for (const std::string& stray : {std::string("\xff\xff\xff"), std::string("\x0a\x05" "ab")}) {
    GrpcRawStatus odd;
    odd.code = 3;
    odd.details = stray;
    const auto info = grpc_status_from_trailers(odd, nullptr);
    ASSERT_EQ(info.details.size(), 1u);
    EXPECT_EQ(info.details[0].type_url, "(grpc-status-details-bin is not a google.rpc.Status)");
    EXPECT_FALSE(info.details[0].json.has_value());
    EXPECT_EQ(info.details[0].size, stray.size());
  }
}

TEST(GrpcCallHeadTest, TimeoutUnits) {
  struct Case {
    std::uint32_t ms;
    std::string value;
  };
  // The value may have at most 8 digits, so the finest unit that fits is used. 99 ms is 99000000n,
  // but 100 ms would need 9 digits and moves to microseconds. The last case drops its remaining
  // 295 ms when cut to whole seconds.
  for (const Case& c : std::vector<Case>{{1, "1000000n"},
                                         {50, "50000000n"},
                                         {99, "99000000n"},
                                         {100, "100000u"},
                                         {5000, "5000000u"},
                                         {99'999, "99999000u"},
                                         {100'000, "100000m"},
                                         {100'000'000, "100000S"},
                                         {4'294'967'295u, "4294967S"}}) {
    EXPECT_EQ(grpc_timeout_value(c.ms), c.value) << c.ms;
  }
}

TEST(GrpcCallHeadTest, ReservedKeysDroppedProtocolFieldsLast) {
  GrpcMetadata metadata;
  metadata.append("x-a", "1");
  metadata.append("te", "gzip");
  metadata.append("content-type", "text/plain");
  metadata.append("grpc-status", "0");
  metadata.append("grpc-message", "m");
  metadata.append("grpc-message-type", "t");
  // Keys ending in -bin are sent as base64 without padding: bytes 01 02 become "AQI", not "AQI=".
  metadata.append("trace-bin", std::string("\x01\x02", 2));
  metadata.append("user-agent", std::string(kGrpcUserAgent));
  // Vector equality also checks order: the caller's surviving entries come first, then the
  // protocol fields. The caller's te "gzip" is gone and "trailers" stands in its place.
  const std::vector<HeaderPair> expected{{"x-a", "1"},
                                         {"trace-bin", "AQI"},
                                         {"user-agent", "Corvanite/0.1.0 grpc"},
                                         {"grpc-timeout", "5000000u"},
                                         {"te", "trailers"},
                                         {"content-type", "application/grpc"},
                                         {"grpc-accept-encoding", "gzip,identity"}};
  EXPECT_EQ(grpc_request_headers(metadata, 5000), expected);
  // A timeout of 0 sends no grpc-timeout, and no user-agent is added, leaving te, content-type and
  // grpc-accept-encoding.
  EXPECT_EQ(grpc_request_headers(GrpcMetadata{}, 0).size(), 3u);
}

}  // namespace
}  // namespace corvanite
