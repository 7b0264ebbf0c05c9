#pragma once
// One request that a client sends through the proxy, passed on to its origin over a new
// connection of its own and answered with the origin's answer as it streams: recorded as
// an exchange of the capture log when its host is captured (inserted when its head
// arrives, completed when the answer's body has passed), both bodies kept up to the
// capture limit while every byte is counted and passed on, framed anew (a length is
// kept, other bodies go chunked). An answer 101 to an upgrade joins the two connections
// into one byte pipe. When the origin cannot be reached or does not answer, the client
// gets the proxy's 502 (403 for a device refused this computer's services). Chaos Mode
// may drop the connection, delay the request, answer in the origin's place or damage the
// answer's body on the way (chaos_steps.h).
//
// The same handling serves the plain requests of a proxy connection and the requests
// decrypted inside an intercepted one (whose upgrades splice over the decrypted stream):
// the client side is a stream type of its own for each. Asio-heavy: include only where requests are forwarded.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "core/http/hop_stream.h"
#include "core/proxy/replaying_socket.h"
#include "core/servers/http1/http1_connection.h"

namespace corvanite {

class Runtime;
class ProxyStopSignal;
struct ProxyServer;

//! Where a request goes, as the proxy's service read it.
struct ForwardTarget {
  std::string host;    //!< an IPv6 literal without brackets
  std::string scheme;  //!< "http" or "https"
  std::uint16_t port = 80;
  std::string path;    //!< with its query; "/" when the target has none
  bool decrypted = false;
  bool capture = false;  //!< the host filter lets it be recorded
};

//! "The client closed the connection before the response arrived": the error of an
//! exchange whose client went away while the origin had not answered yet.
inline constexpr std::string_view kClientGoneText = "The client closed the connection before the response arrived";

//! The client's side of one request.
template <class Stream>
struct ProxyClientSide {
  Stream& stream;
  //! What the connection has read past the request's head.
  boost::beast::flat_buffer& buffer;
  //! Ends a read of the request body that waits longer than `body_timeout`.
  ReadDeadline& deadline;
  std::chrono::milliseconds body_timeout;
  boost::asio::ip::tcp::endpoint address;
  //! The stream itself, for a connection that switches protocols; called once at most.
  std::function<HopStream()> take_over;
  //! Whether the client is read while the origin's answer is awaited, to notice a client
  //! that leaves. Off for a TLS stream, whose reads may write (session tickets) and so
  //! must not be cut short by a cancel.
  bool watch_until_answer = true;
  //! The IP address of `address` in its usual text form, written once a connection.
  std::string address_text;
};

//! The proxy's state that a request needs.
struct ProxyForwarding {
  ProxyServer& server;
  Runtime& runtime;
  //! The run's stop signal: it ends waits on the origin's connection and splices.
  std::shared_ptr<ProxyStopSignal> stop;
};

//! Forwards the request whose head `parser` holds (its body still to read from the
//! client) and writes the answer. KeepAlive when the client may send its next request;
//! TakenOver after an upgrade, whose splice has ended by then.
boost::asio::awaitable<Http1Next> proxy_handle_request(const ProxyForwarding& forwarding, Http1RequestParser& parser,
                                                       const ForwardTarget& target,
                                                       ProxyClientSide<boost::asio::ip::tcp::socket> client);
//! The same for a request decrypted inside an intercepted CONNECT.
boost::asio::awaitable<Http1Next> proxy_handle_request(const ProxyForwarding& forwarding, Http1RequestParser& parser,
                                                       const ForwardTarget& target,
                                                       ProxyClientSide<InterceptedTlsStream> client);

}  // namespace corvanite
