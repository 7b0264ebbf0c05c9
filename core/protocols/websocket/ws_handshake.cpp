/*
 * Turns connect settings into an upgraded WebSocket stream plus a record of how it was opened, or
 * into a single error. Settings are turned into a URL, a proxy target and a `RequestHeaders`; then
 * the transport connects, and Beast writes the request with those headers added by a decorator.
 * `HandshakeTap` collects the raw answer, so that a refusal is described from the bytes the server
 * sent. After Beast accepts the answer, the code checks its headers against what was offered, so
 * `RequestHeaders::offered` has to match the protocol header that went out. Warnings gathered on
 * the way end up in the result, next to timings and both header lists.
 */
#include "core/protocols/websocket/ws_handshake.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "core/http/body/request_body.h"
#include "core/http/outbound_proxy/proxy_target.h"
#include "core/http/request_head.h"
#include "core/http/send_request.h"
#include "core/http/status_reason.h"
#include "core/http/transport_connect.h"
#include "core/protocols/live/entry_batch.h"
#include "core/protocols/live/messaging_connect.h"
#include "core/protocols/live/websocket_errors.h"
#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

constexpr std::size_t kRefusalBodyBytes = 300;
constexpr std::size_t kBufferBytes = 128 * 1024;

//! The header names the handshake writes itself; a user's row with one of them is not sent.
constexpr std::array<std::string_view, 5> kOwnedHeaders{"host", "upgrade", "connection", "sec-websocket-key",
                                                        "sec-websocket-version"};

// The early return guards the cast: a negative difference would turn into a huge unsigned number.
std::uint64_t micros_since_start(std::chrono::steady_clock::time_point start) {
  const auto now = std::chrono::steady_clock::now();
  if (now <= start) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now - start).count());
}

// Compares byte for byte, so a pair is found only when its name is stored in lower case, as the
// names passed in are.
bool has_header(const std::vector<HeaderPair>& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const HeaderPair& h) { return h.first == name; });
}

// DEL (0x7F) and all bytes from 0x80 up fail, and with them any non-ASCII UTF-8 text; an empty
// value passes.
bool is_printable_ascii_or_tab(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b < 0x7F);
  });
}

//! The user's rows, the subprotocol offer, the user agent and the jar's cookie, checked;
//! warnings for the rows that are not sent.
struct RequestHeaders {
  std::vector<HeaderPair> headers;
  std::vector<std::string> offered;  //!< subprotocols in the Sec-WebSocket-Protocol header sent
  std::vector<std::string> warnings;
};

// "chat, ,v2" gives {"chat", "v2"}: blank items are dropped. A missing comma is clamped to the end
// of the text, so the last step sets `start` to size + 1 and ends the loop, also for an empty
// value.
std::vector<std::string> split_protocol_list(std::string_view value) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= value.size()) {
    const std::size_t comma = std::min(value.find(',', start), value.size());
    const std::string_view item = trim_spaces_and_tabs(value.substr(start, comma - start));
    if (!item.empty()) out.emplace_back(item);
    start = comma + 1;
  }
  return out;
}

