#include "core/proxy/root_ca_loading.h"

#include <fmt/core.h>
#include <openssl/crypto.h>

#include "core/proxy/ca/ca_keys.h"
#include "core/proxy/ca/create_root_ca.h"
#include "core/proxy/ca/root_ca.h"
#include "core/proxy/ca/stored_ca.h"
#include "core/proxy/proxy_server.h"
#include "core/runtime/blocking.h"
#include "core/storage/store_retry.h"
#include "core/storage/held_refusal.h"

namespace corvanite {

namespace {

using SharedRootCa = std::shared_ptr<const RootCa>;

//! What the keychain holds for the record: the key text, nothing when it has no entry,
//! or the keychain's failure. Read from the keychain itself: the vault's get_secret would
//! report a locked keychain as a missing entry.
Result<std::optional<std::string>> read_root_ca_key_text(const Storage& storage, const StoredCa& record) {
  const std::string slot = root_ca_key_slot(record.id);
  if (!storage.vault.store) {
    return make_error(CoreErrorKind::SecretVaultError,
                      fmt::format("The Root CA key '{}' cannot be read: no OS keychain is configured.", slot));
  }
  auto text = read_keychain_entry(storage.vault, slot);
  if (text) return std::optional<std::string>(std::move(*text));
  if (text.error().kind == CoreErrorKind::NotFound) return std::optional<std::string>{};
  return make_error(CoreErrorKind::SecretVaultError,
                    fmt::format("The Root CA key '{}' could not be read from the OS keychain: {}", slot,
                                text.error().message));
}

//! The stored CA when it can be used; nothing when a new one must replace it.
Result<std::optional<SharedRootCa>> assemble_stored_root_ca(ProxyServer& server) {
  const auto record = CORV_TRY(read_stored_ca(server.storage));
  if (!record) return std::optional<SharedRootCa>{};
  auto key_text = CORV_TRY(read_root_ca_key_text(server.storage, *record));
  if (!key_text) return std::optional<SharedRootCa>{};
  auto key = read_private_key_pem(*key_text);
  OPENSSL_cleanse(key_text->data(), key_text->size());
  if (!key) return std::optional<SharedRootCa>{};
  auto ca = write_ca_public_pem(*record, std::move(*key), server.ca_dir);
  if (!ca) return std::optional<SharedRootCa>{};
  return std::optional<SharedRootCa>(std::move(*ca));
}

void keep_root_ca(ProxyServer& server, const SharedRootCa& ca) {
  std::lock_guard lock(server.ca_mutex);
  server.ca = ca;
}

SharedRootCa root_ca_in_memory(ProxyServer& server) {
  std::lock_guard lock(server.ca_mutex);
  return server.ca;
}

//! The body of a load, on the blocking pool.
Result<SharedRootCa> load_root_ca_blocking(ProxyServer& server) {
  std::lock_guard work(server.ca_work_mutex);
  if (auto ca = root_ca_in_memory(server)) return ca;
  auto stored = CORV_TRY(assemble_stored_root_ca(server));
  SharedRootCa ca;
  if (stored) ca = std::move(*stored);
  else ca = CORV_TRY(create_root_ca(server.storage, server.ca_dir, server.ca_clock()));
  keep_root_ca(server, ca);
  return ca;
}

Result<SharedRootCa> regenerate_root_ca_blocking(ProxyServer& server) {
  std::lock_guard work(server.ca_work_mutex);
  SharedRootCa ca = CORV_TRY(create_root_ca(server.storage, server.ca_dir, server.ca_clock()));
  keep_root_ca(server, ca);
  return ca;
}

}  // namespace

boost::asio::awaitable<Result<SharedRootCa>> load_root_ca(ProxyServer& server, boost::asio::thread_pool& pool) {
  if (auto ca = root_ca_in_memory(server)) co_return ca;
  // The first load writes a new authority: tried as every write that may meet the
  // database held (store_retry.h), each try one load shared by every caller meanwhile. A
  // try whose record is not committed leaves nothing of its authority in use, and the
  // next try makes it again.
  auto try_once = [&server, &pool](bool) {
    auto load = [keep = server.shared_from_this()] {
      auto at_once = [&keep] { return load_root_ca_blocking(*keep); };
      return try_at_once(at_once);
    };
    return server.ca_load.join(pool, std::move(load));
  };
  const std::shared_ptr<DbHandle>& db = server.storage.db;
  auto loading = write_while_held_by<Result<SharedRootCa>>(db, HeldWriteTries::answered_within(*db), std::move(try_once));
  co_return refused_while_held(co_await std::move(loading), "the proxy's certificate authority was not made");
}

boost::asio::awaitable<Result<SharedRootCa>> regenerate_root_ca(ProxyServer& server, boost::asio::thread_pool& pool) {
  // Tried as every write that may meet the database held (store_retry.h): a try whose
  // record is not committed leaves the old authority whole (its key's new slot abandoned,
  // the public file written only after the commit), and the next try makes a new one.
  auto regenerate = [keep = server.shared_from_this()] { return regenerate_root_ca_blocking(*keep); };
  const std::shared_ptr<DbHandle>& db = server.storage.db;
  auto regenerating = write_while_held(pool, db, HeldWriteTries::answered_within(*db), std::move(regenerate));
  co_return refused_while_held(co_await std::move(regenerating),
                               "no new certificate authority was made; the one in use stays");
}

}  // namespace corvanite
