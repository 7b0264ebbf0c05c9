#include "core/storage/data_folder_identity.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <system_error>
#include <vector>

#include "core/platform/data_folder_id.h"
#include "core/storage/database.h"
#include "core/storage/secret_vault.h"
#include "core/util/uuid.h"

namespace corvanite {

namespace fs = std::filesystem;

namespace {

//! The folder as the file records it: absolute, links followed.
std::string place_of(const fs::path& data_dir) {
  std::error_code ec;
  fs::path absolute = fs::absolute(data_dir, ec);
  if (ec) absolute = data_dir;
  fs::path canonical = fs::weakly_canonical(absolute, ec);
  return (ec ? absolute : canonical).lexically_normal().string();
}

Result<std::optional<DataFolderIdRecord>> recorded_in_database(const Storage& storage) {
  auto guard = CORV_TRY(lock_db(storage));
  try {
    SQLite::Statement query(guard.db(), "SELECT id, made_in FROM data_folder_identity LIMIT 1");
    if (!query.executeStep()) return std::optional<DataFolderIdRecord>();
    DataFolderIdRecord record{query.getColumn(0).getString(), query.getColumn(1).getString()};
    if (!is_data_folder_id(record.id)) return std::optional<DataFolderIdRecord>();
    return std::optional<DataFolderIdRecord>(std::move(record));
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

Status record_in_database(const Storage& storage, const DataFolderIdRecord& record) {
  auto guard = CORV_TRY(lock_db(storage));
  try {
    WriteTransaction transaction(guard.db());
    guard.db().exec("DELETE FROM data_folder_identity");
    SQLite::Statement insert(guard.db(), "INSERT INTO data_folder_identity (id, made_in) VALUES (?1, ?2)");
    insert.bind(1, record.id);
    insert.bind(2, record.made_in.value_or(std::string()));
    insert.exec();
    transaction.commit();
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  return {};
}

//! Whether the folder `place` is another data folder than `data_dir` whose id is `id`: the
//! same folder reached by another path (a link left where it was moved from) is not.
bool holds_another_data_folder(const std::string& place, const fs::path& data_dir, const std::string& id) {
  std::error_code ec;
  if (!fs::is_directory(place, ec) || fs::equivalent(place, data_dir, ec)) return false;
  auto there = read_data_folder_id(place);
  return there && *there && (*there)->id == id;
}

//! Every entry of the data folder `from` that this keychain lists, copied to `to` for the
//! same collection and file; an entry `to` has already keeps its value. A keychain that
//! does not give a listed entry's value (locked, its prompt dismissed) fails the copy, so
//! that no entry is left out of it.
Result<std::size_t> copy_data_folder_entries(const SecretVault& vault, const std::string& from, const std::string& to) {
  if (!vault.store) return 0;
  const auto entries = CORV_TRY(vault.store->list(vault.service, KeychainEntryFilter{std::nullopt, from}));
  std::size_t copied = 0;
  for (const KeychainEntry& entry : entries) {
    if (entry.owner.data_folder != from) continue;
    KeychainOwner copy = entry.owner;
    copy.data_folder = to;
    if (vault.store->read(vault.service, entry.id, copy)) continue;
    auto value = vault.store->read(vault.service, entry.id, entry.owner);
    if (!value) {
      if (value.error().kind == CoreErrorKind::NotFound) continue;  // gone meanwhile: nothing to copy
      return std::unexpected(std::move(value).error());
    }
    CORV_TRY(vault.store->write(vault.service, entry.id, copy, *value));
    ++copied;
  }
  return copied;
}

}  // namespace

Result<DataFolderIdentity> settle_data_folder_identity(const Storage& storage, const fs::path& data_dir) {
  const std::string here = place_of(data_dir);
  std::optional<DataFolderIdRecord> record = CORV_TRY(read_data_folder_id(data_dir));
  const bool record_from_file = record.has_value();
  // A database that cannot be read says nothing; the file decides alone then.
  const auto in_database = recorded_in_database(storage);
  const std::optional<DataFolderIdRecord> database_record =
      in_database ? *in_database : std::optional<DataFolderIdRecord>();
  if (!record && database_record) record = database_record;
  DataFolderIdentity identity;
  if (!record) {
    const DataFolderIdRecord made = CORV_TRY(create_data_folder_id(data_dir, here));
    identity.id = made.id;
    if (!database_record || *database_record != made) (void)record_in_database(storage, made);
    return identity;
  }
  DataFolderIdRecord settled = *record;
  if (!settled.made_in || settled.made_in->empty()) settled.made_in = here;
  if (*settled.made_in != here) {
    if (holds_another_data_folder(*settled.made_in, data_dir, settled.id)) {
      // A copy: the original is still there, under the same id. The copy's entries are made
      // before it takes its new id; a keychain that does not let them be made leaves the
      // copy as it was for this run, to try again at the next start.
      const std::string original = settled.id;
      const std::string fresh = uuid_v4_hex();
      auto copied = copy_data_folder_entries(storage.vault, original, fresh);
      if (!copied) {
        identity.id = original;
        return identity;
      }
      identity.copied_from = original;
      identity.entries_copied = *copied;
      settled = DataFolderIdRecord{fresh, here};
    } else {
      settled.made_in = here;  // moved or renamed: the same data folder
    }
  }
  std::error_code ec;
  if (!record_from_file || settled != *record || !fs::exists(data_dir / std::string(kDataFolderIdFileName), ec)) {
    CORV_TRY(write_data_folder_id(data_dir, settled));
  }
  if (!database_record || *database_record != settled) (void)record_in_database(storage, settled);
  identity.id = settled.id;
  return identity;
}

}  // namespace corvanite
