#include "core/proxy/ca/host_certificates.h"

#include <ctime>
#include <limits>

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "core/http/dns.h"
#include "core/proxy/ca/ca_keys.h"
#include "core/proxy/ca/root_ca.h"
#include "core/proxy/ca/root_certificate.h"
#include "core/proxy/filter/normalize_host.h"

namespace corvanite {

namespace {

constexpr std::size_t kMaxCommonNameBytes = 64;
//! A DNS name's length in all as written with dots (RFC 1035).
constexpr std::size_t kMaxDnsNameBytes = 253;
constexpr std::string_view kHostOrganization = "Corvanite proxy";
//! The ALPN protocol list of intercepted connections, in wire form.
constexpr unsigned char kHttp11Alpn[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};

//! Whether `host` is one DNS name a certificate's alternative name can hold: dotted labels
//! of ASCII letters, digits, hyphens and underscores, within the length above. Names a
//! client may reach but a strict DNS name would refuse (an underscore, a label over 63
//! bytes, a hyphen at a label's edge) are kept, as browsers keep them. What would change
//! what the certificate names is refused: a wildcard, a space, a control or other
//! character, a name that is not ASCII, an empty label.
bool is_single_dns_name(std::string_view host) {
  if (host.empty() || host.size() > kMaxDnsNameBytes) return false;
  // Each turn checks one label.
  while (true) {
    const auto dot = host.find('.');
    const std::string_view label = host.substr(0, dot);
    if (label.empty()) return false;
    for (const char c : label) {
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      if (!letter && !(c >= '0' && c <= '9') && c != '-' && c != '_') return false;
    }
    if (dot == std::string_view::npos) return true;
    host.remove_prefix(dot + 1);
  }
}

CoreError leaf_failed(std::string_view cause) {
  return CoreError{CoreErrorKind::TlsError, "Certificate generation failed: " + std::string(cause)};
}
CoreError leaf_failed_in_openssl(std::string_view step) { return leaf_failed(take_openssl_error(step)); }
CoreError tls_setup_failed(std::string_view step) {
  return CoreError{CoreErrorKind::TlsError, "TLS setup failed: " + take_openssl_error(step)};
}

std::time_t host_cert_midnight(std::chrono::sys_days day) {
  return std::chrono::system_clock::to_time_t(std::chrono::system_clock::time_point(day));
}

bool set_leaf_serial(X509* cert, std::string_view serial) {
  ASN1_INTEGER* integer = ASN1_INTEGER_new();
  BIGNUM* number = BN_bin2bn(reinterpret_cast<const unsigned char*>(serial.data()), static_cast<int>(serial.size()),
                             nullptr);
  const bool set = integer && number && BN_to_ASN1_INTEGER(number, integer) && X509_set_serialNumber(cert, integer) == 1;
  BN_free(number);
  ASN1_INTEGER_free(integer);
  return set;
}

bool add_leaf_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, nullptr, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (!extension) return false;
  const bool added = X509_add_ext(cert, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

//! One alternative name: an IP address entry for an address, else a DNS name entry.
bool add_alternative_name(X509* cert, const std::string& host, bool is_address) {
  GENERAL_NAMES* names = sk_GENERAL_NAME_new_null();
  GENERAL_NAME* name = GENERAL_NAME_new();
  bool ok = names != nullptr && name != nullptr;
  if (ok && is_address) {
    ASN1_OCTET_STRING* address = a2i_IPADDRESS(host.c_str());
    ok = address != nullptr;
    if (ok) GENERAL_NAME_set0_value(name, GEN_IPADD, address);
  } else if (ok) {
    ASN1_IA5STRING* dns = ASN1_IA5STRING_new();
    ok = dns != nullptr && ASN1_STRING_set(dns, host.data(), static_cast<int>(host.size())) == 1;
    if (ok) GENERAL_NAME_set0_value(name, GEN_DNS, dns);
    else ASN1_IA5STRING_free(dns);
  }
  if (ok) {
    ok = sk_GENERAL_NAME_push(names, name) > 0;
    if (ok) name = nullptr;
  }
  ok = ok && X509_add1_ext_i2d(cert, NID_subject_alt_name, names, 0, X509V3_ADD_DEFAULT) == 1;
  GENERAL_NAME_free(name);
  sk_GENERAL_NAME_pop_free(names, GENERAL_NAME_free);
  return ok;
}

bool add_authority_key_identifier(X509* cert, std::string_view identifier) {
  AUTHORITY_KEYID* aki = AUTHORITY_KEYID_new();
  if (!aki) return false;
  aki->keyid = ASN1_OCTET_STRING_new();
  const bool ok = aki->keyid &&
                  ASN1_OCTET_STRING_set(aki->keyid, reinterpret_cast<const unsigned char*>(identifier.data()),
                                        static_cast<int>(identifier.size())) == 1 &&
                  X509_add1_ext_i2d(cert, NID_authority_key_identifier, aki, 0, X509V3_ADD_DEFAULT) == 1;
  AUTHORITY_KEYID_free(aki);
  return ok;
}

CaCert der_to_cert(std::string_view der) {
  const auto* at = reinterpret_cast<const unsigned char*>(der.data());
  return CaCert(d2i_X509(nullptr, &at, static_cast<long>(der.size())));
}

//! Selects "http/1.1" when the client offers it; otherwise no protocol is agreed.
int select_http11(SSL*, const unsigned char** out, unsigned char* out_length, const unsigned char* offered,
                  unsigned int offered_length, void*) {
  unsigned char* selected = nullptr;
  if (SSL_select_next_proto(&selected, out_length, kHttp11Alpn, sizeof kHttp11Alpn, offered, offered_length) !=
      OPENSSL_NPN_NEGOTIATED) {
    return SSL_TLSEXT_ERR_NOACK;
  }
  *out = selected;
  return SSL_TLSEXT_ERR_OK;
}

Result<HostTlsContext> host_server_context(const RootCa& ca, std::string_view leaf_der) {
  HostTlsContext context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  if (!context) return std::unexpected(tls_setup_failed("no TLS context"));
  CaCert leaf = der_to_cert(leaf_der);
  CaCert root = der_to_cert(ca.cert_der);
  if (!leaf || !root) return std::unexpected(tls_setup_failed("a certificate does not parse"));
  if (SSL_CTX_use_certificate(context.get(), leaf.get()) != 1 ||
      SSL_CTX_add1_chain_cert(context.get(), root.get()) != 1 ||
      SSL_CTX_use_PrivateKey(context.get(), ca.leaf_key.get()) != 1 || SSL_CTX_check_private_key(context.get()) != 1) {
    return std::unexpected(tls_setup_failed("the certificate or its key was refused"));
  }
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
  SSL_CTX_set_alpn_select_cb(context.get(), select_http11, nullptr);
  return context;
}

}  // namespace

HostTlsContext HostCertCache::find(const std::string& host) {
  std::lock_guard lock(mutex_);
  ++tick_;
  const auto found = entries_.find(host);
  if (found == entries_.end()) return nullptr;
  found->second.used = tick_;
  return found->second.context;
}

void HostCertCache::store(const std::string& host, HostTlsContext context) {
  std::lock_guard lock(mutex_);
  if (entries_.find(host) == entries_.end() && entries_.size() >= kHostCertCacheCapacity) {
    auto oldest = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->second.used < oldest->second.used) oldest = it;
    }
    entries_.erase(oldest);
  }
  entries_[host] = Entry{std::move(context), tick_};
}

