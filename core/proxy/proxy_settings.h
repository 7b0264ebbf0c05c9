#pragma once
// The proxy's settings as its tasks read them: the stored value of `proxy.server` is read
// once per process, on the blocking pool, the first time anything asks; a value that is
// missing or cannot be read leaves the defaults and is not tried again.

#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/proxy/proxy_types.h"

namespace boost::asio {
class thread_pool;
}

namespace corvanite {

struct ProxyServer;

//! The settings under the key `proxy.server`.
inline constexpr std::string_view kProxySettingsKey = "proxy.server";

//! A copy of the current settings. The first caller runs the one-time load on `pool`;
//! callers that arrive while it runs suspend until it has ended.
boost::asio::awaitable<ProxySettings> proxy_settings(ProxyServer& server, boost::asio::thread_pool& pool);

//! What one request or connection reads of the settings, without a copy of the host lists.
struct ProxyRequestSettings {
  bool capture = false;  //!< the host filter lets the host be recorded (and decrypted)
  bool https_decrypt = false;
  bool upstream_insecure = false;
};

//! The current settings' answers for `host`, read under the settings' lock, without a
//! wait; none while the one-time load has not ended.
std::optional<ProxyRequestSettings> loaded_proxy_request_settings(ProxyServer& server, std::string_view host);

//! The current settings' answers for `host`, read under the settings' lock; the first
//! caller runs the one-time load on `pool`, as proxy_settings does.
boost::asio::awaitable<ProxyRequestSettings> proxy_request_settings(ProxyServer& server,
                                                                    boost::asio::thread_pool& pool,
                                                                    std::string_view host);

//! Replaces the current settings and their host filter under the settings' lock.
void set_proxy_settings(ProxyServer& server, ProxySettings settings);

//! The same for callers that may block (the blocking pool, a command body): the first one
//! runs the load on its own thread, and concurrent ones wait for it.
ProxySettings proxy_settings_blocking(ProxyServer& server);

}  // namespace corvanite
