#pragma once
// The data folder's own id: 32 lower-case hex digits drawn from the system's random
// source at the first start and kept in the file `data-folder-id` (mode 0600) of the data
// folder, with the folder it was made in, so that a copy of the data folder can be told
// from the same folder moved (data_folder_identity.h). The keychain records the id as the
// owner of every entry this data folder stores (credential_store.h); another data folder
// on the same keychain has another id.
//
// The file holds the id on its first line and, on a second, "made-in " and the folder as a
// JSON string. A file written before the folder was recorded, or for a folder whose name
// is not UTF-8 (which no JSON string holds), holds the id alone.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace corvanite {

inline constexpr std::string_view kDataFolderIdFileName = "data-folder-id";

//! What the file holds.
struct DataFolderIdRecord {
  std::string id;
  //! The data folder the id was made in (absolute); none in a file from before it was recorded.
  std::optional<std::string> made_in;

  bool operator==(const DataFolderIdRecord&) const = default;
};

//! 32 lower-case hex digits.
bool is_data_folder_id(std::string_view text);

//! The record of `data_dir`'s file; none when there is no file. A file that holds no id of
//! this form is a StorageError naming it: it is left as it is, for the user to look at.
Result<std::optional<DataFolderIdRecord>> read_data_folder_id(const std::filesystem::path& data_dir);

//! Writes `record` as `data_dir`'s file (0600): whole under a temporary name, then renamed
//! over the file.
Status write_data_folder_id(const std::filesystem::path& data_dir, const DataFolderIdRecord& record);

//! A new id made in `data_dir` (`made_in` as given), written where there is no file yet;
//! a file another start created meanwhile is kept, and its record returned.
Result<DataFolderIdRecord> create_data_folder_id(const std::filesystem::path& data_dir, std::string_view made_in);

//! The id kept in `data_dir`, created there when there is none (read_data_folder_id's
//! errors).
Result<std::string> load_or_create_data_folder_id(const std::filesystem::path& data_dir);

}  // namespace corvanite