std::size_t HostCertCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

Result<std::string> sign_host_certificate(const RootCa& ca, std::string_view host,
                                          std::chrono::system_clock::time_point now) {
  const bool is_address = parse_ip_literal(host).has_value();
  if (!is_address && !is_single_dns_name(host)) {
    return std::unexpected(leaf_failed("the host is not a single DNS name or IP address"));
  }
  CaCert cert(X509_new());
  if (!cert) return std::unexpected(leaf_failed_in_openssl("no memory for the certificate"));
  X509* x = cert.get();
  if (X509_set_version(x, X509_VERSION_3) != 1 || !set_leaf_serial(x, new_root_ca_serial())) {
    return std::unexpected(leaf_failed_in_openssl("the serial number was refused"));
  }
  X509_NAME* subject = X509_get_subject_name(x);
  const std::string host_text(host);
  if (host.size() <= kMaxCommonNameBytes &&
      X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(host_text.data()),
                                 static_cast<int>(host_text.size()), -1, 0) != 1) {
    return std::unexpected(leaf_failed_in_openssl("the subject was refused"));
  }
  if (X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(kHostOrganization.data()),
                                 static_cast<int>(kHostOrganization.size()), -1, 0) != 1) {
    return std::unexpected(leaf_failed_in_openssl("the subject was refused"));
  }
  CaCert root = der_to_cert(ca.cert_der);
  if (!root || X509_set_issuer_name(x, X509_get_subject_name(root.get())) != 1) {
    return std::unexpected(leaf_failed_in_openssl("the issuer was refused"));
  }
  const auto first_day = std::chrono::floor<std::chrono::days>(now - std::chrono::hours(48));
  const auto last_day = first_day + std::chrono::days(365);
  if (!ASN1_TIME_set(X509_getm_notBefore(x), host_cert_midnight(first_day)) ||
      !ASN1_TIME_set(X509_getm_notAfter(x), host_cert_midnight(last_day))) {
    return std::unexpected(leaf_failed_in_openssl("the validity was refused"));
  }
  if (X509_set_pubkey(x, ca.leaf_key.get()) != 1) {
    return std::unexpected(leaf_failed_in_openssl("the public key was refused"));
  }
  auto identifier = sha256_key_identifier(ca.signer.key.get());
  if (!identifier) return std::unexpected(leaf_failed(identifier.error().message));
  if (!add_leaf_extension(x, NID_key_usage, "critical,digitalSignature") ||
      !add_leaf_extension(x, NID_ext_key_usage, "serverAuth") || !add_alternative_name(x, host_text, is_address) ||
      !add_authority_key_identifier(x, *identifier)) {
    return std::unexpected(leaf_failed_in_openssl("an extension was refused"));
  }
  if (X509_sign(x, ca.signer.key.get(), EVP_sha256()) <= 0) {
    return std::unexpected(leaf_failed_in_openssl("signing failed"));
  }
  unsigned char* out = nullptr;
  const int length = i2d_X509(x, &out);
  if (length <= 0) return std::unexpected(leaf_failed_in_openssl("the certificate has no DER form"));
  std::string der(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length));
  OPENSSL_free(out);
  return der;
}

Result<HostTlsContext> issue_leaf_certificate(const RootCa& ca, std::string_view host,
                                              std::chrono::system_clock::time_point now) {
  const std::string normalized = normalize_host(host);
  if (normalized.empty()) {
    return std::unexpected(CoreError{CoreErrorKind::TlsError, "No host name to issue a certificate for"});
  }
  if (auto cached = ca.leaf_cache.find(normalized)) return cached;
  const std::string der = CORV_TRY(sign_host_certificate(ca, normalized, now));
  HostTlsContext context = CORV_TRY(host_server_context(ca, der));
  ca.leaf_cache.store(normalized, context);
  return context;
}

}  // namespace corvanite
