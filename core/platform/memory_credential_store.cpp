/*
 * Keeps keychain entries in a vector and runs the shared keyring functions over it. Calls to
 * write, read and list first check their failure switch under mutex_, let that lock go, and then
 * hold operation_mutex_ for the whole keyring function, while Items takes its own lock for each
 * call it gets. A search hands out serial numbers as handles, and load and remove look the item up
 * again by that number.
 */
#include "core/platform/memory_credential_store.h"

#include <algorithm>

namespace corvanite {

namespace {

// Further attributes do not matter: an item with service=s, account=a and data_folder=d matches a
// search for service=s and account=a. An empty `included` matches every item.
bool includes(const KeyringAttributes& attributes, const KeyringAttributes& included) {
  return std::all_of(included.begin(), included.end(), [&](const auto& wanted) {
    const auto found = attributes.find(wanted.first);
    return found != attributes.end() && found->second == wanted.second;
  });
}

CoreError refused(std::string_view what) {
  return CoreError{CoreErrorKind::SecretVaultError, std::string("the in-memory keychain refuses ") + std::string(what)};
}

}  // namespace

Result<std::vector<KeyringItem>> MemoryCredentialStore::Items::search(const KeyringAttributes& included, bool) {
  std::lock_guard lock(mutex_);
  std::vector<KeyringItem> found;
  for (const Item& item : items_) {
    if (includes(item.attributes, included)) {
      // The handle is a copy of the serial, not a pointer into the vector, whose items move when
      // it grows or one is erased.
      found.push_back({item.attributes, std::make_shared<std::uint64_t>(item.serial)});
    }
  }
  return found;
}

Result<std::string> MemoryCredentialStore::Items::load(const KeyringItem& item) {
  const std::uint64_t serial = *static_cast<const std::uint64_t*>(item.handle.get());
  std::lock_guard lock(mutex_);
  for (const Item& held : items_) {
    if (held.serial == serial) return held.value;
  }
  // Reached when the item was removed after the search that gave the handle.
  return make_error(CoreErrorKind::NotFound, "no such entry");
}

// The first item that includes the given attributes is overwritten, any others stay. Its
// attributes are replaced too: storing under service and account alone drops the data_folder of
// the item it hits. The serial stays, so an earlier handle loads the new value.
Status MemoryCredentialStore::Items::store_replacing(const KeyringAttributes& attributes, std::string_view,
                                                     std::string_view value) {
  std::lock_guard lock(mutex_);
  for (Item& item : items_) {
    if (!includes(item.attributes, attributes)) continue;
    item.attributes = attributes;
    item.value = std::string(value);
    return {};
  }
  items_.push_back({next_serial_++, attributes, std::string(value)});
  return {};
}

// Looks for no match, so items with equal attributes can stand side by side.
Status MemoryCredentialStore::Items::create(const KeyringAttributes& attributes, std::string_view,
                                            std::string_view value) {
  std::lock_guard lock(mutex_);
  items_.push_back({next_serial_++, attributes, std::string(value)});
  return {};
}

Status MemoryCredentialStore::Items::remove(const KeyringItem& item) {
  const std::uint64_t serial = *static_cast<const std::uint64_t*>(item.handle.get());
  std::lock_guard lock(mutex_);
  // A serial that is no longer there erases nothing and still counts as success.
  std::erase_if(items_, [serial](const Item& held) { return held.serial == serial; });
  return {};
}

std::size_t MemoryCredentialStore::Items::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

MemoryCredentialStore::MemoryCredentialStore() = default;

Status MemoryCredentialStore::write(std::string_view service, std::string_view id, const KeychainOwner& owner,
                                    std::string_view value) {
  {
    std::lock_guard lock(mutex_);
    if (fail_writes_) return std::unexpected(refused("writes"));
  }
  std::lock_guard operation(operation_mutex_);
  return write_keyring_entry(items_, service, id, owner, value);
}

Result<std::string> MemoryCredentialStore::read(std::string_view service, std::string_view id,
                                                const KeychainOwner& owner) {
  {
    std::lock_guard lock(mutex_);
    if (fail_reads_) return std::unexpected(refused("reads"));
  }
  std::lock_guard operation(operation_mutex_);
  return read_keyring_entry(items_, service, id, owner);
}

Status MemoryCredentialStore::remove(std::string_view service, std::string_view id, const KeychainOwner& owner) {
  // Neither failure switch is looked at, so removal works while reads or writes are refused.
  std::lock_guard operation(operation_mutex_);
  return remove_keyring_entry(items_, service, id, owner);
}

Result<std::vector<KeychainEntry>> MemoryCredentialStore::list(std::string_view service,
                                                               const KeychainEntryFilter& filter) {
  {
    std::lock_guard lock(mutex_);
    if (fail_reads_) return std::unexpected(refused("reads"));
  }
  std::lock_guard operation(operation_mutex_);
  return list_keyring_entries(items_, service, filter);
}

Status MemoryCredentialStore::check_available() {
  std::lock_guard lock(mutex_);
  if (fail_reads_ || fail_writes_) {
    return make_error(CoreErrorKind::SecretVaultError, "the in-memory keychain is switched off");
  }
  return {};
}

void MemoryCredentialStore::set_fail_writes(bool fail) {
  std::lock_guard lock(mutex_);
  fail_writes_ = fail;
}

void MemoryCredentialStore::set_fail_reads(bool fail) {
  std::lock_guard lock(mutex_);
  fail_reads_ = fail;
}

// Takes the lock of Items but not operation_mutex_, so it can count in the middle of an operation.
std::size_t MemoryCredentialStore::size() const { return items_.size(); }

}  // namespace corvanite
