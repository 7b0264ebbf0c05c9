#pragma once
// Which data folder this is, at every start. A data folder is itself alone:
// - its id is the one its file holds (data_folder_id.h); a deleted file comes back from
//   the database, which keeps the id too; only a data folder with neither is new;
// - the file records the folder the id was made in. A data folder found elsewhere was
//   moved (or renamed) when that folder no longer holds a data folder of the same id, or
//   is this one reached by another path (a link left where it was moved from), and keeps
//   its id; it is a copy (`cp -a`) when another folder there still does: the copy becomes
//   a new data folder with an id of its own, and every entry of the original's id that
//   reads on this keychain is copied to the new id, so that each goes on with its own
//   secrets and a change in one never reaches the other.
// A file from before the folder was recorded counts as made where it is now.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/storage/storage.h"

namespace corvanite {

struct DataFolderIdentity {
  std::string id;
  //! A copy's original: the id whose entries were copied to `id`.
  std::optional<std::string> copied_from;
  std::size_t entries_copied = 0;
};

//! The identity of the data folder `data_dir` whose database `storage` holds (the vault's
//! keychain is the one copies are made on); the file and the database are written to say
//! so where they did not. A database that does not take the write is left for the next
//! start; a file that holds no id fails as read_data_folder_id fails.
Result<DataFolderIdentity> settle_data_folder_identity(const Storage& storage, const std::filesystem::path& data_dir);

}  // namespace corvanite
