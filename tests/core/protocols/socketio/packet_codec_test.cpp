// The Socket.IO packet codec: its decoding rules and failure texts, the preview of a bad
// packet, the encoding, and agreement with socket.io-parser (tests/oracles).

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "core/jsonpath/value_text.h"
#include "core/protocols/socketio/packet_codec.h"
#include "tests/support/shell_output.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using T = SocketIoPacketType;

// Checks the Socket.IO text codec from four sides. The table in decode_cases() gives a text, the
// fields it must decode to and the text it must encode to; one test runs it through our codec, and
// another passes the results to socket.io-parser under Node and compares both directions. Refused
// packets have their own table of messages, which quote the input through the same shortening that
// the packet_preview test measures. A last test builds packets by hand to pin how the encoder
// treats optional fields.
struct DecodeCase {
  std::string text;
  T type;
  std::uint64_t attachments;
  std::string nsp;
  std::optional<std::uint64_t> ack_id;
  std::optional<std::string> data;  //!< compact JSON
  // Kept apart from text because several spellings decode to the same packet: 0/admin comes back
  // with its closing comma, 5+2-[1] without its plus sign, and blanks around the payload
  // disappear.
  std::string encoded;              //!< what encoding the decoded packet gives
};

const std::vector<DecodeCase>& decode_cases() {
  // After the type digit come an attachment count with its dash (types 5 and 6), a namespace up to
  // a comma, an ack id and the payload: 61-/x,4[1] is type 6, one attachment, /x, id 4. An ack id
  // too large for 64 bits is dropped and the packet still decodes, while 18446744073709551615, the
  // largest that fits, is kept.
  static const std::vector<DecodeCase> cases = {
      {"0", T::Connect, 0, "/", {}, {}, "0"},
      {"0/admin,", T::Connect, 0, "/admin", {}, {}, "0/admin,"},
      {"0/admin", T::Connect, 0, "/admin", {}, {}, "0/admin,"},
      {R"(2["hello",1])", T::Event, 0, "/", {}, R"(["hello",1])", R"(2["hello",1])"},
      {R"(2/chat,17["m"])", T::Event, 0, "/chat", 17, R"(["m"])", R"(2/chat,17["m"])"},
      {R"(31["ok"])", T::Ack, 0, "/", 1, R"(["ok"])", R"(31["ok"])"},
      {R"(51-["f",{"_placeholder":true,"num":0}])", T::BinaryEvent, 1, "/", {},
       R"(["f",{"_placeholder":true,"num":0}])", R"(51-["f",{"_placeholder":true,"num":0}])"},
      {"5+2-[1]", T::BinaryEvent, 2, "/", {}, "[1]", "52-[1]"},
      {"61-/x,4[1]", T::BinaryAck, 1, "/x", 4, "[1]", "61-/x,4[1]"},
      {"2   ", T::Event, 0, "/", {}, {}, "2"},
      {"2 [1] ", T::Event, 0, "/", {}, "[1]", "2[1]"},
      {"2123456789012345678901[1]", T::Event, 0, "/", {}, "[1]", "2[1]"},
      {"218446744073709551615[1]", T::Event, 0, "/", 18446744073709551615u, "[1]", "218446744073709551615[1]"},
      {"2/chat,", T::Event, 0, "/chat", {}, {}, "2/chat,"},
      {R"(4/forbidden,{"message":"Not authorized"})", T::ConnectError, 0, "/forbidden", {},
       R"({"message":"Not authorized"})", R"(4/forbidden,{"message":"Not authorized"})"},
      {"1", T::Disconnect, 0, "/", {}, {}, "1"},
      // Member order is kept; a repeated key keeps its first place and its last value.
      {R"(2["o",{"z":1,"a":2,"z":3}])", T::Event, 0, "/", {}, R"(["o",{"z":3,"a":2}])", R"(2["o",{"z":3,"a":2}])"},
      {"2[\"\u00e9\\n\"]", T::Event, 0, "/", {}, "[\"\u00e9\\n\"]", "2[\"\u00e9\\n\"]"},
  };
  return cases;
}

