#pragma once
// TLS sessions of earlier handshakes with an origin, offered again when a fresh
// connection to the same origin is opened, so that it resumes instead of making a full
// handshake. A session is kept under a key its user makes of everything that must be the
// same for it to be offered again (host, port, whether the certificate was checked); it
// comes from a handshake that succeeded, with its certificate check, and is offered only
// under the same key. Sessions come in when the handshake ends (TLS 1.2) or with the
// server's tickets after it (TLS 1.3), through the client contexts' new-session hook.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

struct ssl_st;
struct ssl_ctx_st;
struct ssl_session_st;

namespace corvanite {

class TlsSessionStore {
 public:
  //! Keys kept at most; a new key past it replaces one of the others.
  static constexpr std::size_t kMaxKeys = 512;

  TlsSessionStore() = default;
  ~TlsSessionStore();
  TlsSessionStore(const TlsSessionStore&) = delete;
  TlsSessionStore& operator=(const TlsSessionStore&) = delete;

  //! A copy of the last session kept for `key`, the caller's to free (SSL_SESSION_free),
  //! or null. Thread-safe.
  ssl_session_st* find(const std::string& key) const;
  //! Keeps `session` for `key`, the reference passing to the store. Thread-safe.
  void keep(const std::string& key, ssl_session_st* session);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, ssl_session_st*> sessions_;
};

//! Where one connection's sessions go and what it may resume.
struct TlsResumption {
  std::shared_ptr<TlsSessionStore> store;
  std::string key;
};

//! Lets a client context hand new sessions to the store its connections name (see
//! offer_tls_resumption); a connection that names none keeps nothing.
void enable_tls_session_hook(ssl_ctx_st* ctx);

//! Offers the session kept under the resumption's key, when there is one, and names the
//! store for the sessions the connection gets. Before the handshake. False when OpenSSL
//! could not take it (the connection then makes a full handshake).
bool offer_tls_resumption(ssl_st* ssl, const TlsResumption& resumption);

}  // namespace corvanite
