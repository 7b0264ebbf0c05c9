// What the user typed turned into bytes, Socket.IO query and attachment handling, and
// the texts of WebSocket closes and errors.

#include <string>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/error.hpp>
#include <gtest/gtest.h>

#include "core/protocols/live/live_payload.h"
#include "core/protocols/live/websocket_errors.h"

namespace corvanite {
namespace {

// One input and its outcome. An empty error marks a case that must succeed, so bytes is compared
// only then.
struct DecodeCase {
  std::string text;
  std::string bytes;   //!< expected on success
  std::string error;   //!< expected message, empty on success
};

// Runs one decoder over a table. It takes a plain function pointer, so both payload decoders fit.
// Every failure must be InvalidConfig with exactly the expected text.
void check_decoder(Result<std::string> (*decode)(std::string_view), const std::vector<DecodeCase>& cases) {
  // The trace adds the input to a failure message; without it, a failing row could not be told
  // from the others.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto decoded = decode(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
      EXPECT_EQ(*decoded, c.bytes);
    } else {
      ASSERT_FALSE(decoded.has_value());
      EXPECT_EQ(decoded.error().kind, CoreErrorKind::InvalidConfig);
      EXPECT_EQ(decoded.error().message, c.error);
    }
  }
}

TEST(LivePayloadTest, HexPayloads) {
  const std::string odd3 = "Hex payload has an odd number of digits (3); every byte needs two";
  auto stray = [](std::string c) { return "Hex payload contains '" + c + "', which is not a hex digit (use 0-9 and a-f)"; };
  // The 0x prefix is dropped once per piece: "0x0x41" leaves "0x41", whose x is then reported as
  // stray. Digits of either case are accepted, and empty or blank input gives empty bytes, not an
  // error.
  check_decoder(&decode_hex_payload, {
                                         {"0x48 0x69", "Hi", ""},
                                         {"48-69", "Hi", ""},
                                         {"48:69", "Hi", ""},
                                         {"48,69", "Hi", ""},
                                         {"4869", "Hi", ""},
                                         {"0X48\n\t69", "Hi", ""},
                                         {"48\u00a069", "Hi", ""},  // a no-break space separates too
                                         {"", "", ""},
                                         {"  ", "", ""},
                                         {"FFfe", "\xff\xfe", ""},
                                         {"486", "", odd3},
                                         {"4g", "", stray("g")},
                                         {"0x0x41", "", stray("x")},  // one prefix per piece
                                         {"4g6", "", stray("g")},     // the character before the count
                                         {"48 \u00e9", "", stray("\u00e9")},
                                     });
}

TEST(LivePayloadTest, Base64Payloads) {
  const std::string invalid = "Base64 payload is not valid (expected A-Z, a-z, 0-9, + / or - _, optional = padding)";
  // The literal is split because a hex escape takes in every hex digit after it: written in one
  // piece, \xbf would swallow the letters abc.
  const std::string bytes = "\xfb\xff\xbf" "abc";
  // Both alphabets give the same bytes: + and - are 62, / and _ are 63, so "+/+/" and "-_-_" both
  // become fb ff bf. In "SGVsbG8=" the last digit 8 is 60, binary 111100, whose two spare low bits
  // are zero; 9 is 61, binary 111101, and leaves a one there, so it is refused. A lone "S" has
  // only 6 bits, less than a byte.
  check_decoder(&decode_base64_payload, {
                                            {"SGVsbG8=", "Hello", ""},
                                            {"SGVsbG8", "Hello", ""},
                                            {"SGVs\r\nbG8=\n", "Hello", ""},
                                            {"+/+/YWJj", bytes, ""},
                                            {"-_-_YWJj", bytes, ""},
                                            {"", "", ""},
                                            {"+_-/YWJj", "", invalid},  // alphabets mixed
                                            {"SGVsbG8==", "", invalid},
                                            {"SGVsbG9=", "", invalid},  // leftover bits not zero
                                            {"S", "", invalid},
                                            {"SG=VsbG8", "", invalid},
                                        });
}

TEST(LivePayloadTest, EngineIoParametersLeaveTheQuery) {
  // EIO and transport are removed by exact name, so the lower-case eio stays. The empty piece
  // between && is dropped, flag without a value gets an empty one, and both %20 and + become a
  // space.
  const auto pairs = strip_engineio_query("token=a%20b&EIO=4&room=x+y&transport=websocket&eio=3&&flag");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"token", "a b"}, {"room", "x y"}, {"eio", "3"}, {"flag", ""}};
  EXPECT_EQ(pairs, expected);
}

