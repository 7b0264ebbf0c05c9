#pragma once
// The root CA's keys: ECDSA P-256 pairs from the system's secure random source, their
// PKCS#8 forms (the keychain holds the PEM one) and their SubjectPublicKeyInfo.

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/proxy/ca/ca_handles.h"

namespace corvanite {

//! A new P-256 key pair; TlsError "Certificate generation failed: <cause>".
Result<CaKey> generate_p256_key();

//! The private key as PKCS#8 DER.
Result<std::string> private_key_pkcs8_der(evp_pkey_st* key);

//! The private key as PKCS#8 PEM ("PRIVATE KEY", CRLF lines of 64 characters).
Result<std::string> private_key_pkcs8_pem(evp_pkey_st* key);

//! The key pair held by a PEM text: its first block (BEGIN and END labels equal, the label
//! otherwise ignored) read as a PKCS#8 private key. The error says why not.
Result<CaKey> read_private_key_pem(std::string_view text);

//! The DER of the key's SubjectPublicKeyInfo.
Result<std::string> public_key_spki_der(evp_pkey_st* key);

//! The bits of the key's subjectPublicKey (for P-256 the uncompressed point).
Result<std::string> public_key_bits(evp_pkey_st* key);

}  // namespace corvanite
