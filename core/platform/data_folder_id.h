#pragma once
// The data folder's own id: 32 lower-case hex digits drawn from the system's random
// source at the first start and kept in the file `data-folder-id` (mode 0600) of the data
// folder, not in its database, so that a data folder stays itself when its database is
// deleted. The keychain records it as the owner of every entry this data folder stores
// (credential_store.h); another data folder on the same keychain has another id.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace corvanite {

inline constexpr std::string_view kDataFolderIdFileName = "data-folder-id";

//! The id kept in `data_dir`, created there (0600, never replacing a file another start
//! created meanwhile) when there is none. A file that holds no id of this form is a
//! StorageError naming it: it is left as it is, for the user to look at.
Result<std::string> load_or_create_data_folder_id(const std::filesystem::path& data_dir);

}  // namespace corvanite
