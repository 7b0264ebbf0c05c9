#pragma once
// The one identity rule for collections on disk: which file is which request, and which
// keychain entries each owner may use. Every read of a collection (registering, the
// watcher's reloads, start-up, opening a folder) goes through read_collection_as_listed,
// and every writer, chain and keychain owner check works on what it lists. A read changes
// no byte of any file and creates no folder.
//
// Ids. Within one collection each id is listed for one file at most, its keeper. Whose an
// id is, is decided by what this data folder saw, never by an order of names, depths or
// paths: a sole file holding an id keeps it; of several, the file this data folder saw
// holding it at its last whole read (request_id_files.h), followed through the moves the
// engine made and the renames a read saw (that file gone, and one file new to this data
// folder holding its id). The others are copies (a backup made in the shell, two saves that
// raced): each is listed under an id of its own, "<id>-copy-<slug of its path>", and marked;
// its file takes that id only when the user saves it. Where nothing this data folder saw
// decides (a fresh clone, a deleted database, one pull bringing a rename and a copy), no
// file keeps the id and none is taken for another's copy: each holder is listed under an id
// of its own, "<id>-at-<slug of its path>", marked as sharing the id with the others, and
// nothing of the id (its secrets, a chained value naming it) is used for any of them until
// the user gives one an id of its own; the choice is in the files, so every data folder and
// machine then agrees. A file this read leaves out (a merge conflict, a half-saved edit)
// keeps what it kept (the id it kept, or its share of one), and the read is not remembered.
// Across collections the same id is allowed: each request is its own collection's.
//
// Secrets. Each listed owner (the collection, each folder, each request) has the fields that
// a send would not read marked (collection_secret_marks.h), and the file is listed all the
// same (a folder renamed outside the engine names the ids of the path it had:
// renamed_folder_secrets.h, by the rule of request ids above).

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
//! next read finds it there as the keeper of its id, and no copy beside it takes the id.
void remember_request_file(const CollectionStore& store, std::string_view collection_id,
                           const std::filesystem::path& directory, std::string_view request_id,
                           const std::filesystem::path& file);

//! The id a copy of `held_id` in the file `relative_file` (`/`-separated, below the
//! collection's folder) is listed as: "<held id>-copy-<slug of the path without its
//! extension>", made free among `taken` with "-2", "-3", ….
std::string copy_request_id(std::string_view held_id, std::string_view relative_file,
                            const std::set<std::string, std::less<>>& taken);
//! The id a file holding `held_id` with other files, nothing deciding which keeps it, is
//! listed as: "<held id>-at-<slug of the path without its extension>", made free likewise.
std::string shared_request_id(std::string_view held_id, std::string_view relative_file,
                              const std::set<std::string, std::less<>>& taken);

//! The sentence of a copy's mark.
std::string id_copy_message(std::string_view held_id, std::string_view holder_relative, std::string_view listed_id);
//! The sentence of the mark of a file listed as `listed_id` that holds `held_id` with the
//! files `others` (below the collection's folder, by path; the first is named).
std::string id_shared_message(std::string_view held_id, const std::vector<std::string>& others,
                              std::string_view listed_id);

}  // namespace corvanite
