#pragma once
// Peers for the HTTP/2 tests: frames written by hand, a scripted HTTP/2 server on a
// loopback port, and nghttpd with a throwaway certificate.

#include <boost/asio/write.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "tests/core/http/peer_process.h"
#include "tests/support/thread_server.h"

namespace corvanite::testing {

//! One frame: 9-byte header and payload.
inline std::string h2_frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream, std::string_view payload) {
  std::string out;
  const auto n = static_cast<std::uint32_t>(payload.size());
  out += static_cast<char>((n >> 16) & 0xff);
  out += static_cast<char>((n >> 8) & 0xff);
  out += static_cast<char>(n & 0xff);
  out += static_cast<char>(type);
  out += static_cast<char>(flags);
  for (int shift : {24, 16, 8, 0}) out += static_cast<char>((stream >> shift) & 0xff);
  out += payload;
  return out;
}

//! An HPACK integer with a 7-bit prefix (string lengths, no Huffman coding).
inline std::string hpack_length(std::size_t value) {
  std::string out;
  if (value < 127) return std::string(1, static_cast<char>(value));
  out += static_cast<char>(127);
  value -= 127;
  while (value >= 128) {
    out += static_cast<char>((value % 128) + 128);
    value /= 128;
  }
  out += static_cast<char>(value);
  return out;
}

//! A literal header field without indexing, with a literal name.
inline std::string hpack_literal(std::string_view name, std::string_view value) {
  return std::string(1, '\0') + hpack_length(name.size()) + std::string(name) + hpack_length(value.size()) +
         std::string(value);
}

//! ":status: 200" from the static table.
inline const std::string kHpackStatus200 = std::string(1, static_cast<char>(0x88));

inline constexpr std::uint8_t kFrameData = 0, kFrameHeaders = 1, kFrameRstStream = 3, kFrameSettings = 4;
inline constexpr std::uint8_t kFlagEndStream = 0x1, kFlagEndHeaders = 0x4;

//! Accepts one connection, reads the client's request (up to the frame that ends its
//! stream), writes its SETTINGS and the scripted frames, then either waits for the
//! client to close, holds the connection open until the server is destroyed, or (with
//! `close_after`) closes it at once.
class ScriptedH2Server : public ThreadServer {
 public:
  ScriptedH2Server(std::string answer, bool hold_open = false, bool close_after = false)
      : answer_(std::move(answer)), hold_open_(hold_open), close_after_(close_after) {
    start([this] { serve(); });
  }
  ~ScriptedH2Server() { stop(); }

  //! Waits (at most 10 s) until the scripted frames have been written.
  bool wait_answered() {
    return wait_until([&] { return answered_; });
  }

 private:
  void serve() {
    using boost::asio::ip::tcp;
    tcp::socket socket(io_);
    boost::system::error_code ec;
    if (!accept(socket, ec) || ec) return;
    if (!read_request(socket)) return;
    const std::string out = h2_frame(kFrameSettings, 0, 0, "") + answer_;
    boost::asio::write(socket, boost::asio::buffer(out), ec);
    update([&] { answered_ = true; });
    if (close_after_) {
      socket.close(ec);
      return;
    }
    if (hold_open_) {
      hold_until_stopped();
      return;
    }
    char sink[4096];
    while (!ec && socket.read_some(boost::asio::buffer(sink), ec) > 0) {
    }
  }

  // Reads until a frame on stream 1 carries END_STREAM; false when the connection ends first.
  static bool read_request(boost::asio::ip::tcp::socket& socket) {
    std::string data;
    std::size_t at = 24;  // after the client preface
    boost::system::error_code ec;
    for (int reads = 0; reads < 1000; ++reads) {
      char buf[4096];
      const std::size_t n = socket.read_some(boost::asio::buffer(buf), ec);
      if (ec) return false;
      data.append(buf, n);
      while (data.size() >= at + 9) {
        const auto* h = reinterpret_cast<const unsigned char*>(data.data() + at);
        const std::size_t length = (std::size_t{h[0]} << 16) | (std::size_t{h[1]} << 8) | h[2];
        if (data.size() < at + 9 + length) break;
        const bool ends = (h[3] == kFrameHeaders || h[3] == kFrameData) && (h[4] & kFlagEndStream);
        at += 9 + length;
        if (ends) return true;
      }
    }
    return false;
  }

  std::string answer_;
  bool hold_open_;
  bool close_after_;
  bool answered_ = false;
};

//! A response of status 200 with extra header fields, then the body in DATA frames of
//! the given sizes (the last one ends the stream).
inline std::string h2_answer(const std::string& extra_fields, const std::vector<std::size_t>& data_frames,
                             char fill = 'x') {
  std::string out = h2_frame(kFrameHeaders, kFlagEndHeaders | (data_frames.empty() ? kFlagEndStream : 0), 1,
                             kHpackStatus200 + extra_fields);
  for (std::size_t i = 0; i < data_frames.size(); ++i) {
    out += h2_frame(kFrameData, i + 1 == data_frames.size() ? kFlagEndStream : 0, 1, std::string(data_frames[i], fill));
  }
  return out;
}

}  // namespace corvanite::testing
