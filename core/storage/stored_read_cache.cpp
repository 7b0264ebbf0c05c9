/*
 * Keeps each watched table's reads for one version at a time, behind one mutex that guards both
 * lookup and replacement.
 */
#include "core/storage/stored_read_cache.h"

namespace corvanite {

std::shared_ptr<const void> StoredReadCache::find(WatchedTable table, std::string_view key,
                                                  std::uint64_t version) const {
  std::lock_guard lock(mutex_);
  const TableReads& reads = tables_[static_cast<std::size_t>(table)];
  if (reads.version != version) return nullptr;
  const auto it = reads.values.find(key);
  return it == reads.values.end() ? nullptr : it->second;
}

void StoredReadCache::keep(WatchedTable table, std::string_view key, std::uint64_t version,
                           std::shared_ptr<const void> value) {
  std::lock_guard lock(mutex_);
  TableReads& reads = tables_[static_cast<std::size_t>(table)];
  if (version < reads.version) return;
  // A full table is emptied even when `key` is already kept: at 256 keys, one more keep at the
  // same version leaves just that value.
  if (version > reads.version || reads.values.size() >= kMaxKeysPerTable) {
    reads.values.clear();
    reads.version = version;
  }
  reads.values.insert_or_assign(std::string(key), std::move(value));
}

}  // namespace corvanite
