#pragma once
// The root CA in memory, assembled from its stored record and its key: what signs host
// certificates, the shared key those certificates carry, the facts for display, and the
// public certificate file kept up to date beside it.

#include <filesystem>
#include <memory>
#include <string>

#include "core/error.h"
#include "core/proxy/ca/ca_handles.h"
#include "core/proxy/ca/host_certificates.h"
#include "core/proxy/ca/root_certificate.h"
#include "core/proxy/ca/stored_ca.h"
#include "core/proxy/proxy_types.h"

namespace corvanite {

//! The CA's key with the parameters rebuilt from its stored id and dates.
struct CaSigner {
  CaKey key;
  RootCaParams params;
};

//! Shared read-only by every task that holds it once assembled.
struct RootCa {
  RootCa() = default;
  RootCa(const RootCa&) = delete;
  RootCa& operator=(const RootCa&) = delete;
  ~RootCa();

  CaSigner signer;
  std::string cert_pem;  //!< the stored certificate text, unchanged
  //! A P-256 pair made at each assembly; every host certificate of this CA carries it.
  CaKey leaf_key;
  std::string leaf_key_der;  //!< PKCS#8 DER of `leaf_key`, for the TLS server side
  ProxyCaInfo info;
  std::string cert_der;
  //! The server contexts of the hosts this CA made certificates for; goes with the CA.
  mutable HostCertCache leaf_cache;
};

//! Assembles the CA of a record and its key, or fails with a TlsError, in this order: "The
//! stored Root CA certificate is not valid PEM", "The stored Root CA certificate does not
//! parse: <why>", "The keychain key does not belong to the stored Root CA" (the
//! SubjectPublicKeyInfo differs), "Bad CA dates" (unreadable, or no real date), "Certificate
//! generation failed: <why>" (the leaf key). Then the public file in `ca_dir` is rewritten
//! when it cannot be read or differs from the record's certificate; failing to do so
//! fails nothing.
Result<std::shared_ptr<const RootCa>> write_ca_public_pem(const StoredCa& record, CaKey key,
                                                           const std::filesystem::path& ca_dir);

}  // namespace corvanite
