#pragma once
// Changing the proxy's settings from the interface: host lists cleaned, the user's last
// start or stop choice kept, the Root CA made first when decryption is turned on, and a
// bound listener moved when its port or interface changes.

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/proxy/proxy_types.h"

namespace boost::asio {
class thread_pool;
}

namespace corvanite {

struct ProxyServer;

//! Port 0: InvalidConfig "Choose a port between 1 and 65535", nothing saved or sent. The
//! kept settings take `autostart` from the current ones. With decryption on, the CA is
//! loaded or made before the save (its error stops the change). A bound listener whose
//! port or interface changes is stopped and started again (the start's status and event,
//! or its NetworkError with the new port stored); otherwise the status is told to the
//! subscribers and returned.
boost::asio::awaitable<Result<ProxyStatus>> proxy_update_settings(ProxyServer& server, boost::asio::thread_pool& pool,
                                                                  ProxySettings settings);

}  // namespace corvanite