TEST(LivePayloadTest, PlaceholdersBecomeBase64Attachments) {
  // There is one attachment, so only num 0 can be filled. Left as they are: num 1, which is past
  // the end, the negative num, 1.0, which is no integer, and "true" given as a string.
  auto data = nlohmann::ordered_json::parse(
      R"(["file",{"_placeholder":true,"num":0},{"deep":[{"_placeholder":true,"num":1}]},)"
      R"({"_placeholder":true,"num":-1},{"_placeholder":true,"num":1.0},{"_placeholder":"true","num":0}])");
  fill_socketio_placeholders(data, {std::string("\x01\x02\x03", 3)});
  // Compared as text, which works because ordered_json keeps the keys in the order they were
  // added.
  EXPECT_EQ(data.dump(),
            R"(["file",{"$binary":"AQID","size":3},{"deep":[{"_placeholder":true,"num":1}]},)"
            R"({"_placeholder":true,"num":-1},{"_placeholder":true,"num":1.0},{"_placeholder":"true","num":0}])");
  // Deep nesting is walked without recursion.
  nlohmann::ordered_json deep = nlohmann::ordered_json::object({{"_placeholder", true}, {"num", 0}});
  for (int i = 0; i < 100000; ++i) {
    auto wrapper = nlohmann::ordered_json::array();
    // Moved, not copied: a copy would duplicate the whole nested value in every one of the 100000
    // rounds.
    wrapper.push_back(std::move(deep));
    deep = std::move(wrapper);
  }
  fill_socketio_placeholders(deep, {"x"});
  // Follows the first element down through all the arrays with a pointer, so the check needs no
  // recursion either.
  const nlohmann::ordered_json* inner = &deep;
  while (inner->is_array()) inner = &(*inner)[0];
  EXPECT_EQ(inner->dump(), R"({"$binary":"eA==","size":1})");
}

TEST(LivePayloadTest, CloseCodesInWords) {
  struct Case {
    std::optional<std::uint16_t> code;
    std::string reason;
    std::string text;
  };
  // A missing code reads as 1005, and the reason is added after a colon only when there is one.
  // The rows sit on the edges of the ranges: 1015 has a name and 1016 has none, 4999 is still
  // Application and 5000 is Unknown.
  const std::vector<Case> cases = {
      {std::nullopt, "", "1005 No Status Received"},
      {4001, "bye", "4001 Application: bye"},
      {1000, "bye", "1000 Normal Closure: bye"},
      {1004, "", "1004 Unknown"},
      {1015, "", "1015 TLS Handshake"},
      {1016, "", "1016 Unknown"},
      {3000, "x", "3000 Registered: x"},
      {4999, "", "4999 Application"},
      {5000, "", "5000 Unknown"},
      {999, "", "999 Unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_close_code(c.code, c.reason), c.text);
}

TEST(LivePayloadTest, WebSocketErrorsInWords) {
  namespace asio = boost::asio;
  namespace beast = boost::beast;
  // Three different errors share this text: a plain end of the TCP stream, an end seen by the HTTP
  // layer, and a TLS stream cut off without its closing message.
  const std::string without_close = "Connection closed by the server without a close frame";
  // Where a system message is part of the text, the expected value is built from the same
  // error_code, because its wording differs between platforms. The closed error has no prefix at
  // all, just its own message.
  const std::vector<std::pair<boost::system::error_code, std::string>> cases = {
      {asio::error::connection_reset, "Connection reset by the server"},
      {asio::error::connection_aborted, "Connection aborted"},
      {asio::error::broken_pipe, "Connection lost (broken pipe)"},
      {asio::error::eof, without_close},
      {beast::http::error::end_of_stream, without_close},
      {asio::ssl::error::stream_truncated, without_close},
      {asio::error::host_unreachable, "Network error: " + boost::system::error_code(asio::error::host_unreachable).message()},
      {beast::websocket::error::message_too_big,
       "Message too large: " + boost::system::error_code(beast::websocket::error::message_too_big).message()},
      {beast::websocket::error::bad_opcode,
       "WebSocket protocol error: " + boost::system::error_code(beast::websocket::error::bad_opcode).message()},
      {beast::websocket::error::closed, boost::system::error_code(beast::websocket::error::closed).message()},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(describe_websocket_error(error), text) << error.message();
}

}  // namespace
}  // namespace corvanite
