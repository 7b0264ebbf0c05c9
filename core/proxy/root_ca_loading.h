#pragma once
// Obtaining the proxy's root CA: the one in memory, else the stored one assembled from
// its record and its keychain key, else a new one. The work (keychain, database, key
// generation, the public file) runs on the blocking pool behind one shared load, so no
// io thread waits on it and concurrent first callers make at most one CA.
//
// A new CA is made only when none can be used: no record, a record that cannot be read,
// its key missing from the keychain (NotFound), a key that cannot be read or belongs to
// another CA, a certificate or dates that do not read. A keychain that fails otherwise
// (locked, not answering) and a database that cannot be read are errors: the CA every
// device trusts is kept, with its key, for the next attempt.

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"

namespace boost::asio {
class thread_pool;
}

namespace corvanite {

struct ProxyServer;
struct RootCa;

//! The CA in memory, loading or creating it when there is none. Fails with the
//! keychain's SecretVaultError, the database's StorageError, or the error of making a new
//! CA; the slot then stays empty and the next call tries again.
boost::asio::awaitable<Result<std::shared_ptr<const RootCa>>> load_root_ca(ProxyServer& server,
                                                                          boost::asio::thread_pool& pool);

//! Replaces the CA by a new one (the old key is retired from the keychain) and puts it in
//! memory; host certificates of the old CA go with it. A failure leaves everything as it
//! was.
boost::asio::awaitable<Result<std::shared_ptr<const RootCa>>> regenerate_root_ca(ProxyServer& server,
                                                                                boost::asio::thread_pool& pool);

}  // namespace corvanite
