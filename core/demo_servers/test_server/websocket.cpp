#include "core/demo_servers/test_server/websocket.h"

#include <algorithm>
#include <array>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include "core/runtime/awaitable_tuple.h"
#include "core/demo_servers/graphql/graphql_ws_session.h"
#include "core/demo_servers/socketio/socketio_session.h"
#include "core/demo_servers/test_server/periodic_timer.h"
#include "core/demo_servers/test_server/query.h"
#include "core/demo_servers/test_server/streams.h"
#include "core/servers/ws_frame_limit.h"
#include "core/util/base64.h"
#include "core/util/crypto.h"
#include "core/util/json_text.h"
#include "core/util/text.h"
#include "core/util/time_format.h"

namespace corvanite {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using WsStream = ServerWsStream;

namespace {

constexpr std::size_t kMaxMessageBytes = 64u << 20;  // larger messages end the session
constexpr std::uint64_t kMaxBurst = 100000;
constexpr std::size_t kMaxCloseReasonBytes = 123;  // a close frame's payload is at most 125 bytes

// Visible ASCII, spaces and tabs: the header values a handshake may use.
bool is_plain_header_text(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) { return c == '\t' || (c >= ' ' && c <= '~'); });
}

std::optional<std::string_view> first_plain_header(const DebugRequest& request, http::field field) {
  const auto it = request.find(field);
  if (it == request.end() || !is_plain_header_text(it->value())) return std::nullopt;
  return std::string_view(it->value().data(), it->value().size());
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
         });
}

std::optional<std::string> choose_protocol(const DebugRequest& request, const DebugWsEndpoint& endpoint) {
  std::vector<std::string> offered;
  if (const auto header = first_plain_header(request, http::field::sec_websocket_protocol)) {
    std::string_view rest = *header;
    while (auto piece = split_trimmed_next(rest, ',')) offered.push_back(std::move(*piece));
  }
  auto has = [&](std::string_view name) { return std::find(offered.begin(), offered.end(), name) != offered.end(); };
  if (std::holds_alternative<DebugWsGraphql>(endpoint)) {
    if (has("graphql-transport-ws")) return "graphql-transport-ws";
    if (has("graphql-ws")) return "graphql-ws";
    return std::nullopt;
  }
  if (std::holds_alternative<DebugWsSocketIo>(endpoint) || offered.empty()) return std::nullopt;
  return offered.front();
}

asio::awaitable<void> drain(WsStream& ws) {
  boost::beast::flat_buffer buffer;
  for (;;) {
    auto [ec, n] = co_await ws.async_read(buffer, kTuple);
    if (ec) co_return;
    buffer.consume(buffer.size());
  }
}

asio::awaitable<void> send_close(WsStream& ws, std::uint16_t code, std::string_view reason) {
  websocket::close_reason close;
  close.code = code;
  // Longer reasons are cut to fit the frame, at a character boundary so that the
  // peer still reads valid UTF-8.
  std::size_t length = std::min(reason.size(), kMaxCloseReasonBytes);
  if (length < reason.size()) {
    while (length > 0 && (static_cast<unsigned char>(reason[length]) & 0xC0) == 0x80) --length;
  }
  close.reason.assign(reason.data(), length);
  co_await ws.async_close(close, kTuple);
}

asio::awaitable<void> echo_close(WsStream& ws, std::string_view command) {
  const std::string_view rest = trim_unicode_whitespace(command);
  const auto space = rest.find(' ');
  const std::string_view code_part = rest.substr(0, space);
  const bool has_reason = space != std::string_view::npos;
  const std::string_view reason = has_reason ? rest.substr(space + 1) : "Closed by the echo server";
  co_await send_close(ws, parse_close_code(code_part), reason);
  co_await drain(ws);
}

// Queues N messages; the socket is written once per message, as the stream allows.
asio::awaitable<bool> echo_burst(WsStream& ws, std::string_view command) {
  const std::uint64_t n = parse_burst_count(trim_unicode_whitespace(command));
  ws.text(true);
  for (std::uint64_t i = 1; i <= n; ++i) {
    const std::string message = fmt::format(R"({{"burst":{},"of":{},"ts":"{}"}})", i, n, now_rfc3339_utc());
    auto [ec, written] = co_await ws.async_write(asio::buffer(message), kTuple);
    if (ec) co_return false;
  }
  co_return true;
}

asio::awaitable<void> echo_session(WsStream& ws) {
  boost::beast::flat_buffer buffer;
  for (;;) {
    buffer.consume(buffer.size());
    auto [ec, n] = co_await ws.async_read(buffer, kTuple);
    if (ec) co_return;
    if (!ws.got_text()) {
      ws.binary(true);
      auto [wec, written] = co_await ws.async_write(buffer.data(), kTuple);
      if (wec) co_return;
      continue;
    }
    const std::string text = boost::beast::buffers_to_string(buffer.data());
    const std::string_view s = trim_unicode_whitespace(text);
    if (s.starts_with("!close")) {
      co_await echo_close(ws, s.substr(6));
      co_return;
    }
    if (s.starts_with("!burst")) {
      if (!co_await echo_burst(ws, s.substr(6))) co_return;
      continue;
    }
    if (s == "!drop") {
      boost::system::error_code ignored;
      boost::beast::get_lowest_layer(ws).shutdown(tcp::socket::shutdown_both, ignored);
      boost::beast::get_lowest_layer(ws).close(ignored);
      co_return;
    }
    if (s == "!ping") {
      co_await ws.async_ping(websocket::ping_data("corvanite"), kTuple);
      continue;
    }
    ws.text(true);
    auto [wec, written] = co_await ws.async_write(asio::buffer(text), kTuple);
    if (wec) co_return;
  }
}

