#include "core/storage/secret_vault.h"

#include <fmt/core.h>

#include <algorithm>

#include "core/storage/collection_secret_namers.h"
#include "core/storage/keychain_entry_index.h"
#include "core/storage/secret_keepers.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

//! Whose the vault's entry under an id is: the one rule of this file's header.
struct EntryOwner {
  enum class Kind {
    NoOwners,    //!< a vault without a data folder: the entry that records no owner
    DataFolder,  //!< this data folder's own
    Collection,  //!< `collection`'s, for the file `keeper` names or the writer's `written_file`
    Refused,     //!< no owner's here: `refusal` says why
  };
  Kind kind = Kind::NoOwners;
  std::string data_folder;
  std::string collection;
  SecretKeeper keeper;
  std::optional<std::string> written_file;
  EntryReading refusal = EntryReading::NotFound;
  std::vector<std::string> holders;  //!< refused as TwoFilesHold
};

EntryOwner entry_owner(const SecretVault& vault, std::string_view id) {
  EntryOwner owner;
  owner.data_folder = vault.data_folder;
  if (vault.data_folder.empty()) return owner;
  if (!is_collection_secret_id(id)) {
    owner.kind = EntryOwner::Kind::DataFolder;
    return owner;
  }
  owner.collection = vault.collection;
  if (owner.collection.empty()) {
    // A caller that does not know the collection (an OAuth 2.0 record's client secret):
    // the one collection whose listing names the id; where two do, nobody's; where none
    // does, the data folder's own (what a tab kept in no collection stores).
    const std::vector<std::string> naming =
        vault.namers ? vault.namers->collections_naming(id) : std::vector<std::string>{};
    if (naming.empty()) {
      owner.kind = EntryOwner::Kind::DataFolder;
      return owner;
    }
    if (naming.size() != 1) {
      owner.kind = EntryOwner::Kind::Refused;
      owner.refusal = EntryReading::NotFound;
      return owner;
    }
    owner.collection = naming.front();
  }
  owner.kind = EntryOwner::Kind::Collection;
  owner.written_file = vault.file;
  if (const auto secret_owner = collection_secret_owner(owner.collection, id); secret_owner && vault.keepers) {
    owner.keeper = vault.keepers->keeper_of(owner.collection, *secret_owner);
  }
  if (!owner.written_file && owner.keeper.kind == SecretKeeper::Kind::Shared) {
    owner.kind = EntryOwner::Kind::Refused;
    owner.refusal = EntryReading::TwoFilesHold;
    owner.holders = owner.keeper.holders;
  }
  return owner;
}

//! The entry the owner writes.
KeychainOwner written_entry(const EntryOwner& owner) {
  switch (owner.kind) {
    case EntryOwner::Kind::DataFolder: return {owner.data_folder, {}, std::string()};
    case EntryOwner::Kind::Collection: {
      std::optional<std::string> file = owner.written_file;
      if (!file && owner.keeper.kind == SecretKeeper::Kind::Kept) file = owner.keeper.file;
      // No file keeps the owner yet (a copy made at start, before any collection is listed):
      // an entry that records no file, which the keeper reads once it is listed.
      return {owner.data_folder, owner.collection, std::move(file)};
    }
    case EntryOwner::Kind::NoOwners:
    case EntryOwner::Kind::Refused: break;
  }
  return {};
}

//! Whether the owner reads, after its written entry, the older entries of its keeper:
//! those of a file that is gone and the one that records no file.
bool reads_keepers_older_entries(const EntryOwner& owner) {
  return owner.kind == EntryOwner::Kind::Collection && owner.keeper.kind == SecretKeeper::Kind::Kept &&
         (!owner.written_file || *owner.written_file == owner.keeper.file);
}

