#pragma once
// The Root CA from the interface: saved to a file a device can import (DER for .der and
// .cer, the PEM text otherwise), and replaced by a new one.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/proxy/proxy_types.h"

namespace boost::asio {
class thread_pool;
}

namespace corvanite {

struct ProxyServer;

//! Whether a file name's extension asks for DER: "der" or "cer" in any letter case, the
//! text after the last "." of the final component (none for a name without ".", one
//! whose only "." is its first character, and "..").
bool wants_der_certificate(std::string_view path);

//! Writes the CA (made first when there is none) to the trimmed `path`, creating missing
//! folders, and returns that path. InvalidConfig "Choose where to save the certificate"
//! for a blank path and "Choose a full path to save the certificate to; '<path>' is
//! relative" for a relative one; a target that is no regular file (a FIFO, a device, a
//! directory) is refused as every export refuses it (check_export_target); StorageError
//! with the system's text when a folder cannot be made, or "Could not write <path>:
//! <reason>". Sends no event.
boost::asio::awaitable<Result<std::string>> proxy_export_ca(ProxyServer& server, boost::asio::thread_pool& pool,
                                                            std::string path);

//! Makes a new CA and puts it in place of the old one, then tells the subscribers the
//! status and returns it. A failure leaves the old CA.
boost::asio::awaitable<Result<ProxyStatus>> proxy_regenerate_ca(ProxyServer& server, boost::asio::thread_pool& pool);

}  // namespace corvanite
