#pragma once
// What the capture proxy answers by itself: its page about the root CA and the CA's
// downloads (for requests addressed to the proxy), and its plain-text error answers.

#include <cstdint>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/servers/http1/answer_writer.h"

namespace boost::asio {
class thread_pool;
}

namespace corvanite {

struct ProxyServer;

//! The name that always reaches the proxy's own page, on any port: typed on a phone or a
//! virtual machine whose traffic goes through the proxy. `.invalid` is reserved (RFC
//! 6761): no public name ever ends so, and a client that sends it through the proxy never
//! resolves it. The setup guide names it too.
inline constexpr std::string_view kProxyReservedHost = "corvanite.invalid";

//! The header every error answer of the proxy carries, so that a client can tell the
//! proxy's answer from the origin's.
inline constexpr std::string_view kProxyErrorHeader = "x-corvanite-proxy";

//! The texts of the heads the proxy refuses, on its plain connections and inside an
//! intercepted one alike (431).
inline constexpr std::string_view kProxyHeadTooLargeText = "Corvanite proxy: the request head is larger than 408 KiB";
inline constexpr std::string_view kProxyFieldTooLargeText = "Corvanite proxy: a header field is larger than 64 KiB";

//! Whether a target host and port name the proxy itself: the reserved name on any port;
//! while it listens, on its bound port, "localhost", 0.0.0.0, any 127.x.y.z, :: and ::1.
//! Other names and addresses of this machine are not recognised.
bool is_proxy_self_request(ProxyServer& server, std::string_view host, std::uint16_t port);

//! `status` with `content-type` "text/plain; charset=utf-8", `x-corvanite-proxy`
//! "error" and the message as the body.
Http1Answer proxy_error_response(unsigned status, std::string_view message);

//! The answer to a request addressed to the proxy, by the target's path without its
//! query (compared ignoring ASCII case): "/ca", "/cert", "/ca.pem", "/ca.crt", "/ca.cer",
//! "/ca.der" and "/corvanite-root-ca.pem" download the root CA (DER for ".cer" and ".der",
//! else PEM), creating it when there is none; any other path gets the page, which shows
//! the CA's fingerprint, or "(created on first download)" without a CA. A CA that cannot
//! be loaded or created is 500 "The Root CA is not available: <the error's display form>".
//! The keep-alive of the answer is the caller's.
boost::asio::awaitable<Http1Answer> serve_ca_download_page(ProxyServer& server, boost::asio::thread_pool& pool,
                                                           std::string_view path);

}  // namespace corvanite