std::string ticker_message(std::uint64_t seq) {
  static constexpr std::array<std::string_view, 3> kSymbols{"QRX", "RST", "SLD"};
  return fmt::format(R"({{"type":"ticker","seq":{},"symbol":"{}","price":{}.{:02},"ts":"{}"}})", seq, kSymbols[seq % 3],
                     (37 * (seq % 50)) % 50 + 100, (13 * (seq % 100)) % 100, now_rfc3339_millis_z());
}

// The reader runs beside the ticks so that a closed connection is seen while waiting;
// it ignores every message and, when the connection ends, stops the tick loop.
struct TickerSession {
  WsStream& ws;
  PeriodicTimer timer;
  asio::steady_timer closed_wait;
  bool reader_done = false;
};

asio::awaitable<void> ticker_reader(std::shared_ptr<TickerSession> session) {
  co_await drain(session->ws);
  session->reader_done = true;
  session->timer.cancel();
  session->closed_wait.cancel();
}

asio::awaitable<void> ticker_session(WsStream& ws, DebugWsTicker ticker, TaskGroup& tasks) {
  const auto ex = co_await asio::this_coro::executor;
  auto session = std::make_shared<TickerSession>(TickerSession{ws, PeriodicTimer(ex, ticker.interval),
                                                               asio::steady_timer(ex), false});
  tasks.spawn(ex, ticker_reader(session));
  ws.text(true);
  for (std::uint64_t seq = 1;; ++seq) {
    if (session->reader_done || !co_await session->timer.tick() || session->reader_done) break;
    const std::string message = ticker_message(seq);
    auto [ec, written] = co_await ws.async_write(asio::buffer(message), kTuple);
    if (ec) break;
    if (ticker.count != 0 && seq >= ticker.count) {
      co_await send_close(ws, 1000, "Ticker finished");
      break;
    }
  }
  // The reader owns the end: wait until it has seen the connection close.
  if (!session->reader_done) {
    boost::system::error_code ignored;
    if (!ws.is_open()) boost::beast::get_lowest_layer(ws).close(ignored);
    session->closed_wait.expires_at(asio::steady_timer::time_point::max());
    co_await session->closed_wait.async_wait(kTuple);
  }
}

}  // namespace

std::string websocket_accept_value(std::string_view key) {
  std::string input(key);
  input += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  return base64_encode(digest_bytes(DigestAlgorithm::Sha1, input));
}

std::uint16_t parse_close_code(std::string_view text) {
  const auto code = parse_whole_u64(text);
  return code && *code <= 65535 ? static_cast<std::uint16_t>(*code) : 1000;
}

std::uint64_t parse_burst_count(std::string_view text) {
  return std::min(parse_whole_u64(text).value_or(1000), kMaxBurst);
}

DebugResponse debug_ws_upgrade(const DebugRequest& request, DebugWsEndpoint endpoint) {
  const auto upgrade = first_plain_header(request, http::field::upgrade);
  const auto key = first_plain_header(request, http::field::sec_websocket_key);
  if (!upgrade || !iequals_ascii(*upgrade, "websocket") || !key) {
    return json_response(http::status::bad_request,
                         R"({"error":"This is a WebSocket endpoint. Open it from a WebSocket request )"
                         R"((ws://127.0.0.1:45123/__debug/ws-echo)."})");
  }
  DebugWsStart start;
  start.protocol = choose_protocol(request, endpoint);
  start.legacy_graphql_ws = start.protocol == "graphql-ws";
  start.accept = websocket_accept_value(*key);
  start.endpoint = std::move(endpoint);
  DebugResponse response;
  response.message.result(http::status::switching_protocols);
  response.message.version(11);
  response.upgrade = std::move(start);
  return response;
}

asio::awaitable<void> debug_ws_session(tcp::socket socket, DebugRequest request, DebugWsStart start,
                                       TaskGroup& tasks, ProtocolDeadlines deadlines) {
  WsStream ws(std::move(socket));
  ws.read_message_max(kMaxMessageBytes);
  ws.set_option(websocket::stream_base::decorator([&start](websocket::response_type& res) {
    res.base().clear();
    res.set(http::field::connection, "Upgrade");
    res.set(http::field::upgrade, "websocket");
    res.set(http::field::sec_websocket_accept, start.accept);
    if (start.protocol) res.set(http::field::sec_websocket_protocol, *start.protocol);
    res.set(http::field::server, "Corvanite test server");
  }));
  // The handshake was checked by our own rules (which take any key, also an empty one);
  // the library is given a request it accepts and our decorator writes the real answer.
  http::request<http::empty_body> handshake{http::verb::get, request.target(), 11};
  handshake.set(http::field::host, "127.0.0.1");
  handshake.set(http::field::connection, "upgrade");
  handshake.set(http::field::upgrade, "websocket");
  handshake.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
  handshake.set(http::field::sec_websocket_version, "13");
  auto [ec] = co_await ws.async_accept(handshake, kTuple);
  if (ec) co_return;
  if (std::holds_alternative<DebugWsEcho>(start.endpoint)) {
    co_await echo_session(ws);
  } else if (const auto* ticker = std::get_if<DebugWsTicker>(&start.endpoint)) {
    co_await ticker_session(ws, *ticker, tasks);
  } else if (std::holds_alternative<DebugWsGraphql>(start.endpoint)) {
    co_await demo_graphql_ws_session(ws, start.legacy_graphql_ws, deadlines.graphql_init, deadlines.graphql_keep_alive,
                                     tasks);
  } else if (const auto* socketio = std::get_if<DebugWsSocketIo>(&start.endpoint)) {
    co_await demo_socketio_session(ws, socketio->eio, socketio->ping_interval, deadlines.socketio_ping_timeout, tasks);
  }
}

}  // namespace corvanite
