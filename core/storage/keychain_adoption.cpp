/*
 * Copies keychain entries that record no owner to an owner worked out for each id, then clears the
 * database rows that asked for it. The pending flag and the ledger are read under the database
 * lock, which is let go before the keychain is listed. Clearing the rows comes last: an error on
 * the way returns early and leaves them, so the next call goes through the ids again and passes
 * over those whose owner has an entry by then.
 */
#include "core/storage/keychain_adoption.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/storage/collection_secret_ids.h"
#include "core/storage/collection_secret_namers.h"
#include "core/storage/database.h"
#include "core/storage/keychain_entry_index.h"
#include "core/storage/secret_vault.h"

namespace corvanite {

namespace {

struct AdoptionPlan {
  bool pending = false;
  //! The last version's table of owners: secret id -> collection id.
  std::map<std::string, std::string> ledger;
};

Result<AdoptionPlan> read_plan(const Storage& storage) {
  AdoptionPlan plan;
  auto guard = CORV_TRY(lock_db(storage));
  try {
    auto& db = guard.db();
    plan.pending = db.execAndGet("SELECT count(*) FROM keychain_adoption").getInt64() > 0;
    // Without the table the plan stays pending with an empty ledger, and collection secrets then
    // depend on the namers alone.
    if (!plan.pending || !db.tableExists("keychain_owners")) return plan;
    SQLite::Statement rows(db, "SELECT secret_id, collection_id FROM keychain_owners");
    while (rows.executeStep()) plan.ledger.insert_or_assign(rows.getColumn(0).getString(), rows.getColumn(1).getString());
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  return plan;
}

Status note_adopted(const Storage& storage) {
  auto guard = CORV_TRY(lock_db(storage));
  try {
    WriteTransaction transaction(guard.db());
    // One transaction for both: were the table dropped and the rows left, the next run would still
    // be pending but have no ledger to go by.
    guard.db().exec("DELETE FROM keychain_adoption; DROP TABLE IF EXISTS keychain_owners;");
    transaction.commit();
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  return {};
}

//! The owner that takes the entry of `id`; none when nobody does.
std::optional<KeychainOwner> adopting_owner(const SecretVault& vault, const AdoptionPlan& plan, const std::string& id) {
  if (!is_collection_secret_id(id)) return KeychainOwner{vault.data_folder, {}, std::string()};
  // A ledger row with an empty collection id counts as no answer and falls through to the namers.
  if (const auto known = plan.ledger.find(id); known != plan.ledger.end() && !known->second.empty()) {
    return KeychainOwner{vault.data_folder, known->second, std::nullopt};
  }
  const std::vector<std::string> naming =
      vault.namers ? vault.namers->collections_naming(id) : std::vector<std::string>{};
  // With no collection naming the id, or two, nobody is chosen and the id is skipped.
  if (naming.size() != 1) return std::nullopt;
  return KeychainOwner{vault.data_folder, naming.front(), std::nullopt};
}

//! Whether the owner has an entry of its own among `entries` (for any file).
bool has_own_entry(const std::vector<KeychainEntry>& entries, const KeychainOwner& owner) {
  for (const KeychainEntry& entry : entries) {
    if (entry.owner.data_folder == owner.data_folder && entry.owner.collection == owner.collection) return true;
  }
  return false;
}

}  // namespace

Result<std::size_t> adopt_entries_without_owner(const Storage& storage) {
  const SecretVault& vault = storage.vault;
  const AdoptionPlan plan = CORV_TRY(read_plan(storage));
  if (!plan.pending) return 0;
  // Returns without noting the adoption, so it stays pending for a start that has a store and a
  // data folder.
  if (!vault.store || vault.data_folder.empty()) return 0;
  // The keychain is asked with no database lock held.
  const auto listed = CORV_TRY(vault.store->list(vault.service, {}));
  std::map<std::string, std::vector<KeychainEntry>> by_id;
  for (const KeychainEntry& entry : listed) by_id[entry.id].push_back(entry);
  std::size_t copied = 0;
  for (const auto& [id, entries] : by_id) {
    const bool unowned = std::any_of(entries.begin(), entries.end(),
                                     [](const KeychainEntry& entry) { return entry.owner.records_none(); });
    if (!unowned) continue;
    const auto owner = adopting_owner(vault, plan, id);
    if (!owner || has_own_entry(entries, *owner)) continue;
    auto value = vault.store->read(vault.service, id, KeychainOwner{});
    if (!value) {
      // The entry may have gone since the listing; that skips one id, while other errors end the
      // run.
      if (value.error().kind == CoreErrorKind::NotFound) continue;
      return std::unexpected(std::move(value).error());
    }
    CORV_TRY(vault.store->write(vault.service, id, *owner, *value));
    if (vault.index) vault.index->add({id, *owner});
    ++copied;
  }
  // Reached with ids skipped too: those are not tried again.
  CORV_TRY(note_adopted(storage));
  return copied;
}

}  // namespace corvanite
