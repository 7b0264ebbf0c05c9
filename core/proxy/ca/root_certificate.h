#pragma once
// The root CA's certificate: its parameters (rebuilt from the stored id and dates, so that
// what the CA signs names exactly the stored subject as issuer), its validity, its serial
// number and its self-signed X.509 v3 form.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/proxy/ca/ca_handles.h"
#include "core/proxy/ca/ca_text.h"

namespace corvanite {

enum class CaKeyUsage : std::uint8_t { KeyCertSign, CrlSign, DigitalSignature };

struct RootCaParams {
  //! Subject (and issuer): common name, organisation, organisational unit, in this order.
  std::string common_name;
  std::string organization;
  std::string organizational_unit;
  CaDate not_before;  //!< at 00:00:00 UTC
  CaDate not_after;   //!< at 00:00:00 UTC
  std::array<CaKeyUsage, 3> key_usages{};  //!< critical
  std::uint8_t path_length = 0;            //!< basic constraints (critical): CA, this path length
  //! The subject key identifier is the first 20 bytes of the SHA-256 of the key's bits
  //! (OpenSSL's own method is SHA-1); no authority key identifier, alternative name or
  //! extended key usage.
};

//! The parameters of the CA with this id valid from `first_day` to `last_day`.
RootCaParams root_ca_params(std::string_view id, const CaDate& first_day, const CaDate& last_day);

struct RootCaValidity {
  CaDate first_day;
  CaDate last_day;
};

//! A new CA's validity: from the UTC calendar day of the moment 24 hours before `now` to
//! the same month ten years later, the day of month capped at 28.
RootCaValidity root_ca_validity(std::chrono::system_clock::time_point now);

//! 16 bytes of a fresh random UUID (version 4), the highest bit cleared so that the number
//! is positive.
std::string new_root_ca_serial();

//! The first 20 bytes of the SHA-256 of the key's bits.
Result<std::string> sha256_key_identifier(evp_pkey_st* key);

//! The self-signed certificate (ECDSA with SHA-256) as DER; TlsError "Certificate
//! generation failed: <cause>".
Result<std::string> sign_root_certificate(const RootCaParams& params, evp_pkey_st* key, std::string_view serial);

}  // namespace corvanite
