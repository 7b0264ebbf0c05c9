// WebSocket frames as the client reads them: Beast's client stream with the engine's
// message limit, after a real opening handshake with a server end over an in-memory
// stream; the server end then writes the input's bytes as they are, and every message
// and control frame read is recorded as the session records it.

#include <boost/asio/io_context.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "core/protocols/websocket/ws_handshake.h"
#include "core/protocols/websocket/ws_session.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

using namespace corvanite;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

}  // namespace

CORVANITE_FUZZ_TARGET(websocket, 1 << 20) {
  asio::io_context io;
  websocket::stream<beast::test::stream> client(io);
  websocket::stream<beast::test::stream> server(io);
  client.next_layer().connect(server.next_layer());
  client.read_message_max(kWsDefaultMessageLimit);

  bool opened = false;
  server.async_accept([](beast::error_code) {});
  client.async_handshake("127.0.0.1", "/", [&](beast::error_code ec) { opened = !ec; });
  io.run();
  if (!opened) std::abort();  // the harness's own handshake must always succeed
  io.restart();

  // The input as the server's bytes, then the end of the connection.
  asio::write(server.next_layer(), asio::buffer(input.data(), input.size()));
  server.next_layer().close();

  WsBatch batch{WsEventSink{}};
  client.control_callback([&](websocket::frame_type kind, beast::string_view payload) {
    WsWireMessage message;
    message.payload = std::string(payload);
    message.kind = kind == websocket::frame_type::ping   ? WsFrameKind::Ping
                   : kind == websocket::frame_type::pong ? WsFrameKind::Pong
                                                         : WsFrameKind::Close;
    if (kind == websocket::frame_type::close) {
      const auto code = static_cast<std::uint16_t>(client.reason().code);
      if (code != static_cast<std::uint16_t>(websocket::close_code::none)) message.close_code = code;
    }
    push_ws_frame(batch, true, std::move(message), std::nullopt, std::nullopt);
  });
  beast::flat_buffer buffer;
  std::function<void()> read_next = [&] {
    client.async_read(buffer, [&](beast::error_code ec, std::size_t) {
      if (ec) return;
      WsWireMessage message;
      message.kind = client.got_text() ? WsFrameKind::Text : WsFrameKind::Binary;
      message.payload = beast::buffers_to_string(buffer.data());
      buffer.consume(buffer.size());
      push_ws_frame(batch, true, std::move(message), std::nullopt, std::nullopt);
      read_next();
    });
  };
  read_next();
  io.run();
}
