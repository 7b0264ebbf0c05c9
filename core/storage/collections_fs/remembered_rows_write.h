#pragma once
// The one way the engine's memories of collections (which file holds each request id,
// which owner each keychain entry was stored for) reach their tables: in one write
// transaction, tried once without waiting (try_at_once, store_retry.h). A database that
// another program holds refuses it at once; the memory keeps the change and writes it with
// its next one, so that no read of a collection and no save waits for the database.

#include <functional>
#include <memory>

#include <SQLiteCpp/Database.h>

#include "core/error.h"

namespace corvanite {

class DbHandle;

//! Runs `write` inside one write transaction, tried once without a busy wait; its
//! StorageError when the database is held, or the write fails.
Status write_remembered_rows_now(const std::shared_ptr<DbHandle>& db,
                                 const std::function<void(SQLite::Database&)>& write);

}  // namespace corvanite
