#pragma once
// Which file of a listed collection keeps each owner of collection secrets
// (secret_keepers.h), from the listing alone: a request id is kept by the one request the
// listing lists under it; an id that files hold with nothing to tell which keeps it
// (marked kFileMarkIdShared) is kept by none of them; a folder by its manifest, the
// collection by its own (as the disk holds them). The vault asks the collection store's
// cache; a listing asks the summary it is making. A file is gone when the disk no longer
// holds it.

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/collections_fs/collection_summary.h"
#include "core/storage/secret_keepers.h"

namespace corvanite {

struct CollectionStore;

//! The path of a file of the collection below its folder (`/`-separated); the whole path
//! when it does not lie below it.
std::string file_below_collection(const CollectionSummary& collection, std::string_view file_path);

//! The collection manifest a read of the collection's top finds in `directory`:
//! collection.yaml, else collection.toml; none when neither is there.
std::optional<std::filesystem::path> find_collection_manifest(const std::filesystem::path& directory);

//! The folder manifest write_folder_manifest writes for the folder `folder_path`, below the
//! collection's folder: "<path>/folder.toml" or "<path>/folder.yaml".
std::string folder_manifest_below(std::string_view folder_path, bool toml);

//! Who keeps owners in one listed collection. `more_marks`: marks of the same listing not
//! yet in the summary's `marked_files`. The marks are copied; the summary is shared.
class ListedSecretKeepers {
 public:
  explicit ListedSecretKeepers(std::shared_ptr<const CollectionSummary> summary,
                               std::span<const std::vector<CollectionFileMark>> more_marks = {});
  SecretKeeper keeper_of(const SecretOwner& owner) const;

 private:
  std::shared_ptr<const CollectionSummary> summary_;
  std::vector<CollectionFileMark> id_marks_;  //!< the copies' and shared ids' marks
};

//! The vault's keepers answered from the store's cache, and the store's marks made again
//! when the keychain changed (the store held weakly).
void link_secret_keepers_to_cache(SecretKeepers& keepers, std::weak_ptr<CollectionStore> store);

}  // namespace corvanite
