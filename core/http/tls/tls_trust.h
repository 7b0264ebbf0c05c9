#pragma once
// What a TLS connection needs from its configuration's shared context beyond
// `TlsClientSetup`: its own verifier attached to its SSL object, and the lookup of the
// trusted certificate that issued a chain's last certificate. OpenSSL types stay opaque.

#include <string>

struct x509_st;
struct X509_name_st;

namespace corvanite {

struct TlsClientSetup;

//! Hands the setup's verifier (this connection's verdict slot and mode) to a fresh SSL
//! object made from the setup's context, for the lifetime of that object. A connection
//! without one rejects every certificate it would have to judge. False when OpenSSL
//! refuses.
bool attach_tls_verifier(void* ssl, const TlsClientSetup& setup);

//! The certificate that issued a certificate whose issuer name is `issuer`: the first
//! whose subject has the same name bytes among the setup's CA bundle, in file order,
//! then among the system roots, in load order. Null when none. Found through indexes
//! made once per context and per process: nothing is parsed here. The certificate lives
//! as long as the setup's context (bundle) or the process (system roots).
x509_st* find_trusted_issuer(const TlsClientSetup& setup, const X509_name_st* issuer);

//! The DER bytes of a certificate name (compared byte for byte to match issuers and
//! subjects); empty when OpenSSL cannot encode it.
std::string x509_name_der(const X509_name_st* name);

}  // namespace corvanite