TEST(SocketIoPacketCodec, DecodesTheTextFormAndEncodesItBack) {
  for (const auto& c : decode_cases()) {
    const auto packet = decode_socketio_packet(c.text);
    ASSERT_TRUE(packet) << c.text << ": " << packet.error().message;
    EXPECT_EQ(packet->packet_type, c.type) << c.text;
    EXPECT_EQ(packet->attachments, c.attachments) << c.text;
    EXPECT_EQ(packet->namespace_, c.nsp) << c.text;
    EXPECT_EQ(packet->ack_id, c.ack_id) << c.text;
    // Must stop the test on a mismatch, because the data is dereferenced below whenever the table
    // expects some.
    ASSERT_EQ(packet->data.has_value(), c.data.has_value()) << c.text;
    if (c.data) {
      EXPECT_EQ(jsonpath::compact_json(*packet->data), *c.data) << c.text;
    }
    EXPECT_EQ(encode_socketio_packet(*packet), c.encoded) << c.text;
  }
}

TEST(SocketIoPacketCodec, FailuresNameTheReasonAndShowThePacket) {
  struct Case {
    std::string text;
    std::string message;
  };
  // 5["a"] has no dash, so its count is missing; in 5["a-b"] the dash inside the payload is taken
  // as the end of the count, which is then bad. A count of 2^64 is refused, unlike an oversized
  // ack id, which is just left out.
  const Case cases[] = {
      {"", "Invalid Socket.IO packet (empty): "},
      {"7", "Invalid Socket.IO packet (unknown packet type): 7"},
      {"x", "Invalid Socket.IO packet (unknown packet type): x"},
      {"\u00e92", "Invalid Socket.IO packet (unknown packet type): \u00e92"},
      {R"(5["a"])", R"(Invalid Socket.IO packet (missing attachment count): 5["a"])"},
      {"5-[1]", "Invalid Socket.IO packet (bad attachment count): 5-[1]"},
      {"5+-[1]", "Invalid Socket.IO packet (bad attachment count): 5+-[1]"},
      {R"(5["a-b"])", R"(Invalid Socket.IO packet (bad attachment count): 5["a-b"])"},
      {"618446744073709551616-[1]", "Invalid Socket.IO packet (bad attachment count): 618446744073709551616-[1]"},
      {"2{bad", "Invalid Socket.IO packet (payload is not JSON): 2{bad"},
      {"2/chat,abc", "Invalid Socket.IO packet (payload is not JSON): 2/chat,abc"},
      {"2[1] x", "Invalid Socket.IO packet (payload is not JSON): 2[1] x"},
  };
  for (const auto& c : cases) {
    const auto packet = decode_socketio_packet(c.text);
    ASSERT_FALSE(packet) << c.text;
    EXPECT_EQ(packet.error().kind, CoreErrorKind::NetworkError) << c.text;
    EXPECT_EQ(packet.error().message, c.message) << c.text;
  }
}

TEST(SocketIoPacketCodec, PreviewCutsLongPacketsOnACharacterBoundary) {
  // 120 bytes is the longest text shown whole, so no ellipsis is added here.
  const std::string exact(120, 'a');
  EXPECT_EQ(packet_preview(exact), exact);
  const std::string long_text = "2" + std::string(499, 'b');
  EXPECT_EQ(packet_preview(long_text), long_text.substr(0, 120) + "\u2026");
  // "é" takes two bytes; one that starts at offset 119 would end past 120.
  const std::string split = std::string(119, 'c') + "\u00e9" + "tail";
  // The cut moves back to offset 119 instead of splitting the character, so the preview holds 119
  // bytes before the ellipsis.
  EXPECT_EQ(packet_preview(split), std::string(119, 'c') + "\u2026");

  // The message shows the brace and 118 of the x characters after the type digit: 120 bytes, with
  // the ellipsis on top of them.
  const auto bad = decode_socketio_packet("2{" + std::string(498, 'x'));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "Invalid Socket.IO packet (payload is not JSON): 2{" + std::string(118, 'x') + "\u2026");
}

