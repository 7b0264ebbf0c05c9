#pragma once
// The TLS client configuration of one connection: trust (system roots plus an optional
// CA bundle), the client identity (PEM or PKCS#12), the ALPN offer, and the verifier
// that records why a certificate was rejected and lets insecure mode go on anyway.
// OpenSSL types stay opaque here; only the .cpp files include OpenSSL headers.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

struct ssl_ctx_st;

namespace corvanite {

//! One DER-encoded certificate.
using DerCertificate = std::string;

struct TlsClientOptions {
  std::string ca_bundle_path;
  std::string client_cert_path;
  std::string client_key_path;
  std::string client_cert_passphrase;  //!< in clear, already taken from the vault
  std::vector<std::string> alpn_protocols;
  bool allow_insecure_tls = false;
};

//! The latest certificate rejection of one connection; empty when it was accepted.
class VerdictSlot {
 public:
  void record(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
  }
  std::optional<std::string> read() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> text_;
};

//! What the verifier callback needs during a handshake (kept alive by the setup).
struct TlsVerifierState {
  std::shared_ptr<VerdictSlot> verdict;
  bool insecure = false;
  bool store_empty = false;
};

struct TlsClientSetup {
  std::vector<DerCertificate> ca_bundle_certificates;
  std::shared_ptr<ssl_ctx_st> client_config;  //!< SSL_CTX; each connection makes its SSL from it
  std::shared_ptr<VerdictSlot> verdict;
  std::shared_ptr<TlsVerifierState> verifier;
  bool client_cert_sent = false;
  bool insecure_mode = false;
};

//! Reads files (each checked first, core/util/checked_file.h), so it blocks the caller for
//! the length of the reads: connections run it on the file-read lane.
Result<TlsClientSetup> build_tls_client_config(const TlsClientOptions& options);

//! The configuration when one built earlier for the same options and unchanged files is
//! still cached; reads no file (it only looks at their sizes and times).
std::optional<TlsClientSetup> cached_tls_client_config(const TlsClientOptions& options);

//! Every CERTIFICATE section of a PEM file, as DER, in file order. The label names the
//! file in messages ("CA bundle", "client certificate").
Result<std::vector<DerCertificate>> load_pem_certificates(const std::string& path, std::string_view label);

//! The host as the handshake's server name: a DNS name or an IP literal.
struct TlsServerName {
  std::string text;
  bool is_ip = false;
};
Result<TlsServerName> tls_server_name(std::string_view host);

//! The system roots as DER, read once per process (SSL_CERT_FILE / SSL_CERT_DIR honoured).
const std::vector<DerCertificate>& system_trust_certificates();

//! Attaches the server name to a fresh SSL object: SNI for DNS names only, and the host
//! or IP check of the standard verifier. False when OpenSSL refuses.
bool apply_tls_server_name(void* ssl, const TlsServerName& name);

}  // namespace corvanite
