#pragma once
// Which folder each collection id was first registered at in this data folder: the
// `collection_id_folders` table, kept when the collection is taken off the list. A
// collection's keychain entries are stored for its id, and ids come from names, so they
// are easy to guess: a folder whose manifest names the id of a removed or registered
// collection it is not the folder of (a second checkout, a folder copied from one or
// crafted after it) opens under an id of its own, and reads none of that collection's
// entries. The original folder opened again takes its id back, and its entries with it.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace SQLite {
class Database;
}

namespace corvanite {

struct Storage;

//! Whether the folder `folder_text` may open under `id`: no folder was registered under it
//! here, or this one was (compared as the file system resolves them).
Result<bool> collection_id_is_folders(const Storage& storage, std::string_view id, std::string_view folder_text);

//! Whether any folder was ever registered under `id` here.
Result<bool> collection_id_ever_registered(const Storage& storage, std::string_view id);

//! When the collection registered now under `id` was registered here (its registry row's
//! RFC 3339 time); none without a row.
Result<std::optional<std::string>> collection_registered_at(const Storage& storage, std::string_view id);

//! `base`, else "<base>-2", "<base>-3", …: the first id that no other folder is registered
//! under now or was before (collection_id_is_folders).
Result<std::string> collection_id_of_its_own(const Storage& storage, std::string_view base,
                                             std::string_view folder_text);

//! Records `folder_text` as the folder of `id`, unless one is recorded already (false
//! then): run with the registry row's insert, in its transaction.
bool record_collection_id_folder(SQLite::Database& db, std::string_view id, std::string_view folder_text);

//! The record of `id` goes (a making undone that recorded it): run in the transaction that
//! deletes its registry row.
void forget_collection_id_folder(SQLite::Database& db, std::string_view id);

}  // namespace corvanite
