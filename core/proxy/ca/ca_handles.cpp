#include "core/proxy/ca/ca_handles.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace corvanite {

void CaKeyRelease::operator()(evp_pkey_st* key) const { EVP_PKEY_free(key); }

void CaCertRelease::operator()(x509_st* cert) const { X509_free(cert); }

std::string take_openssl_error(std::string_view fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string(fallback);
  if (const char* reason = ERR_reason_error_string(code)) return reason;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace corvanite