//! Every entry the owner reads, in the order it reads them, of those in `entries`.
std::vector<KeychainOwner> readable_entries(const EntryOwner& owner, std::span<const KeychainEntry> entries) {
  std::vector<KeychainOwner> order;
  const auto held = [&](const KeychainOwner& wanted) {
    return std::any_of(entries.begin(), entries.end(), [&](const KeychainEntry& e) { return e.owner == wanted; });
  };
  const auto add_if_held = [&](const KeychainOwner& wanted) {
    if (held(wanted) && std::find(order.begin(), order.end(), wanted) == order.end()) order.push_back(wanted);
  };
  switch (owner.kind) {
    case EntryOwner::Kind::Refused: return order;
    case EntryOwner::Kind::NoOwners: add_if_held(KeychainOwner{}); return order;
    case EntryOwner::Kind::DataFolder:
      add_if_held(written_entry(owner));
      // The last version's entries of the data folder record no file.
      add_if_held(KeychainOwner{owner.data_folder, {}, std::nullopt});
      return order;
    case EntryOwner::Kind::Collection: break;
  }
  const KeychainOwner written = written_entry(owner);
  if (written.file) add_if_held(written);
  if (!reads_keepers_older_entries(owner)) return order;
  if (owner.keeper.only_holder) {
    // A file that is gone, when no other file holds the owner's id: the keeper was renamed
    // from it. Two such files: neither is known to be the one.
    std::vector<KeychainOwner> gone;
    for (const KeychainEntry& entry : entries) {
      const KeychainOwner& recorded = entry.owner;
      if (recorded.data_folder != owner.data_folder || recorded.collection != owner.collection || !recorded.file ||
          *recorded.file == owner.keeper.file) {
        continue;
      }
      if (owner.keeper.file_is_there && owner.keeper.file_is_there(*recorded.file)) continue;
      if (std::find(gone.begin(), gone.end(), recorded) == gone.end()) gone.push_back(recorded);
    }
    if (gone.size() == 1) add_if_held(gone.front());
  }
  add_if_held(KeychainOwner{owner.data_folder, owner.collection, std::nullopt});
  return order;
}

//! The reading of the id for `owner` from what the keychain holds of it (no value read).
SecretRead reading_from(const EntryOwner& owner, std::span<const KeychainEntry> entries,
                        std::optional<KeychainOwner>* chosen) {
  SecretRead read;
  if (owner.kind == EntryOwner::Kind::Refused) {
    read.outcome = owner.refusal;
    read.holders = owner.holders;
    return read;
  }
  const std::vector<KeychainOwner> order = readable_entries(owner, entries);
  if (!order.empty()) {
    read.outcome = EntryReading::Read;
    if (chosen) *chosen = order.front();
    return read;
  }
  read.outcome = entries.empty() ? EntryReading::NotFound : EntryReading::AnotherOwner;
  return read;
}

//! The map's key of the owner's entry: the id (its length first, so that any text may
//! follow it), then the owner.
std::string cache_key(const KeychainOwner& owner, std::string_view id) {
  return fmt::format("{}:{}\n{}\n{}\n{}", id.size(), id, owner.data_folder, owner.collection,
                     owner.file ? "f" + *owner.file : "-");
}

//! The id of a map key.
std::string_view cache_key_id(std::string_view key) {
  const std::size_t colon = key.find(':');
  if (colon == std::string_view::npos) return {};
  std::size_t length = 0;
  for (char c : key.substr(0, colon)) length = length * 10 + static_cast<std::size_t>(c - '0');
  return key.substr(colon + 1, length);
}

CoreError not_found(const SecretVault& vault, std::string_view id) {
  return CoreError{CoreErrorKind::NotFound, fmt::format("Secret '{}' not found in OS Keychain ({})", id, vault.service)};
}

CoreError two_files_hold(const SecretVault& vault, std::string_view id, std::span<const std::string> holders) {
  return CoreError{CoreErrorKind::NotFound,
                   fmt::format("Secret '{}' is not read from the OS Keychain ({}): two files hold the id of its owner, "
                               "{}",
                               id, vault.service, holders_text(holders))};
}

//! What the keychain listed of the id, into the index; the listings hear of it when they
//! knew otherwise (an entry changed outside the engine).
void note_in_index(const SecretVault& vault, std::string_view id, const std::vector<KeychainEntry>& entries) {
  if (!vault.index) return;
  std::vector<KeychainEntry> before = vault.index->entries_of(id);
  std::vector<KeychainEntry> now = entries;
  std::sort(before.begin(), before.end());
  std::sort(now.begin(), now.end());
  if (before == now) return;
  vault.index->set_entries_of(id, entries);
  if (vault.keepers && vault.index->filled()) vault.keepers->keychain_changed();
}

SecretRead keychain_failed(CoreError error) {
  SecretRead read;
  read.outcome = EntryReading::KeychainFailed;
  read.keychain_error = std::move(error);
  return read;
}

