#pragma once
// What a write into a collection checks before it changes anything, so that a save never
// answers ok while it loses what is on disk: the collection's folder is there (a folder
// gone is never re-created, a branch checked out without it stays so), and a file saved
// over still holds what the engine read from it (a merge left conflict text in it, or
// another program changed it since). Nothing is written when a check refuses.

#include <filesystem>
#include <string_view>

#include "core/error.h"
#include "core/storage/collections_fs/collection_summary.h"

namespace corvanite {

//! InvalidConfig "The folder '<directory>' of the collection '<name>' does not exist;
//! nothing was written" when the collection's folder is gone.
Status check_collection_folder_exists(const CollectionSummary& collection);

//! For a file the collection lists: InvalidConfig "'<file>' does not read now, so saving
//! over it would lose what it holds: <why>; nothing was written" when the last read left it
//! out, or "'<file>' changed on disk since Corvanite read it; nothing was written. Reload
//! the collection, then save again" when its bytes are no longer those read.
Status check_file_unchanged_since_read(const CollectionSummary& collection, const std::filesystem::path& file);

//! For a tab opened from a file the collection lists, when the file held `opened_revision`
//! (its `file_revision` then): the refusal above for a file the last read left out, or
//! InvalidConfig "'<file>' changed on disk since this tab was opened from it; nothing was
//! written. Open the request again to see what changed" when its bytes are no longer those,
//! also when the engine has read the change since.
Status check_file_unchanged_since_opened(const CollectionSummary& collection, const std::filesystem::path& file,
                                         std::string_view opened_revision);

}  // namespace corvanite
