/*
 * Picks the TLS alert out of a Boost error code by unpacking the OpenSSL code it carries, words it
 * through tls_error_text, and separately wraps such a text with the host as a CoreError.
 */
#include "core/http/tls/tls_server_alert.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/ssl/error.hpp>
#include <fmt/format.h>

#include "core/http/tls/tls_inspection.h"

namespace corvanite {

namespace {

//! TLS 1.3's certificate_required alert (RFC 8446 section 6.2).
constexpr int kCertificateRequiredAlert = 116;

}  // namespace

std::optional<std::string> tls_server_alert_text(const boost::system::error_code& ec) {
  // Checked first, since only a value of the SSL category is a packed OpenSSL code; an errno would
  // unpack into a meaningless library and reason.
  if (ec.category() != boost::asio::error::get_ssl_category()) return std::nullopt;
  const auto code = static_cast<unsigned long>(ec.value());
  const int reason = ERR_GET_REASON(code);
  // OpenSSL reports a received alert as 1000 plus its one-byte number, so 1000 to 1255 pass: alert
  // 116 arrives as 1116.
  if (ERR_GET_LIB(code) != ERR_LIB_SSL || reason < SSL_AD_REASON_OFFSET || reason >= SSL_AD_REASON_OFFSET + 256) {
    return std::nullopt;
  }
  std::string text = tls_error_text(code);
  if (reason - SSL_AD_REASON_OFFSET == kCertificateRequiredAlert) {
    text += ". The server requires a client certificate: set \"Client certificate\" under TLS / certificates in the "
            "network settings";
  }
  return text;
}

CoreError tls_server_alert_error(std::string_view host, std::string_view alert_text) {
  return CoreError{CoreErrorKind::TlsError, fmt::format("TLS handshake with '{}' failed: {}", host, alert_text)};
}

}  // namespace corvanite
