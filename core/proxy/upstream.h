#pragma once
// The proxy's side towards an origin server: one new connection per forwarded request
// (the name resolved and the addresses tried in turn under one time limit, TLS for
// https, then HTTP/1.1 over it), the filter that takes the hop-by-hop headers out of
// both heads, and the splice of a connection that both sides upgraded. Asio-heavy:
// include only where the proxy forwards.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/fields.hpp>

#include "core/error.h"
#include "core/http/hop_stream.h"
#include "core/proxy/replaying_socket.h"

namespace corvanite {

class Runtime;
class ProxyStopSignal;
struct ProxyServer;

//! The largest response head an origin may send: 8 KiB at first, growing to this.
inline constexpr std::uint32_t kOriginHeadLimit = 417'792;

//! Why the connection to an origin did not come about. `status` is what the client is
//! answered (502, or 403 for a device refused this computer's services); `text` is the
//! exchange's error and, after "Corvanite proxy: ", the answer's body.
struct UpstreamFailure {
  unsigned status = 502;
  std::string text;
};

//! How one dial of an origin's TCP port ended badly.
enum class OriginDialFailure {
  TimedOut,        //!< the limit passed during resolution or the connects
  Failed,          //!< the resolver's error, or the last address's connect error
  OnThisComputer,  //!< the client is another device and the host is this computer
};
struct OriginDialError {
  OriginDialFailure kind = OriginDialFailure::Failed;
  std::string detail;  //!< the system's text, for Failed
};

//! Resolves `host` (the system resolver; IP literals and localhost names as they are)
//! and connects to its addresses one after the other on `executor`, all within
//! `limit`. A client on another device (`client_on_this_computer` false) is refused a
//! host that resolves to a loopback, unspecified or link-local address: through a proxy
//! listening on every interface, it would otherwise reach services that listen on this
//! computer alone. TCP no-delay is on.
boost::asio::awaitable<std::expected<boost::asio::ip::tcp::socket, OriginDialError>> dial_origin(
    Runtime& runtime, const boost::asio::any_io_executor& executor, std::string host, std::uint16_t port,
    bool client_on_this_computer, std::chrono::milliseconds limit);

//! The text of a failed TLS handshake with an origin (its display form). A certificate
//! the check refused names the proxy's own "Accept invalid server certificates" switch,
//! which forwards to such an origin anyway, in place of the send road's settings.
std::string origin_tls_failure_text(const CoreError& error);

//! "<host>:<port> is on this computer; other devices may not reach it through the proxy"
//! (an IPv6 host in brackets).
std::string on_this_computer_text(std::string_view host, std::uint16_t port);

//! Whether an address is this computer's own whatever the interface: loopback,
//! unspecified or link-local (IPv4-mapped IPv6 addresses by their IPv4 address).
bool is_this_computer_only_address(const boost::asio::ip::address& address);

//! The HTTP/1.1 client side of one origin connection: the stream and what has been read
//! from it past the last parsed message.
struct Http1Client {
  HopStream stream;
  boost::beast::flat_buffer buffer;
};

//! The client over a connected stream. Beast needs no handshake: requests are written as
//! the caller's header map holds their names (lower case, see lower_case_header_names),
//! and response heads are read up to kOriginHeadLimit.
Http1Client open_http1_client(HopStream stream);

struct UpstreamConnection {
  Http1Client client;
  std::uint32_t connect_ms = 0;          //!< from the call until TCP was connected
  std::optional<std::uint32_t> tls_ms;   //!< the TLS handshake; none for http
};

//! A fresh connection to the origin of one request: `dial_origin` under the proxy's
//! connect limit ("timed out connecting to <host>:<port>", "could not connect to
//! <host>:<port>: <error>"), then for the scheme "https" exactly the TLS handshake
//! offering ALPN "http/1.1" alone, verifying the origin's certificate against the system's
//! roots unless the settings' `upstream_insecure` (read at each call) is on, under a limit
//! of its own ("TLS handshake with <host> timed out", "TLS error: ...", "'<host>' is not
//! a valid TLS server name").
boost::asio::awaitable<std::expected<UpstreamConnection, UpstreamFailure>> connect_upstream(
    ProxyServer& server, Runtime& runtime, std::string_view scheme, std::string host, std::uint16_t port,
    bool client_on_this_computer);

//! Takes the hop-by-hop headers out of a head: Connection, Proxy-Connection, Keep-Alive,
//! Proxy-Authenticate, Proxy-Authorization, TE, Trailer, Transfer-Encoding, Upgrade and
//! every name a Connection value lists (values of visible ASCII and tabs only; "close",
//! "keep-alive", "upgrade" and empty tokens name nothing). With `keep_upgrade` and an
//! Upgrade header present, Upgrade comes back with its first value, and Connection
//! "upgrade".
void strip_hop_by_hop_headers(boost::beast::http::fields& headers, bool keep_upgrade);

//! The same headers, in the same order, each name in ASCII lower case.
boost::beast::http::fields lower_case_header_names(const boost::beast::http::fields& headers);

//! A head as it passes on: lower_case_header_names of the head after
//! strip_hop_by_hop_headers, made in one pass without copying the head first.
boost::beast::http::fields forwarded_head_fields(const boost::beast::http::fields& head, bool keep_upgrade);

//! Copies bytes both ways between a client and an origin connection that have switched
//! protocols: first what each side had sent past its head (`client_first` towards the
//! origin, `origin_first` towards the client), then through one 8192-byte buffer per
//! direction, until both directions have ended (the end of one side's stream shuts the
//! other side's sending half) or one failed. Nothing is recorded. The stop signal, when
//! given, ends it.
boost::asio::awaitable<void> proxy_splice_upgrade(HopStream client, std::string client_first, HopStream origin,
                                                  std::string origin_first, std::shared_ptr<ProxyStopSignal> stop);
//! The same inside an intercepted CONNECT: the client's side is the decrypted stream,
//! which the interception keeps and closes after.
boost::asio::awaitable<void> proxy_splice_upgrade(InterceptedTlsStream& client, std::string client_first,
                                                  HopStream origin, std::string origin_first,
                                                  std::shared_ptr<ProxyStopSignal> stop);

}  // namespace corvanite