TEST(SocketIoPacketCodec, EncodingLeavesOutTheDefaultAndEmptyNamespace) {
  SocketIoPacket packet;
  packet.packet_type = T::Event;
  packet.namespace_ = "";
  packet.data = reader::Value::array({reader::Value::of_uint(1)});
  EXPECT_EQ(encode_socketio_packet(packet), "2[1]");
  packet.namespace_ = "/";
  // Id 0 is a real id and must be written: 20[1] is type 2 with id 0. The encoder has to ask
  // whether an id is present, not whether it is nonzero.
  packet.ack_id = 0;
  EXPECT_EQ(encode_socketio_packet(packet), "20[1]");
  packet.packet_type = T::Disconnect;
  packet.namespace_ = "/admin";
  // The same packet object is reused, so the id and data of the earlier steps have to be cleared
  // or they would show up in the text.
  packet.ack_id.reset();
  packet.data.reset();
  // The comma closes the namespace even when nothing follows it.
  EXPECT_EQ(encode_socketio_packet(packet), "1/admin,");
}

// Our encoding of every decodable table packet equals socket.io-parser's encoding of the
// same packet, and socket.io-parser reads our text back to that packet.
TEST(SocketIoPacketCodec, AgreesWithSocketIoParser) {
  const fs::path oracles = fs::path(CORVANITE_SOURCE_DIR) / "tests/oracles";
  // A missing parser fails the test instead of skipping it, so the comparison cannot drop out
  // unnoticed.
  ASSERT_TRUE(fs::exists(oracles / "node_modules/socket.io-parser/package.json"))
      << "socket.io-parser is missing: run scripts/install-deps (tests/oracles)";
  // Ordered, so that objects reach the parser with their members in our order.
  nlohmann::ordered_json cases = nlohmann::ordered_json::array();
  std::vector<std::string> ours;
  for (const auto& c : decode_cases()) {
    // Binary packets are left out: their text carries placeholders, and the bytes themselves
    // travel in separate frames.
    if (c.attachments != 0) continue;
    const auto packet = decode_socketio_packet(c.text);
    ASSERT_TRUE(packet) << c.text;
    nlohmann::ordered_json p = {{"type", static_cast<int>(packet->packet_type)}, {"nsp", packet->namespace_}};
    // JavaScript numbers hold ack ids up to 2^53 exactly.
    if (packet->ack_id && *packet->ack_id >= (1ull << 53)) continue;
    // Absent fields are left out of the object instead of being sent as null, which would be a
    // value of its own.
    if (packet->ack_id) p["id"] = *packet->ack_id;
    if (packet->data) p["data"] = nlohmann::ordered_json::parse(jsonpath::compact_json(*packet->data));
    // The two lists grow together after the last continue, so index i means the same packet in
    // both.
    ours.push_back(encode_socketio_packet(*packet));
    cases.push_back({{"packet", p}, {"text", ours.back()}});
  }
  // The process id keeps test processes that run at the same time from sharing a file.
  const fs::path input = fs::temp_directory_path() / ("corvanite-socketio-oracle-" + std::to_string(::getpid()));
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before Node opens it.
  std::ofstream(input) << cases.dump();
  const auto out = nlohmann::ordered_json::parse(testing::shell_output(
      "cd '" + oracles.string() + "' && node socketio_parser_oracle.mjs '" + input.string() + "'"));
  fs::remove(input);
  // The loop indexes cases and ours by the position in out, so the sizes must agree before it
  // starts.
  ASSERT_EQ(out.size(), cases.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto& packet = cases[i]["packet"];
    EXPECT_EQ(out[i]["encoded"], ours[i]) << ours[i];
    ASSERT_TRUE(out[i]["error"].is_null()) << ours[i] << ": " << out[i]["error"];
    const auto& decoded = out[i]["decoded"];
    EXPECT_EQ(decoded["type"], packet["type"]) << ours[i];
    EXPECT_EQ(decoded["nsp"], packet["nsp"]) << ours[i];
    // The null default lets a field that is absent on both sides compare equal, while one that is
    // absent on a single side differs from the other's value.
    EXPECT_EQ(decoded.value("id", nlohmann::ordered_json()), packet.value("id", nlohmann::ordered_json())) << ours[i];
    // Compared as text, so that member order counts.
    EXPECT_EQ(decoded.value("data", nlohmann::ordered_json()).dump(), packet.value("data", nlohmann::ordered_json()).dump())
        << ours[i];
  }
}

}  // namespace
}  // namespace corvanite