// User rows are taken first because the later steps only fill gaps: the subprotocol list, the
// default user agent and the jar's cookie are each added when no row has supplied that header. The
// first row that cannot be turned into a header ends the whole connect.
Result<RequestHeaders> request_headers_from(const WsConnectSettings& settings) {
  RequestHeaders out;
  for (const auto& row : settings.headers) {
    const std::string_view key = trim_unicode_whitespace(row.key);
    if (!row.enabled || key.empty()) continue;
    const std::string lower = ascii_lower(key);
    // The lower-case copy catches any spelling such as "HOST". A second key or version next to
    // Beast's own would make the request ambiguous, so the row is dropped with a warning and the
    // connect goes on.
    if (std::find(kOwnedHeaders.begin(), kOwnedHeaders.end(), lower) != kOwnedHeaders.end()) {
      out.warnings.push_back(
          fmt::format("Header '{}' is set by the WebSocket handshake; your value was not sent.", key));
      continue;
    }
    // The stream is not set up for extensions, so offering one here could bring compressed frames
    // that Beast would reject as a protocol error.
    if (lower == "sec-websocket-extensions") {
      out.warnings.emplace_back(
          "Sec-WebSocket-Extensions (e.g. permessage-deflate) is not supported; the header was not sent.");
      continue;
    }
    // An error is returned to the caller, while an empty result just leaves the row out.
    auto pair = CORV_TRY(header_field_from_row(row));
    if (pair) out.headers.push_back(std::move(*pair));
  }
  // A protocol header typed by the user replaces the settings list, which is then not sent. Its
  // names still go into `offered`, since the server's pick is compared with them later.
  if (auto it = std::find_if(out.headers.begin(), out.headers.end(),
                             [](const HeaderPair& h) { return h.first == "sec-websocket-protocol"; });
      it != out.headers.end()) {
    out.offered = split_protocol_list(it->second);
  } else {
    // {" chat ", "", "v2"} is sent as "chat, v2", with "chat" and "v2" in `offered`.
    std::string joined;
    for (const auto& entry : settings.subprotocols) {
      const std::string_view name = trim_unicode_whitespace(entry);
      if (name.empty()) continue;
      if (!joined.empty()) joined += ", ";
      joined += name;
      out.offered.emplace_back(name);
    }
    if (!joined.empty()) {
      if (!is_valid_header_value(joined)) {
        return make_error(CoreErrorKind::InvalidConfig, "A subprotocol name has invalid characters");
      }
      out.headers.push_back({"sec-websocket-protocol", std::move(joined)});
    }
  }
  if (!has_header(out.headers, "user-agent")) out.headers.push_back({"user-agent", std::string(kDefaultUserAgent)});
  // A cookie row of the user wins over the jar. A jar value that is not a valid header value is
  // left out without a warning, so it cannot stop the connect.
  if (settings.cookie_header && !has_header(out.headers, "cookie") && is_valid_header_value(*settings.cookie_header)) {
    out.headers.push_back({"cookie", *settings.cookie_header});
  }
  return out;
}

// Serves request and response alike. Repeated fields stay separate rows, and bytes that are not
// UTF-8 are replaced so that the rows hold valid text.
template <class Fields>
std::vector<KeyValueRow> header_rows(const Fields& fields) {
  std::vector<KeyValueRow> rows;
  for (const auto& field : fields) {
    rows.push_back(key_value_row_owned(ascii_lower(std::string_view(field.name_string())),
                                       utf8_lossy(std::string_view(field.value()))));
  }
  return rows;
}

// Beast packs the version into one number: 11 becomes "HTTP/1.1".
std::string http_version_text(unsigned version) {
  return fmt::format("HTTP/{}.{}", version / 10, version % 10);
}

// The same event, a peer that stopped sending, surfaces as a different code depending on whether
// the socket, the HTTP parser or TLS notices it first.
bool is_end_of_stream(const boost::system::error_code& ec) {
  return ec == asio::error::eof || ec == http::error::end_of_stream || ec == http::error::partial_message ||
         ec == asio::ssl::error::stream_truncated;
}

std::unexpected<CoreError> handshake_failure(const std::string& url, std::string_view reason) {
  return std::unexpected(
      CoreError{CoreErrorKind::NetworkError, fmt::format("WebSocket handshake with {} failed: {}", url, reason)});
}

//! The status of a refusal's head and the body bytes that came with it; Beast's own
//! parse when the tap saw no complete head.
std::unexpected<CoreError> upgrade_refusal(WsTransport& transport, const websocket::response_type& response) {
  const HandshakeTap& tap = transport.tap();
  if (tap.head_complete && tap.status) {
    return make_error(CoreErrorKind::NetworkError, describe_upgrade_refusal(*tap.status, tap.body));
  }
  return make_error(CoreErrorKind::NetworkError, describe_upgrade_refusal(response.result_int(), response.body()));
}

}  // namespace

// Works in two phases: bytes gather in `head` until the empty line is found, and from then on only
// a refusal's body is kept. It can be fed pieces of any size.
void HandshakeTap::take(std::string_view bytes) {
  if (!recording) return;
  if (head_complete) {
    // The inner `min` keeps the subtraction from wrapping around; at the limit, zero further bytes
    // are appended.
    if (refused()) body.append(bytes.substr(0, kMaxBodyBytes - std::min(body.size(), kMaxBodyBytes)));
    return;
  }
  const std::size_t before = head.size();
  head.append(bytes);
  // The empty line may straddle two reads: look from a little before the new bytes.
  const std::size_t end = head.find("\r\n\r\n", before >= 3 ? before - 3 : 0);
  if (end == std::string::npos) {
    // An endless head stops the recording with `head_complete` still false, so a refusal is then
    // described from Beast's parsed response.
    if (head.size() > kMaxHeadBytes) recording = false;
    return;
  }
  head_complete = true;
  // The four bytes of the empty line stay with the head; whatever follows them in the same read is
  // moved to `rest`.
  const std::size_t head_end = end + 4;
  const std::string rest = head.substr(head_end);
  head.resize(head_end);
  // "HTTP/1.1 404 Not Found": the three digits after the first space.
  const std::size_t space = head.find(' ');
  // In "HTTP/1.1 404 Not Found" the space is at index 8, so the digits are read from 9 to 11; the
  // size check keeps those indexes inside the head.
  if (space != std::string::npos && space + 4 <= head.size()) {
    unsigned code = 0;
    bool digits = true;
    for (std::size_t i = space + 1; i < space + 4; ++i) {
      if (head[i] < '0' || head[i] > '9') digits = false;
      // A character that is no digit spoils `code`, but `digits` is then false and the number is
      // discarded.
      code = code * 10 + static_cast<unsigned>(head[i] - '0');
    }
    if (digits) status = code;
  }
  if (refused()) body = rest.substr(0, kMaxBodyBytes);
}

