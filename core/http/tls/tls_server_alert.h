#pragma once
// A TLS 1.3 server checks the client's certificate only after the client's side of the
// handshake is done, so its refusal (a fatal alert) reaches the client on the first read
// or write of the request. Such a failure is reported as the TLS failure it is, not as a
// missing HTTP answer.

#include <optional>
#include <string>
#include <string_view>

#include <boost/system/error_code.hpp>

#include "core/error.h"

namespace corvanite {

//! For an I/O failure that carries a fatal alert from the server: "Server aborted the TLS
//! handshake with alert <Name>", followed, for the alert that asks for a client
//! certificate, by a hint naming the setting. None for any other failure.
std::optional<std::string> tls_server_alert_text(const boost::system::error_code& ec);

//! TlsError "TLS handshake with '<host>' failed: <alert text>".
CoreError tls_server_alert_error(std::string_view host, std::string_view alert_text);

}  // namespace corvanite
