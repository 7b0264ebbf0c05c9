/*
 * Keeps a journal in the database of keychain slots whose fate is still open, so that a stopped
 * save or a postponed copy can be finished at a later start. A slot is noted as pending before its
 * value is written, loses that note in the transaction that commits the row, and is noted as
 * retired once a newer row replaces it. Postponed copies share the table under a state of their
 * own, which the sweep does not select. Keychain work is done without holding the database lock.
 */
#include "core/storage/secret_slots.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/storage/database.h"
#include "core/util/time_format.h"
#include "core/util/uuid.h"

namespace corvanite {

namespace {

constexpr std::size_t kRevisionDigits = 16;
//! The journal state of a copy still to make: this prefix and the source's slot id.
constexpr std::string_view kCopyOfState = "copy-of:";

// Notes all the slots in one transaction, so a failure part way leaves none of them noted. The
// statement is reused for each slot, and SQLite takes new bindings only after a reset.
Status note_slots(const Storage& storage, const std::vector<std::string>& slots, std::string_view state) {
  if (slots.empty()) return {};
  auto guard = CORV_TRY(lock_db(storage));
  try {
    auto& db = guard.db();
    WriteTransaction transaction(db);
    SQLite::Statement insert(db,
                             "INSERT OR REPLACE INTO secret_slot_journal (slot_id, state, noted_at) VALUES (?1, ?2, ?3)");
    const std::string now = now_rfc3339_utc();
    for (const auto& slot : slots) {
      insert.bind(1, slot);
      insert.bind(2, std::string(state));
      insert.bind(3, now);
      insert.exec();
      insert.reset();
    }
    transaction.commit();
    return {};
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

//! Deletes the slots from the keychain first, then their journal entries; a failure to
//! reach the database leaves the entries for the next sweep.
void forget_slots(const Storage& storage, const std::vector<std::string>& slots) {
  if (slots.empty()) return;
  for (const auto& slot : slots) delete_secret(storage.vault, slot);
  auto guard = lock_db(storage);
  if (!guard) return;
  try {
    SQLite::Statement remove(guard->db(), "DELETE FROM secret_slot_journal WHERE slot_id = ?1");
    for (const auto& slot : slots) {
      remove.bind(1, slot);
      remove.exec();
      remove.reset();
    }
  } catch (const std::exception&) {
    // The sweep at the next start removes what is left.
  }
}

//! The journal state of a copy still to make: "copy-of:<source id>", or with the
//! collections of the source's and the copy's entries (and the file the copy is stored for)
//! "copy-of:" and a JSON array of them (a source id never begins with "[").
std::string copy_of_state(const SecretVault::DeferredCopy& copy) {
  if (copy.source_collection.empty() && copy.copy_collection.empty()) {
    return fmt::format("{}{}", kCopyOfState, copy.source_id);
  }
  nlohmann::json parts = nlohmann::json::array({copy.source_id, copy.source_collection, copy.copy_collection});
  if (!copy.copy_file.empty() || !copy.source_file.empty()) {
    parts.push_back(copy.copy_file);
    parts.push_back(copy.source_file);
  }
  return fmt::format("{}{}", kCopyOfState, parts.dump());
}

struct CopySource {
  std::string source_id, source_collection, copy_collection;
  std::optional<std::string> copy_file, source_file;
};

//! The state after "copy-of:" as copy_of_state wrote it.
CopySource read_copy_source(std::string text) {
  if (!text.starts_with('[')) return {std::move(text), {}, {}, std::nullopt, std::nullopt};
  try {
    const nlohmann::json parts = nlohmann::json::parse(text);
    CopySource source{parts.at(0).get<std::string>(), parts.at(1).get<std::string>(), parts.at(2).get<std::string>(),
                      std::nullopt, std::nullopt};
    const auto file_at = [&parts](std::size_t at) -> std::optional<std::string> {
      // A missing or empty file becomes nullopt, not "": a vault with a file set, even an empty
      // one, would look for an entry stored for that file instead of asking which file keeps the
      // owner.
      if (parts.size() <= at || parts.at(at).get<std::string>().empty()) return std::nullopt;
      return parts.at(at).get<std::string>();
    };
    source.copy_file = file_at(3);
    source.source_file = file_at(4);
    return source;
  } catch (const std::exception&) {
    return {std::move(text), {}, {}, std::nullopt, std::nullopt};
  }
}

std::vector<std::string> slot_ids(const std::vector<PendingSecret>& secrets) {
  std::vector<std::string> ids;
  ids.reserve(secrets.size());
  for (const auto& secret : secrets) ids.push_back(secret.slot_id);
  return ids;
}

}  // namespace

std::string new_secret_revision() {
  return uuid_v4_hex().substr(0, kRevisionDigits);
}

std::string revision_secret_id(std::string_view base_id, std::string_view revision) {
  std::string out(base_id);
  out += '#';
  out += revision;
  return out;
}

// The notes are committed before the first keychain write, so no value is ever in the keychain
// without a note that leads to it. If one write fails, all the slots are abandoned, including
// those not yet written.
Status begin_secret_slots(const Storage& storage, const std::vector<PendingSecret>& secrets) {
  if (secrets.empty()) return {};
  CORV_TRY(note_slots(storage, slot_ids(secrets), "pending"));
  for (std::size_t i = 0; i < secrets.size(); ++i) {
    // set_secret would hand back a value that looks like a "$keychain:" reference without storing
    // it; this call stores any text as it is.
    auto stored = store_secret_value(storage.vault, secrets[i].slot_id, secrets[i].value);
    if (!stored) {
      abandon_secret_slots(storage, secrets);
      return std::unexpected(std::move(stored).error());
    }
  }
  return {};
}

// Takes no lock, opens no transaction and catches nothing: the caller holds the database, and an
// SQLite exception must reach it so that the row and the journal roll back together.
void settle_secret_slots(SQLite::Database& db, const std::vector<PendingSecret>& secrets,
                         const std::vector<std::string>& retired) {
  SQLite::Statement settle(db, "DELETE FROM secret_slot_journal WHERE slot_id = ?1");
  for (const auto& secret : secrets) {
    settle.bind(1, secret.slot_id);
    settle.exec();
    settle.reset();
  }
  SQLite::Statement retire(db,
                           "INSERT OR REPLACE INTO secret_slot_journal (slot_id, state, noted_at) VALUES (?1, 'retired', ?2)");
  const std::string now = now_rfc3339_utc();
  for (const auto& slot : retired) {
    retire.bind(1, slot);
    retire.bind(2, now);
    retire.exec();
    retire.reset();
  }
}

// Must not run before the commit, since until then the old row still names these slots.
void release_retired_slots(const Storage& storage, const std::vector<std::string>& retired) {
  forget_slots(storage, retired);
}

void abandon_secret_slots(const Storage& storage, const std::vector<PendingSecret>& secrets) {
  forget_slots(storage, slot_ids(secrets));
}

// A save between its begin and settle steps also has pending slots, so running this beside one
// would delete the values it is about to name.
Result<std::size_t> sweep_secret_slot_journal(const Storage& storage) {
  std::vector<std::string> slots;
  {
    auto guard = CORV_TRY(lock_db(storage));
    try {
      SQLite::Statement query(guard.db(),
                              "SELECT slot_id FROM secret_slot_journal WHERE state IN ('pending', 'retired') "
                              "ORDER BY rowid");
      while (query.executeStep()) slots.push_back(query.getColumn(0).getString());
    } catch (const std::exception& e) {
      return std::unexpected(storage_error_from_sqlite(e));
    }
  }
  // The lock taken for the query is released by now; forget_slots takes it again after its
  // keychain deletes.
  forget_slots(storage, slots);
  return slots.size();
}

void attach_deferred_secret_copies(Storage& storage) {
  // A weak pointer, because copies of the vault share this callback and a strong one would keep
  // the database open for as long as any of them lives.
  std::weak_ptr<DbHandle> handle = storage.db;
  auto note = [handle](const SecretVault::DeferredCopy& copy) -> Status {
    auto db = handle.lock();
    if (!db) return make_error(CoreErrorKind::Internal, "The database is closed.");
    auto guard = CORV_TRY(lock_db(db));
    try {
      SQLite::Statement insert(guard.db(),
                               "INSERT OR REPLACE INTO secret_slot_journal (slot_id, state, noted_at) VALUES (?1, ?2, ?3)");
      insert.bind(1, std::string(copy.copy_id));
      insert.bind(2, copy_of_state(copy));
      insert.bind(3, now_rfc3339_utc());
      insert.exec();
      return {};
    } catch (const std::exception& e) {
      return std::unexpected(storage_error_from_sqlite(e));
    }
  };
  storage.vault.defer_copy = std::make_shared<const SecretVault::DeferCopy>(std::move(note));
}

// Works in three steps: read the notes under the lock, copy the values without it, then lock again
// to clear the notes of the finished copies. If clearing fails, the next start finds the values in
// place and only clears the notes.
Result<std::size_t> make_deferred_secret_copies(const Storage& storage) {
  struct Copy {
    std::string copy_id;
    CopySource source;
  };
  std::vector<Copy> copies;
  {
    auto guard = CORV_TRY(lock_db(storage));
    try {
      SQLite::Statement query(guard.db(),
                              "SELECT slot_id, substr(state, ?1) FROM secret_slot_journal "
                              "WHERE substr(state, 1, ?2) = ?3 ORDER BY rowid");
      // SQLite's substr counts from 1, so with the 8 characters of "copy-of:" the source text
      // starts at position 9.
      query.bind(1, static_cast<int>(kCopyOfState.size() + 1));
      query.bind(2, static_cast<int>(kCopyOfState.size()));
      query.bind(3, std::string(kCopyOfState));
      while (query.executeStep()) {
        copies.push_back({query.getColumn(0).getString(), read_copy_source(query.getColumn(1).getString())});
      }
    } catch (const std::exception& e) {
      return std::unexpected(storage_error_from_sqlite(e));
    }
  }
  // The keychain is asked with no database lock held.
  std::vector<std::string> made;
  for (const Copy& copy : copies) {
    // The source as it was stored: for its file then, wherever that file is now.
    SecretVault source_vault = collection_vault(storage.vault, copy.source.source_collection);
    if (copy.source.source_file) source_vault.file = copy.source.source_file;
    auto source = get_secret(source_vault, copy.source.source_id);
    // The note stays, so the copy is tried again at a later start.
    if (!source) continue;
    // A value the copy got on this keychain since (typed and saved) is the newer one.
    SecretVault target = collection_vault(storage.vault, copy.source.copy_collection);
    if (copy.source.copy_file) target.file = copy.source.copy_file;
    // A slot that already reads is left as it is but still counts as made, so its note is cleared.
    // A failed store keeps the note.
    if (!get_secret(target, copy.copy_id) && !store_secret_value(target, copy.copy_id, *source)) continue;
    made.push_back(copy.copy_id);
  }
  if (made.empty()) return made.size();
  auto guard = CORV_TRY(lock_db(storage));
  try {
    // The state is checked again because the lock was released in between: a slot that has been
    // retired since then keeps its entry for the sweep.
    SQLite::Statement remove(guard.db(), "DELETE FROM secret_slot_journal WHERE slot_id = ?1 AND substr(state, 1, ?2) = ?3");
    for (const auto& id : made) {
      remove.bind(1, id);
      remove.bind(2, static_cast<int>(kCopyOfState.size()));
      remove.bind(3, std::string(kCopyOfState));
      remove.exec();
      remove.reset();
    }
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  return made.size();
}

}  // namespace corvanite
