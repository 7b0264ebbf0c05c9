#pragma once
// The one identity rule for collections on disk: which file is which request, and which
// keychain entries each owner may use. Every read of a collection (registering, the
// watcher's reloads, start-up, opening a folder) goes through read_collection_as_listed,
// and every writer, chain and keychain owner check works on what it lists. A read changes
// no byte of any file and creates no folder.
//
// Ids. Within one collection each id is listed for one file, its keeper; another file
// holding the same id (a backup copy, two saves that raced, a branch) is listed as it is
// under an id of its own, "<id>-copy-<slug of its path>", and marked as a copy; its file
// takes that id only when the user saves it. Across collections the same id is allowed:
// each request is its own collection's.
//
// The keeper is found from the files (keeps_id_before), so that every data folder and every
// machine with the same files lists the same keeper. A backup is made beside the file under
// a longer name (login-old.yaml, login-bak.yaml, "login copy.yaml") or below another folder
// (backup/login.yaml), while the file the app saved bears the name a save gives (the slug
// of the request's name with the collection's extension): so that name first, then fewer
// folders above it, then the shorter path, then the path's bytes, which order any two
// files the same way everywhere. The data folder's memory (request_id_files.h) only follows
// a rename it saw: a renamed keeper is weighed at the path it was renamed from. A file this
// read leaves out (a merge conflict, a half-saved edit) keeps the id it was listed as
// keeping, the copies stay copies, and the read is not remembered.
//
// Secrets. Each listed owner (the collection, each folder, each request) has the fields that
// a send would not read marked (collection_secret_marks.h), and the file is listed all the
// same.

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/collections_fs/collection_scan.h"

namespace corvanite {

struct CollectionStore;

//! The collection as it is listed: read_collection_root's summary with the ids and marks
//! above, and `folder_missing` set when the folder does not exist.
CollectionRead<CollectionSummary> read_collection_as_listed(CollectionStore& store, std::string_view id,
                                                            std::string_view workspace_id, std::string_view name,
                                                            const std::filesystem::path& directory,
                                                            CollectionFormat format);

//! Remembers that the request `request_id` of the collection `collection_id` (whose
//! folder is `directory`) is now the file `file`: the engine moved it there, so that the
//! next read weighs it where it stood before, and no copy beside it takes its id.
void remember_request_file(const CollectionStore& store, std::string_view collection_id,
                           const std::filesystem::path& directory, std::string_view request_id,
                           const std::filesystem::path& file);

//! A file holding an id, as the keeper of the id is chosen.
struct IdHolder {
  std::string path;                //!< below the collection's folder, `/`-separated
  std::string stands_at;           //!< where it is weighed: its path, or the path a rename took it from
  std::string name;                //!< the request's name in the file
  bool remembered_keeper = false;  //!< this data folder listed it as the keeper last
};

//! True when `a` keeps an id that `b` also holds (see above); `saved_extension` is the one a
//! save in the collection gives ("yaml" or "toml"). A strict order over distinct paths.
bool keeps_id_before(const IdHolder& a, const IdHolder& b, std::string_view saved_extension);

//! The id a copy of `held_id` in the file `relative_file` (`/`-separated, below the
//! collection's folder) is listed as: "<held id>-copy-<slug of the path without its
//! extension>", made free among `taken` with "-2", "-3", ….
std::string copy_request_id(std::string_view held_id, std::string_view relative_file,
                            const std::set<std::string, std::less<>>& taken);

//! The sentence of a copy's mark.
std::string id_copy_message(std::string_view held_id, std::string_view holder_relative, std::string_view listed_id);

}  // namespace corvanite
