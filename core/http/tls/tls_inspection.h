#pragma once
// What a finished TLS handshake negotiated and which certificates stood behind it, the
// user-facing texts of certificate and handshake failures, and their JSON form. The
// records are described by field tables, so their writers and type descriptions agree.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/http/tls/tls_config.h"
#include "core/reader/record_reader.h"

struct ssl_st;
struct x509_store_ctx_st;

namespace corvanite {

// The fields' meanings are documented in their tables (tls_inspection.cpp), which the
// generated bindings show; the comments here add only what C++ callers need.

struct CertificateInfo {
  std::string position;
  std::string source;
  std::string common_name;
  std::string subject;
  std::string issuer;
  std::string serial_number;  //!< DER content octets, "00:8F:3A"
  std::string not_before;     //!< RFC 3339, "+00:00"
  std::string not_after;
  std::int64_t days_until_expiry = 0;
  std::string expiry_status;
  std::vector<std::string> subject_alt_names;
  std::string sha256_fingerprint;
  std::string public_key_algorithm;
  std::uint32_t public_key_bits = 0;
  std::string signature_algorithm;
  bool is_ca = false;
  bool self_signed = false;
};

struct TlsInspection {
  std::string protocol_version;
  std::string cipher_suite;
  std::optional<std::string> key_exchange_group;
  std::optional<std::string> alpn;
  std::string sni;
  bool verified = false;
  std::optional<std::string> verification_error;
  bool insecure_mode = false;
  bool client_cert_sent = false;
  std::vector<CertificateInfo> chain;
};

CORV_DECLARE_RECORD(CertificateInfo);
CORV_DECLARE_RECORD(TlsInspection);

//! Null for a plain connection.
nlohmann::ordered_json serialize_tls_field(const std::optional<TlsInspection>& tls);
nlohmann::ordered_json serialize_certificate_chain(const std::vector<CertificateInfo>& chain);

//! None when the DER does not parse.
std::optional<CertificateInfo> describe_certificate(std::string_view der, std::string_view position,
                                                    std::string_view source);

//! The certificate parses and its subject is exactly `name_der`.
bool subject_equals(std::string_view name_der, std::string_view certificate_der);

//! After a successful handshake; never fails (an unparsable certificate gets no row).
TlsInspection inspect_peer_certificates(ssl_st* ssl, const TlsClientSetup& setup, std::string_view host);

//! The error of a failed handshake: the verdict wins, else the OpenSSL or I/O reason.
//! `ssl_error_code` is the library's packed error (0 for an I/O failure, whose text is
//! `io_text`).
CoreError tls_handshake_error(unsigned long ssl_error_code, std::string_view io_text, const VerdictSlot& verdict,
                              std::string_view host);

//! What an issuer nobody trusts tells a user of the send road to do; the capture proxy,
//! which reads neither setting, names its own switch in its place.
inline constexpr std::string_view kSendRoadTrustHint = "Add the CA in Network settings or enable 'Allow insecure TLS'";

//! The text of a certificate rejected during verification (verify callback context).
std::string certificate_error_text(x509_store_ctx_st* store_ctx);

//! The text of a TLS library error (packed OpenSSL error code): fatal alerts by name.
std::string tls_error_text(unsigned long ssl_error_code);

//! "HandshakeFailure", "UnknownCA", … for a TLS alert number.
std::string tls_alert_name(int alert);

//! RFC 3339 with "+00:00" and no fraction; the decimal seconds outside the date range.
std::string rfc3339_seconds(std::int64_t seconds_since_epoch);

}  // namespace corvanite