// Beast finds this overload by argument-dependent lookup when it ends a connection. It passes the
// lowest layer on directly, so no TLS closing exchange takes place.
void teardown(beast::role_type role, WsTransport& stream, boost::system::error_code& ec) {
  websocket::teardown(role, stream.hop().lowest_layer(), ec);
}

// Status 404 with the body " no such path\n" ends in "HTTP 404 Not Found: no such path"; a blank
// body leaves out the colon too.
std::string describe_upgrade_refusal(unsigned status, std::string_view body_bytes) {
  // Without the clamp the narrowing would wrap: 65936 would be looked up as 400.
  const std::string_view reason = canonical_reason(static_cast<std::uint16_t>(std::min(status, 65535u)));
  const std::string_view hint =
      status >= 200 && status <= 299 ? " (the server answered like a normal HTTP endpoint: is this a WebSocket URL?)" : "";
  // The cut counts bytes and may split a character, which the lossy conversion then replaces.
  // `body` has to be a named string, because `trimmed` points into it.
  const std::string body = utf8_lossy(body_bytes.substr(0, kRefusalBodyBytes));
  const std::string_view trimmed = trim_unicode_whitespace(body);
  return fmt::format("Server rejected the WebSocket upgrade with HTTP {} {}{}{}{}", status, reason, hint,
                     trimmed.empty() ? "" : ": ", trimmed);
}

