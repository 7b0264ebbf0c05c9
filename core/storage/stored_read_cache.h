#pragma once
// Reads of small, rarely written tables kept between their writes: the send road reads the
// settings documents (globals, collection variables, network settings) and the
// environments on every send, while they change only when a command, a script, an import
// or a migration writes them. The connection's update hook counts every row change of
// those tables (database.h); a kept read is used only while its table's count is still the
// one it was read at, so a change made through the connection is never missed, whoever
// makes it; a commit by another connection (`PRAGMA data_version`) counts as a change of
// every watched table.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/error.h"
#include "core/storage/storage.h"

namespace SQLite {
class Database;
}

namespace corvanite {

//! The kept reads of the watched tables, each under a key of its reader's choosing.
class StoredReadCache {
 public:
  //! The value kept under `key` if it was read while the table stood at `version`.
  std::shared_ptr<const void> find(WatchedTable table, std::string_view key, std::uint64_t version) const;
  //! Keeps a value read while the table stood at `version` (under the database lock). A
  //! read of an older version than the kept ones is dropped; a newer one replaces them all.
  void keep(WatchedTable table, std::string_view key, std::uint64_t version, std::shared_ptr<const void> value);

 private:
  //! Keys a table keeps at most; past that its reads start over (settings keys are few).
  static constexpr std::size_t kMaxKeysPerTable = 256;
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
  };
  struct TableReads {
    std::uint64_t version = 0;
    std::unordered_map<std::string, std::shared_ptr<const void>, KeyHash, std::equal_to<>> values;
  };
  mutable std::mutex mutex_;
  TableReads tables_[kWatchedTableCount];
};

//! The value `read` gives from the table's rows, from the cache while the table has not
//! changed, else read under the database lock and kept. `read` takes the connection and
//! returns Result<T>; it may throw SQLite's exceptions, which become StorageError.
template <class T, class Read>
Result<std::shared_ptr<const T>> read_through_cache(const Storage& storage, WatchedTable table, std::string_view key,
                                                    Read&& read) {
  DbHandle& handle = *storage.db;
  auto guard = CORV_TRY(lock_db(storage));
  std::shared_ptr<const T> value;
  try {
    // Under the lock no write is half-way: what is read now is what this version holds.
    guard.note_other_connections_writes();
    const std::uint64_t version = handle.table_version(table);
    if (auto kept = handle.read_cache().find(table, key, version)) {
      return std::static_pointer_cast<const T>(std::move(kept));
    }
    Result<T> fresh = read(guard.db());
    if (!fresh) return std::unexpected(std::move(fresh).error());
    value = std::make_shared<const T>(std::move(*fresh));
    handle.read_cache().keep(table, key, version, value);
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  return value;
}

}  // namespace corvanite
