#pragma once
// Writing an imported folder tree into a new collection's directory: one request file per
// request and one directory with its folder manifest per folder, in the collection's
// format. Every secret goes to the keychain on the way and the files hold `$keychain:`
// references: the auth secrets of requests and folders, and the client-certificate
// passphrases and proxy passwords of requests and folders. A request whose file the
// collection reader would refuse (over 16 MiB) is left out, with a warning, before any of
// its secrets is stored.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/storage/collections_fs/manifest_records.h"
#include "core/transfer/transfer_model.h"

namespace corvanite {
struct CollectionStore;
struct SecretVault;
}  // namespace corvanite

namespace corvanite::transfer {

//! Where a tree goes and what its secrets are stored with.
struct ImportedTreeTarget {
  const SecretVault& vault;
  CollectionStore& store;           //!< its marker of the program's own writes
  std::string collection_id;        //!< the keychain ids' owner
  std::filesystem::path collection_dir;
  CollectionFormat format = CollectionFormat::Yaml;
  std::string collection_name;  //!< names the collection in warnings
};

//! Writes `folder`'s requests (in order, before its subfolders) into `current_dir`, then
//! each subfolder into a directory of its own, recursively. Each request gets a new id, and
//! a `$chain` reference of one to another request of the tree (by the id it had in the
//! source) names that request's new id. Request files are named after
//! the requests; when those names would sort otherwise than the order written (the order
//! a collection lists and runs its requests by), every name starts with the request's
//! zero-padded position in that order ("01-get-user.yaml"). `relative_path` is the folder's
//! `/`-separated path inside the collection (none at the top). Raises `request_count` by
//! one per request file. A request left out adds "The request '<name>' of the collection
//! '<name>' was left out: its file would be N bytes; a collection file may be at most
//! 16 MiB" to `warnings`. The first failure is returned unchanged; what was written before
//! it stays (the import's commit removes it).
Status write_imported_folder_tree(const ImportedTreeTarget& target, const std::filesystem::path& current_dir,
                                  const std::optional<std::string>& relative_path, const Folder& folder,
                                  std::uint32_t& request_count, std::vector<std::string>& warnings);

}  // namespace corvanite::transfer