//! The entries of the id the keychain lists now, or why it could not.
Result<std::vector<KeychainEntry>> entries_of_id(const SecretVault& vault, std::string_view id) {
  auto listed = vault.store->list(vault.service, KeychainEntryFilter{std::string(id), std::nullopt});
  if (listed) note_in_index(vault, id, *listed);
  return listed;
}

}  // namespace

bool is_secret_reference(std::string_view value) { return value.starts_with(kKeychainPrefix); }

std::string secret_reference(std::string_view id) {
  std::string out(kKeychainPrefix);
  out += id;
  return out;
}

std::string holders_text(std::span<const std::string> holders) {
  std::string out;
  for (std::size_t i = 0; i < holders.size(); ++i) {
    if (i > 0) out += i + 1 == holders.size() ? " and " : ", ";
    out += fmt::format("'{}'", shortened_for_message(holders[i]));
  }
  return out;
}

SecretVault new_secret_vault(std::shared_ptr<CredentialStore> store) {
  SecretVault vault;
  vault.store = std::move(store);
  return vault;
}

SecretVault collection_vault(const SecretVault& vault, std::string_view collection_id) {
  SecretVault out = vault;
  if (!collection_id.empty()) out.collection = std::string(collection_id);
  return out;
}

SecretRead secret_reading_from(const SecretVault& vault, std::string_view id, std::span<const KeychainEntry> entries) {
  return reading_from(entry_owner(vault, id), entries, nullptr);
}

namespace {

//! read_secret for the owner entry_owner gave.
SecretRead read_for_owner(const SecretVault& vault, const EntryOwner& owner, std::string_view id) {
  if (!vault.store) return keychain_failed(CoreError{CoreErrorKind::SecretVaultError, "No OS keychain is configured."});
  if (owner.kind == EntryOwner::Kind::Refused) return reading_from(owner, {}, nullptr);
  // The entry the owner writes is the one it reads first: asked for at once.
  const KeychainOwner written = written_entry(owner);
  if (owner.kind != EntryOwner::Kind::Collection || written.file) {
    auto direct = vault.store->read(vault.service, id, written);
    if (direct) {
      // An entry the listings did not know of (stored outside the engine): they mark again.
      if (vault.index && vault.index->add({std::string(id), written}) && vault.keepers && vault.index->filled()) {
        vault.keepers->keychain_changed();
      }
      return SecretRead{EntryReading::Read, std::move(*direct), {}, std::nullopt};
    }
    if (direct.error().kind != CoreErrorKind::NotFound) return keychain_failed(std::move(direct).error());
  }
  auto entries = entries_of_id(vault, id);
  if (!entries) return keychain_failed(std::move(entries).error());
  std::optional<KeychainOwner> chosen;
  SecretRead read = reading_from(owner, *entries, &chosen);
  if (read.outcome != EntryReading::Read || !chosen) return read;
  auto value = vault.store->read(vault.service, id, *chosen);
  if (!value) {
    if (value.error().kind != CoreErrorKind::NotFound) return keychain_failed(std::move(value).error());
    if (vault.index) vault.index->remove({std::string(id), *chosen});
    read.outcome = EntryReading::NotFound;
    return read;
  }
  read.value = std::move(*value);
  return read;
}

}  // namespace

SecretRead read_secret(const SecretVault& vault, std::string_view id) {
  return read_for_owner(vault, entry_owner(vault, id), id);
}

Result<std::string> read_keychain_entry(const SecretVault& vault, std::string_view id) {
  SecretRead read = read_secret(vault, id);
  switch (read.outcome) {
    case EntryReading::Read: return std::move(read.value);
    case EntryReading::KeychainFailed: return std::unexpected(std::move(*read.keychain_error));
    case EntryReading::TwoFilesHold: return std::unexpected(two_files_hold(vault, id, read.holders));
    case EntryReading::NotFound:
    case EntryReading::AnotherOwner: break;
  }
  return make_error(CoreErrorKind::NotFound, "no such entry");
}

