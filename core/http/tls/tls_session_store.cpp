#include "core/http/tls/tls_session_store.h"

#include <openssl/ssl.h>

namespace corvanite {

namespace {

//! What a connection's ex_data slot holds: its store and key, freed with the connection.
struct SessionSink {
  std::shared_ptr<TlsSessionStore> store;
  std::string key;
};

void free_session_sink(void*, void* pointer, CRYPTO_EX_DATA*, int, long, void*) {
  delete static_cast<SessionSink*>(pointer);
}

int session_sink_slot() {
  static const int slot = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, free_session_sink);
  return slot;
}

//! The contexts' new-session hook. A copy is kept: OpenSSL marks the connection's own
//! session unfit for resuming when the connection ends without a TLS close, as a
//! proxied origin connection may.
int keep_new_session(SSL* ssl, SSL_SESSION* session) {
  auto* sink = static_cast<SessionSink*>(SSL_get_ex_data(ssl, session_sink_slot()));
  if (sink == nullptr || SSL_SESSION_is_resumable(session) != 1) return 0;
  if (SSL_SESSION* copy = SSL_SESSION_dup(session)) sink->store->keep(sink->key, copy);
  return 0;
}

}  // namespace

TlsSessionStore::~TlsSessionStore() {
  for (auto& [key, session] : sessions_) SSL_SESSION_free(session);
}

SSL_SESSION* TlsSessionStore::find(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto found = sessions_.find(key);
  if (found == sessions_.end()) return nullptr;
  // A copy of its own: the connection's end may mark the session it used unfit.
  return SSL_SESSION_dup(found->second);
}

void TlsSessionStore::keep(const std::string& key, SSL_SESSION* session) {
  SSL_SESSION* replaced = nullptr;
  {
    std::lock_guard lock(mutex_);
    auto found = sessions_.find(key);
    if (found != sessions_.end()) {
      replaced = std::exchange(found->second, session);
    } else {
      if (sessions_.size() >= kMaxKeys) {
        replaced = sessions_.begin()->second;
        sessions_.erase(sessions_.begin());
      }
      sessions_.emplace(key, session);
    }
  }
  if (replaced != nullptr) SSL_SESSION_free(replaced);
}

std::size_t TlsSessionStore::size() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

void enable_tls_session_hook(SSL_CTX* ctx) {
  // Nothing is kept inside OpenSSL: the hook hands each session to its connection's store.
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(ctx, keep_new_session);
}

bool offer_tls_resumption(SSL* ssl, const TlsResumption& resumption) {
  if (!resumption.store) return true;
  auto sink = std::make_unique<SessionSink>(SessionSink{resumption.store, resumption.key});
  if (SSL_set_ex_data(ssl, session_sink_slot(), sink.get()) != 1) return false;
  sink.release();
  SSL_SESSION* session = resumption.store->find(resumption.key);
  if (session == nullptr) return true;
  const bool offered = SSL_set_session(ssl, session) == 1;
  SSL_SESSION_free(session);
  return offered;
}

}  // namespace corvanite
