#pragma once
// One folder of this machine as the served page's file picker shows it: each entry's
// name, kind, size and modification time, read from the folder's listing and each
// entry's status alone (no file is opened, nothing is written), and the folders a
// picker starts in.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/reader/type_tags.h"

namespace corvanite {

enum class DirectoryEntryKind : std::uint8_t { File, Folder };
inline constexpr std::array<std::string_view, 2> kDirectoryEntryKindNames{"file", "folder"};
constexpr reader::EnumSpec describe_enum(reader::tag<DirectoryEntryKind>) {
  return {"DirectoryEntryKind", kDirectoryEntryKindNames};
}

struct DirectoryEntry {
  std::string name;  //!< one path segment as the folder holds it: never "", "." or "..", never with "/"
  //! What the entry is; for a symbolic link, what it points to.
  DirectoryEntryKind kind = DirectoryEntryKind::File;
  std::uint64_t size = 0;               //!< bytes of a file; 0 for a folder
  std::optional<std::string> modified;  //!< RFC 3339, UTC, whole seconds
  bool link = false;                    //!< the entry is a symbolic link
  //! A symbolic link whose target is missing or a loop of links: listed as a file of
  //! size 0 with the link's own time.
  bool broken_link = false;
  bool operator==(const DirectoryEntry&) const = default;
};

struct DirectoryListing {
  std::string path;                     //!< the folder listed: absolute, no symbolic link, no "." or ".."
  std::optional<std::string> parent;    //!< the folder above; none at "/"
  std::vector<DirectoryEntry> entries;  //!< folders first, then files; each group by name, letter case aside
  //! The folder holds more than kMaxDirectoryEntries shown entries; only that many were read.
  bool truncated = false;
  bool operator==(const DirectoryListing&) const = default;
};

struct StartFolders {
  std::optional<std::string> home;  //!< the user's home folder; none without one
  std::string data_dir;             //!< the data folder of the running engine
  bool operator==(const StartFolders&) const = default;
};

//! Entries one listing holds at most: enough for any folder a person browses, and a
//! bound on the reply for one that holds a million files.
inline constexpr std::size_t kMaxDirectoryEntries = 10000;

//! Lists the folder at `path`: absolute, or "~" / "~/…" for the home folder. Names that
//! start with "." are left out unless `show_hidden`. Each entry is looked up by its name
//! inside the opened folder, so no listed name can reach outside it, and a symbolic link
//! is resolved once (a loop reads as a broken link). Failures name the path: InvalidConfig
//! for a path that is not absolute or not a folder, NotFound for a missing one,
//! StorageError for one that cannot be read (permission denied and others).
Result<DirectoryListing> list_directory(std::string_view path, bool show_hidden);

//! The home folder ($HOME, else the user database) and `data_dir`, both absolute.
StartFolders start_folders(const std::filesystem::path& data_dir);

CORV_DECLARE_RECORD(DirectoryEntry);
CORV_DECLARE_RECORD(DirectoryListing);
CORV_DECLARE_RECORD(StartFolders);

}  // namespace corvanite