Result<std::string> get_secret(const SecretVault& vault, std::string_view id) {
  const EntryOwner owner = entry_owner(vault, id);
  const std::string key = cache_key(written_entry(owner), id);
  SecretRead read = read_for_owner(vault, owner, id);
  switch (read.outcome) {
    case EntryReading::Read: {
      std::lock_guard lock(vault.cache->mutex);
      vault.cache->values.insert_or_assign(key, read.value);
      return std::move(read.value);
    }
    case EntryReading::KeychainFailed: {
      // Only a keychain that cannot be read is answered from memory.
      if (owner.kind == EntryOwner::Kind::Refused) break;
      std::lock_guard lock(vault.cache->mutex);
      auto it = vault.cache->values.find(key);
      if (it != vault.cache->values.end()) return it->second;
      break;
    }
    case EntryReading::TwoFilesHold: return std::unexpected(two_files_hold(vault, id, read.holders));
    case EntryReading::NotFound:
    case EntryReading::AnotherOwner: {
      std::lock_guard lock(vault.cache->mutex);
      vault.cache->values.erase(key);
      break;
    }
  }
  return std::unexpected(not_found(vault, id));
}

Result<std::string> set_secret(const SecretVault& vault, std::string_view id, std::string_view value) {
  if (trim_unicode_whitespace(id).empty()) {
    return make_error(CoreErrorKind::SecretVaultError, "Secret ID cannot be empty");
  }
  if (is_secret_reference(value)) return std::string(value);
  return store_secret_value(vault, id, value);
}

Result<std::string> store_secret_value(const SecretVault& vault, std::string_view id, std::string_view value) {
  if (trim_unicode_whitespace(id).empty()) {
    return make_error(CoreErrorKind::SecretVaultError, "Secret ID cannot be empty");
  }
  if (!vault.store) {
    return make_error(CoreErrorKind::SecretVaultError,
                      fmt::format("Secret '{}' was not saved: no OS keychain is configured.", id));
  }
  const EntryOwner owner = entry_owner(vault, id);
  if (owner.kind == EntryOwner::Kind::Refused) {
    if (owner.refusal == EntryReading::TwoFilesHold) {
      return make_error(CoreErrorKind::SecretVaultError,
                        fmt::format("Secret '{}' was not saved: two files hold the id of its owner, {}.", id,
                                    holders_text(owner.holders)));
    }
    return make_error(CoreErrorKind::SecretVaultError,
                      fmt::format("Secret '{}' was not saved: two collections of this data folder name it.", id));
  }
  const KeychainOwner written = written_entry(owner);
  // What the owner read before gives way to what it writes now (its own entries only).
  std::vector<KeychainOwner> older;
  if (owner.kind != EntryOwner::Kind::NoOwners) {
    if (auto entries = entries_of_id(vault, id)) older = readable_entries(owner, *entries);
  }
  if (auto stored = vault.store->write(vault.service, id, written, value); !stored) {
    return std::unexpected(stored.error());
  }
  if (vault.index) vault.index->add({std::string(id), written});
  for (const KeychainOwner& old : older) {
    if (old == written) continue;
    if (vault.store->remove(vault.service, id, old) && vault.index) vault.index->remove({std::string(id), old});
  }
  {
    std::lock_guard lock(vault.cache->mutex);
    vault.cache->values.insert_or_assign(cache_key(written, id), std::string(value));
  }
  return secret_reference(id);
}

void delete_secret(const SecretVault& vault, std::string_view id) {
  const EntryOwner owner = entry_owner(vault, id);
  if (owner.kind == EntryOwner::Kind::Refused) return;
  const KeychainOwner written = written_entry(owner);
  {
    std::lock_guard lock(vault.cache->mutex);
    vault.cache->values.erase(cache_key(written, id));
  }
  if (!vault.store) return;
  std::vector<KeychainOwner> reached{written};
  if (auto entries = entries_of_id(vault, id)) {
    for (KeychainOwner& read : readable_entries(owner, *entries)) {
      if (std::find(reached.begin(), reached.end(), read) == reached.end()) reached.push_back(std::move(read));
    }
  }
  for (const KeychainOwner& one : reached) {
    if (vault.store->remove(vault.service, id, one) && vault.index) vault.index->remove({std::string(id), one});
  }
}

void forget_cached_secrets(const SecretVault& vault, std::span<const std::string> ids) {
  std::lock_guard lock(vault.cache->mutex);
  std::erase_if(vault.cache->values, [&](const auto& entry) {
    return std::find(ids.begin(), ids.end(), cache_key_id(entry.first)) != ids.end();
  });
}

}  // namespace corvanite
