#include "core/proxy/ca/ca_keys.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "core/http/tls/pem_sections.h"
#include "core/proxy/ca/ca_text.h"

namespace corvanite {

namespace {

CoreError ca_key_error(std::string_view what) {
  return CoreError{CoreErrorKind::TlsError, std::string(what) + ": " + take_openssl_error("unknown error")};
}

struct Pkcs8Release {
  void operator()(PKCS8_PRIV_KEY_INFO* info) const { PKCS8_PRIV_KEY_INFO_free(info); }
};
using Pkcs8Info = std::unique_ptr<PKCS8_PRIV_KEY_INFO, Pkcs8Release>;

struct SpkiRelease {
  void operator()(X509_PUBKEY* spki) const { X509_PUBKEY_free(spki); }
};

//! The DER that an i2d function writes for `object`.
template <class T, class Encode>
Result<std::string> encode_der(T* object, Encode encode, std::string_view what) {
  unsigned char* out = nullptr;
  const int length = encode(object, &out);
  if (length <= 0) return std::unexpected(ca_key_error(what));
  std::string der(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length));
  OPENSSL_clear_free(out, static_cast<std::size_t>(length));
  return der;
}

}  // namespace

Result<CaKey> generate_p256_key() {
  CaKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) return std::unexpected(ca_key_error("Certificate generation failed"));
  return key;
}

Result<std::string> private_key_pkcs8_der(evp_pkey_st* key) {
  Pkcs8Info info(EVP_PKEY2PKCS8(key));
  if (!info) return std::unexpected(ca_key_error("The key has no PKCS#8 form"));
  return encode_der(info.get(), i2d_PKCS8_PRIV_KEY_INFO, "The key has no PKCS#8 form");
}

Result<std::string> private_key_pkcs8_pem(evp_pkey_st* key) {
  std::string der = CORV_TRY(private_key_pkcs8_der(key));
  std::string pem = pem_encode("PRIVATE KEY", der);
  OPENSSL_cleanse(der.data(), der.size());
  return pem;
}

Result<CaKey> read_private_key_pem(std::string_view text) {
  auto sections = parse_pem_text(text);
  if (!sections) return std::unexpected(std::move(sections).error());
  if (sections->empty()) return make_error(CoreErrorKind::TlsError, "The key text holds no PEM block");
  std::string& der = sections->front().der;
  const auto* at = reinterpret_cast<const unsigned char*>(der.data());
  Pkcs8Info info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &at, static_cast<long>(der.size())));
  for (auto& section : *sections) OPENSSL_cleanse(section.der.data(), section.der.size());
  if (!info) return std::unexpected(ca_key_error("The key is not a PKCS#8 private key"));
  CaKey key(EVP_PKCS82PKEY(info.get()));
  if (!key) return std::unexpected(ca_key_error("The PKCS#8 key cannot be used"));
  return key;
}

Result<std::string> public_key_spki_der(evp_pkey_st* key) {
  return encode_der(key, [](evp_pkey_st* k, unsigned char** out) { return i2d_PUBKEY(k, out); },
                    "The public key has no SubjectPublicKeyInfo");
}

Result<std::string> public_key_bits(evp_pkey_st* key) {
  const std::string spki_der = CORV_TRY(public_key_spki_der(key));
  const auto* at = reinterpret_cast<const unsigned char*>(spki_der.data());
  std::unique_ptr<X509_PUBKEY, SpkiRelease> spki(d2i_X509_PUBKEY(nullptr, &at, static_cast<long>(spki_der.size())));
  const unsigned char* bits = nullptr;
  int length = 0;
  if (!spki || X509_PUBKEY_get0_param(nullptr, &bits, &length, nullptr, spki.get()) != 1) {
    return std::unexpected(ca_key_error("The public key has no key bits"));
  }
  return std::string(reinterpret_cast<const char*>(bits), static_cast<std::size_t>(length));
}

}  // namespace corvanite
