#pragma once
// Which file of a collection keeps each owner of collection secrets (a request, a folder,
// the collection), as the collection store's cache lists it: the vault reads a
// collection's entry only for the file it was stored for (secret_vault.h), so it asks
// here which file that is now. The collection store answers (collection_secret_keepers.h);
// the engine links it once the store exists.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/collection_secret_ids.h"

namespace corvanite {

//! Who keeps an owner in one collection.
struct SecretKeeper {
  enum class Kind {
    Kept,    //!< one file keeps it: `file`
    Shared,  //!< two or more files hold its id and nothing decides which keeps it: `holders`
    Unheld,  //!< no file of the collection holds it (or the collection is not listed)
  };
  Kind kind = Kind::Unheld;
  std::string file;  //!< Kept: below the collection's folder, `/`-separated
  //! Kept: no other file of the collection holds the owner's id (no copy beside it).
  bool only_holder = false;
  std::vector<std::string> holders;  //!< Shared: the files, below the collection's folder
  //! Whether a file (below the collection's folder) is there: listed, or left out of the
  //! listing as unreadable. Null: every file counts as there.
  std::function<bool(std::string_view)> file_is_there;
};

//! The link from the vault to the collection store. Empty until the engine links it: every
//! owner then counts as unheld, and nothing hears of the keychain's changes.
class SecretKeepers {
 public:
  using Find = std::function<SecretKeeper(std::string_view collection_id, const SecretOwner& owner)>;
  //! Told when a read found the keychain holding other entries of an id than the listings
  //! knew (one changed outside the engine): the listings mark what reads again.
  using Changed = std::function<void()>;

  void link(Find find, Changed changed = {}) {
    std::lock_guard lock(mutex_);
    find_ = std::make_shared<const Find>(std::move(find));
    changed_ = std::make_shared<const Changed>(std::move(changed));
  }
  void keychain_changed() const {
    std::shared_ptr<const Changed> changed;
    {
      std::lock_guard lock(mutex_);
      changed = changed_;
    }
    if (changed && *changed) (*changed)();
  }
  SecretKeeper keeper_of(std::string_view collection_id, const SecretOwner& owner) const {
    std::shared_ptr<const Find> find;
    {
      std::lock_guard lock(mutex_);
      find = find_;
    }
    return find && *find ? (*find)(collection_id, owner) : SecretKeeper{};
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const Find> find_;
  std::shared_ptr<const Changed> changed_;
};

}  // namespace corvanite
