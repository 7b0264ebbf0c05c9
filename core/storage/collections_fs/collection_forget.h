#pragma once
// Taking a collection off the list: everything this data folder keeps of it goes, in one
// place, whoever takes it off (a remove, an open whose first read was refused, an import
// rolled back).

#include <string_view>

#include "core/error.h"

namespace corvanite {

struct CollectionStore;
struct Storage;

//! What forget_collection does when the database refuses to delete the registry row.
enum class WhenRowStays {
  Stop,           //!< nothing changes (a remove the user asked for is refused as a whole)
  ForgetTheRest,  //!< the rest goes all the same; the next start lists it from the row
};

//! Whether the record of the folder the collection's id was registered at goes too.
enum class IdFolderRecord {
  Keep,    //!< a collection removed: no other folder opened later takes its id (and entries)
  Forget,  //!< a collection whose making was undone, recorded by that making: nothing of it was used
};

//! The collection's registry row, registry entry, the watch of its folder, its cached
//! summary, the id memory's rows (request_id_files.h) and the secrets the vault knows it
//! names (collection_secret_namers.h) go, and the record of its id's folder
//! (collection_id_folders.h) as `record` says. Its folder, files, keychain entries and
//! latest answers stay. The row's refusal is returned in either case.
Status forget_collection(const Storage& storage, CollectionStore& store, std::string_view collection_id,
                         WhenRowStays when_row_stays, IdFolderRecord record);

}  // namespace corvanite
