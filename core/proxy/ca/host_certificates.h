#pragma once
// The certificates the root CA makes for the hosts whose TLS the proxy terminates: one
// per host, named by its alternative name (an IP address or an ASCII DNS name), carrying
// the CA's shared leaf key and signed by the CA, and the server TLS context that presents
// it (the chain leaf then root, ALPN "http/1.1" only). A CA keeps the contexts of its
// last 512 hosts, least recently used out; a new CA starts with none.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/error.h"

struct ssl_ctx_st;

namespace corvanite {

struct RootCa;

inline constexpr std::size_t kHostCertCacheCapacity = 512;

//! One host's server side: shared, never changed once made.
using HostTlsContext = std::shared_ptr<ssl_ctx_st>;

//! The contexts a CA made, by normalised host. Its lock is held for one lookup or one
//! insertion, never while a certificate is signed.
class HostCertCache {
 public:
  //! The host's context, marked as used now; none when it is not cached.
  HostTlsContext find(const std::string& host);
  //! Stores `context` for `host` (replacing one stored meanwhile), first evicting the
  //! least recently used entry when the cache is full.
  void store(const std::string& host, HostTlsContext context);
  std::size_t size() const;

 private:
  struct Entry {
    HostTlsContext context;
    std::uint64_t used = 0;
  };
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::uint64_t tick_ = 0;
};

//! The leaf certificate for a normalised host as DER: serial of 16 random bytes; subject
//! CN the host (only when at most 64 bytes) and O "Corvanite proxy"; issuer the CA's
//! subject; valid from 00:00 UTC of the day 48 hours before `now` for 365 days; one
//! alternative name; key usage digital signature (critical); extended key usage server
//! authentication; authority key identifier the CA's key identifier; the CA's leaf key.
//! TlsError "Certificate generation failed: <cause>", among them "the host is not a single
//! DNS name or IP address" for a wildcard, a name that is not ASCII letters, digits and
//! inner hyphens in labels of 1 to 63 bytes, or one over 253 bytes.
Result<std::string> sign_host_certificate(const RootCa& ca, std::string_view host,
                                          std::chrono::system_clock::time_point now);

//! The host's server context, from the CA's cache or made now: TlsError "No host name to
//! issue a certificate for", "Certificate generation failed: <cause>", "TLS setup failed:
//! <cause>". Nothing is cached for a host that failed.
Result<HostTlsContext> issue_leaf_certificate(const RootCa& ca, std::string_view host,
                                              std::chrono::system_clock::time_point now);

}  // namespace corvanite