asio::awaitable<Result<WsConnected>> websocket_client_handshake(Runtime& runtime, std::string session_id,
                                                                WsConnectSettings settings,
                                                                std::uint64_t connection_number) {
  const auto started = std::chrono::steady_clock::now();
  const url::Url url = CORV_TRY_CO(parse_websocket_url(settings.url));
  const std::string url_text = url.href();
  const bool use_tls = url.scheme == "wss";
  const std::string host = url.hostname();
  const std::uint16_t port = url.port_or_default().value_or(use_tls ? 443 : 80);
  HopNetwork network = hop_network_from_settings(settings.network);
  auto proxy = proxy_target_from_settings(network.proxy_mode, network.proxy_url);
  if (!proxy) co_return std::unexpected(std::move(proxy).error());  // the transport reads the setting again
  RequestHeaders request = CORV_TRY_CO(request_headers_from(settings));

  std::vector<std::string> alpn{"http/1.1"};  // named: g++ 12 cannot keep an array temporary across co_await
  // `network` and the passphrase are moved away here; `settings` is still read afterwards for the
  // message limit and the subprotocols.
  auto connected = co_await connect_transport(runtime, std::move(alpn), host, std::move(network),
                                              std::move(settings.client_cert_passphrase), port, use_tls);
  TransportConnection connection = CORV_TRY_CO(std::move(connected));
  std::vector<std::string> warnings = std::move(request.warnings);
  for (auto& warning : connection.warnings) warnings.push_back(std::move(warning));

  // Beast would write any byte of a value; the handshake sends printable ASCII and tabs only.
  for (const auto& header : request.headers) {
    if (!is_printable_ascii_or_tab(header.second)) {
      co_return handshake_failure(
          url_text, fmt::format("Header '{}' has a value outside printable ASCII, which cannot be sent", header.first));
    }
  }

  // Zero means that no limit was set and selects the 64 MiB default. A larger incoming message
  // makes the read fail.
  const std::uint64_t limit = settings.max_message_bytes == 0 ? kWsDefaultMessageLimit : settings.max_message_bytes;
  auto stream = std::make_shared<WsStream>(std::move(connection.stream));
  stream->read_message_max(limit);
  // As a client, Beast masks outgoing data in this buffer, and with its default automatic
  // fragmentation the size also bounds a frame: a 300 KiB message leaves as frames of 128, 128 and
  // 44 KiB.
  stream->write_buffer_bytes(kBufferBytes);
  // The stream stores the decorator as its own object, so the rows come back through shared
  // ownership.
  auto snapshot = std::make_shared<std::vector<KeyValueRow>>();
  // Runs inside `async_handshake` after Beast has filled in its own fields, so the snapshot also
  // shows the host and key that are really sent.
  stream->set_option(websocket::stream_base::decorator(
      [headers = request.headers, snapshot](websocket::request_type& req) {
        // `set` replaces the value Beast wrote, whereas `insert` below adds a field, which keeps
        // repeated user rows.
        req.set(http::field::connection, "Upgrade");
        for (const auto& header : headers) req.insert(header.first, header.second);
        *snapshot = header_rows(req);
      }));

  const auto upgrade_started = std::chrono::steady_clock::now();
  websocket::response_type response;
  auto [ec] = co_await stream->async_handshake(response, url.host_text(), url.path_and_query(),
                                               asio::as_tuple(asio::use_awaitable));
  WsTransport& transport = stream->next_layer();
  if (ec) {
    // Both tests are needed: the tap may have seen a refusal although Beast reports another error,
    // for example while reading its body.
    if (transport.tap().refused() || ec == websocket::error::upgrade_declined) {
      co_return upgrade_refusal(transport, response);
    }
    if (!transport.tap().head_complete && is_end_of_stream(ec)) co_return handshake_failure(url_text, "Handshake not finished");
    co_return handshake_failure(url_text, describe_websocket_error(ec));
  }
  // What arrives from now on is WebSocket frames, which do not belong in the handshake record.
  transport.stop_tap();

  // Beast takes a Connection or Upgrade header that lists further tokens.
  if (ascii_lower(trim_spaces_and_tabs(std::string_view(response[http::field::connection]))) != "upgrade") {
    co_return handshake_failure(url_text, "the Connection header of the answer is not \"Upgrade\"");
  }
  if (ascii_lower(trim_spaces_and_tabs(std::string_view(response[http::field::upgrade]))) != "websocket") {
    co_return handshake_failure(url_text, "the Upgrade header of the answer is not \"websocket\"");
  }
  std::optional<std::string> subprotocol;
  // The pick has to match one offered name exactly, including case: after offering "chat", an
  // answer of "Chat" ends the connect. No pick at all is accepted.
  if (auto it = response.find(http::field::sec_websocket_protocol); it != response.end()) {
    const std::string picked(trim_spaces_and_tabs(std::string_view(it->value())));
    if (request.offered.empty()) {
      co_return handshake_failure(url_text, "SubProtocol error: Server sent a subprotocol but none was requested");
    }
    if (picked.find(',') != std::string::npos ||
        std::find(request.offered.begin(), request.offered.end(), picked) == request.offered.end()) {
      co_return handshake_failure(url_text, "SubProtocol error: Server sent an invalid subprotocol");
    }
    if (is_printable_ascii_or_tab(picked)) subprotocol = picked;
  } else if (std::any_of(settings.subprotocols.begin(), settings.subprotocols.end(),
                         [](const std::string& s) { return !trim_unicode_whitespace(s).empty(); })) {
    warnings.emplace_back("The server did not pick any of the offered subprotocols.");
  }

  WsConnected out;
  out.info.session_id = std::move(session_id);
  out.info.connection_id = std::to_string(connection_number);
  out.info.url = url_text;
  out.info.status_code = static_cast<std::uint16_t>(response.result_int());
  out.info.status_text = std::string(canonical_reason(out.info.status_code));
  out.info.http_version = http_version_text(response.version());
  out.info.subprotocol = std::move(subprotocol);
  // The decorator has done its work by now, so the rows can be moved out of the shared snapshot.
  out.info.request_headers = std::move(*snapshot);
  out.info.response_headers = header_rows(response);
  out.info.remote_addr = std::move(connection.remote_addr);
  out.info.tls = std::move(connection.tls);
  // The upgrade time runs on through the answer checks above. The total also covers preparation,
  // so the parts need not add up to it.
  out.info.timing = WsTiming{connection.dns_lookup_us, connection.tcp_connect_us, connection.proxy_tunnel_us,
                             connection.tls_handshake_us, micros_since_start(upgrade_started), micros_since_start(started)};
  out.info.warnings = std::move(warnings);
  out.info.connected_at_ms = unix_now_ms();
  out.stream = std::move(stream);
  out.opened_at = std::chrono::steady_clock::now();
  co_return out;
}

}  // namespace corvanite
