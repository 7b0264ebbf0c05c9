#pragma once
// A credential store in memory, for tests: a keyring of items with attributes that finds
// them as the Secret Service does, by the attributes they include (keyring_items.h), so
// that tests see what the desktop's keychain does (two engines on different data folders
// that share one store are two data folders on one keychain). It can be switched to fail
// its writes or its reads, as a keychain that is locked or not running would.

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/platform/credential_store.h"
#include "core/platform/keyring_items.h"

namespace corvanite {

class MemoryCredentialStore final : public CredentialStore {
 public:
  MemoryCredentialStore();

  Status write(std::string_view service, std::string_view id, const KeychainOwner& owner,
               std::string_view value) override;
  Result<std::string> read(std::string_view service, std::string_view id, const KeychainOwner& owner) override;
  Status remove(std::string_view service, std::string_view id, const KeychainOwner& owner) override;
  Result<std::vector<KeychainEntry>> list(std::string_view service, const KeychainEntryFilter& filter) override;
  Status check_available() override;

  void set_fail_writes(bool fail);
  void set_fail_reads(bool fail);
  //! Item count, for tests.
  std::size_t size() const;
  //! The items themselves, for tests that look at them as the keyring holds them.
  KeyringItems& keyring_items() { return items_; }

  //! The items as a keyring holds them, for tests.
  class Items final : public KeyringItems {
   public:
    Result<std::vector<KeyringItem>> search(const KeyringAttributes& included, bool unlock) override;
    Result<std::string> load(const KeyringItem& item) override;
    Status store_replacing(const KeyringAttributes& attributes, std::string_view label,
                           std::string_view value) override;
    Status create(const KeyringAttributes& attributes, std::string_view label, std::string_view value) override;
    Status remove(const KeyringItem& item) override;
    std::size_t size() const;

   private:
    struct Item {
      std::uint64_t serial;
      KeyringAttributes attributes;
      std::string value;
    };
    mutable std::mutex mutex_;
    std::vector<Item> items_;  //!< creation order
    std::uint64_t next_serial_ = 1;
  };

 private:
  mutable std::mutex mutex_;
  bool fail_writes_ = false;
  bool fail_reads_ = false;
  //! One operation at a time, as the keyring's own service runs them.
  std::mutex operation_mutex_;
  Items items_;
};

}  // namespace corvanite
