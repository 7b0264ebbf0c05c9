#include "core/proxy/ca/root_certificate.h"

#include <ctime>
#include <memory>

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "core/proxy/ca/ca_keys.h"
#include "core/proxy/ca/stored_ca.h"
#include "core/util/crypto.h"
#include "core/util/hex.h"
#include "core/util/uuid.h"

namespace corvanite {

namespace {

constexpr std::size_t kKeyIdentifierBytes = 20;

CoreError generation_failed(std::string_view cause) {
  return CoreError{CoreErrorKind::TlsError, "Certificate generation failed: " + std::string(cause)};
}

CoreError generation_failed_in_openssl(std::string_view step) {
  return generation_failed(take_openssl_error(step));
}

std::time_t midnight_utc(const CaDate& date) {
  const std::chrono::sys_days day{std::chrono::year_month_day{std::chrono::year(date.year),
                                                              std::chrono::month(date.month),
                                                              std::chrono::day(date.day)}};
  return std::chrono::system_clock::to_time_t(std::chrono::system_clock::time_point(day));
}

std::string_view key_usage_name(CaKeyUsage usage) {
  switch (usage) {
    case CaKeyUsage::KeyCertSign: return "keyCertSign";
    case CaKeyUsage::CrlSign: return "cRLSign";
    case CaKeyUsage::DigitalSignature: return "digitalSignature";
  }
  return "";
}

//! Adds an extension given in OpenSSL's configuration syntax ("critical,CA:TRUE").
bool add_config_extension(X509* cert, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  if (!extension) return false;
  const bool added = X509_add_ext(cert, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

bool set_serial(X509* cert, std::string_view serial) {
  BIGNUM* number = BN_bin2bn(reinterpret_cast<const unsigned char*>(serial.data()), static_cast<int>(serial.size()),
                             nullptr);
  if (!number) return false;
  ASN1_INTEGER* integer = BN_to_ASN1_INTEGER(number, nullptr);
  BN_free(number);
  if (!integer) return false;
  const bool set = X509_set_serialNumber(cert, integer) == 1;
  ASN1_INTEGER_free(integer);
  return set;
}

bool set_name(X509* cert, const RootCaParams& params) {
  X509_NAME* name = X509_get_subject_name(cert);
  for (const auto& [field, value] : {std::pair<const char*, const std::string*>{"CN", &params.common_name},
                                     {"O", &params.organization},
                                     {"OU", &params.organizational_unit}}) {
    if (X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value->data()),
                                   static_cast<int>(value->size()), -1, 0) != 1) {
      return false;
    }
  }
  return X509_set_issuer_name(cert, name) == 1;
}

bool set_subject_key_identifier(X509* cert, std::string_view identifier) {
  ASN1_OCTET_STRING* octets = ASN1_OCTET_STRING_new();
  if (!octets) return false;
  const bool set =
      ASN1_OCTET_STRING_set(octets, reinterpret_cast<const unsigned char*>(identifier.data()),
                            static_cast<int>(identifier.size())) == 1 &&
      X509_add1_ext_i2d(cert, NID_subject_key_identifier, octets, 0, X509V3_ADD_DEFAULT) == 1;
  ASN1_OCTET_STRING_free(octets);
  return set;
}

}  // namespace

RootCaParams root_ca_params(std::string_view id, const CaDate& first_day, const CaDate& last_day) {
  RootCaParams params;
  params.common_name = std::string(kRootCaNamePrefix) + std::string(id);
  params.organization = "Corvanite";
  params.organizational_unit = "Local HTTPS debugging proxy";
  params.not_before = first_day;
  params.not_after = last_day;
  params.key_usages = {CaKeyUsage::KeyCertSign, CaKeyUsage::CrlSign, CaKeyUsage::DigitalSignature};
  params.path_length = 0;
  return params;
}

RootCaValidity root_ca_validity(std::chrono::system_clock::time_point now) {
  const auto day_before = std::chrono::floor<std::chrono::days>(now - std::chrono::hours(24));
  const std::chrono::year_month_day first{day_before};
  const CaDate first_day{static_cast<int>(first.year()), static_cast<std::uint8_t>(unsigned(first.month())),
                         static_cast<std::uint8_t>(unsigned(first.day()))};
  CaDate last_day = first_day;
  last_day.year += 10;
  if (last_day.day > 28) last_day.day = 28;
  return {first_day, last_day};
}

std::string new_root_ca_serial() {
  std::string serial = hex_decode(uuid_v4_hex()).value();
  serial[0] = static_cast<char>(static_cast<unsigned char>(serial[0]) & 0x7f);
  return serial;
}

Result<std::string> sha256_key_identifier(evp_pkey_st* key) {
  const std::string bits = CORV_TRY(public_key_bits(key));
  return digest_bytes(DigestAlgorithm::Sha256, bits).substr(0, kKeyIdentifierBytes);
}

Result<std::string> sign_root_certificate(const RootCaParams& params, evp_pkey_st* key, std::string_view serial) {
  if (!is_calendar_date(params.not_before) || !is_calendar_date(params.not_after)) {
    return std::unexpected(generation_failed("the validity dates are not calendar dates"));
  }
  CaCert cert(X509_new());
  if (!cert) return std::unexpected(generation_failed_in_openssl("no memory for the certificate"));
  X509* x = cert.get();
  if (X509_set_version(x, X509_VERSION_3) != 1 || !set_serial(x, serial)) {
    return std::unexpected(generation_failed_in_openssl("the serial number was refused"));
  }
  if (!set_name(x, params)) return std::unexpected(generation_failed_in_openssl("the subject was refused"));
  if (!ASN1_TIME_set(X509_getm_notBefore(x), midnight_utc(params.not_before)) ||
      !ASN1_TIME_set(X509_getm_notAfter(x), midnight_utc(params.not_after))) {
    return std::unexpected(generation_failed_in_openssl("the validity was refused"));
  }
  if (X509_set_pubkey(x, key) != 1) return std::unexpected(generation_failed_in_openssl("the public key was refused"));

  std::string usages = "critical";
  for (const CaKeyUsage usage : params.key_usages) {
    usages += ',';
    usages += key_usage_name(usage);
  }
  auto identifier = sha256_key_identifier(key);
  if (!identifier) return std::unexpected(generation_failed(identifier.error().message));
  if (!add_config_extension(x, NID_basic_constraints, "critical,CA:TRUE,pathlen:" + std::to_string(params.path_length)) ||
      !add_config_extension(x, NID_key_usage, usages) || !set_subject_key_identifier(x, *identifier)) {
    return std::unexpected(generation_failed_in_openssl("an extension was refused"));
  }
  if (X509_sign(x, key, EVP_sha256()) <= 0) return std::unexpected(generation_failed_in_openssl("signing failed"));

  unsigned char* out = nullptr;
  const int length = i2d_X509(x, &out);
  if (length <= 0) return std::unexpected(generation_failed_in_openssl("the certificate has no DER form"));
  std::string der(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length));
  OPENSSL_free(out);
  return der;
}

}  // namespace corvanite
