#pragma once
// A collection's folder tree belongs to it alone. Two registered collections whose folders
// lie one inside the other (or are one folder) would both list the files they share: each
// read would repair the other's duplicate ids, and a delete in one would remove what the
// other still lists. Folders are compared as the file system resolves them (links
// followed, `.`, `..` and trailing separators dropped), one whole name at a time, so that
// `outer-2` is not inside `outer`.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace corvanite {

struct CollectionStore;
struct Storage;

//! How a folder lies against another collection's folder.
enum class FolderOverlap { Same, Inside, Around };

//! The names of the path's folders from the root, links of its existing part resolved.
std::vector<std::string> resolved_folder_names(const std::filesystem::path& path);

//! How `folder` lies against `other` (both from resolved_folder_names); none when apart
//! or when either names no folder (an empty path).
std::optional<FolderOverlap> folder_overlap(const std::vector<std::string>& folder,
                                            const std::vector<std::string>& other);

//! Whether the folders `a` and `b` (as registered) are one folder: the same text, or the
//! same folder as the file system resolves them.
bool same_folder(std::string_view a, std::string_view b);

//! A registered collection and how a folder lies against its folder.
struct OverlappingCollection {
  std::string id;
  std::string name;
  std::string directory_path;  //!< as registered
  FolderOverlap overlap = FolderOverlap::Same;
};

//! The first row of `collections_registry` other than `except_id` whose folder is
//! `folder`, lies inside it or holds it.
Result<std::optional<OverlappingCollection>> registered_collection_overlapping(const Storage& storage,
                                                                               std::string_view except_id,
                                                                               const std::filesystem::path& folder);

//! The refusal of a new collection (or one taken over from an existing folder) in
//! `folder_text`: InvalidConfig "The folder '<folder>' already holds the collection
//! '<name>' (<id>); <advice>", "… lies inside the collection '<name>' (<id>) in '<its
//! folder>'; <advice>" or "… holds the collection '<name>' (<id>) in '<its folder>'; …".
CoreError collection_folder_refusal(std::string_view folder_text, const OverlappingCollection& other,
                                    std::string_view advice = "choose another folder");

//! A collection of the store (registered, or about to be at start-up) other than
//! `collection_id` whose folder holds `path` or lies inside it: removing `path` would take
//! what that collection lists, and rewriting it would change that collection's file.
std::optional<OverlappingCollection> other_collection_listing(const CollectionStore& store,
                                                              std::string_view collection_id,
                                                              const std::filesystem::path& path);

//! When another collection lists what is under `path`, InvalidConfig "'<path>' also
//! belongs to the collection '<name>' (<id>) in '<folder>'; it was left in place" ("… holds
//! the collection …" when the other lies inside it, "'<path>' is the folder of the
//! collection '<name>' (<id>); …" when it is the other's folder); nothing otherwise.
Status refuse_removing_what_another_lists(const CollectionStore& store, std::string_view collection_id,
                                          const std::filesystem::path& path);

//! The engine's data folder is no collection's: InvalidConfig "The folder '<folder>' is
//! Corvanite's data folder; choose another folder", "… holds Corvanite's data folder
//! '<data folder>'; …" (a folder around it) or "… lies inside Corvanite's data folder
//! '<data folder>'; …" (one of the folders the engine keeps there, or a folder in one).
//! Nothing for another folder (the `collections` folder's own among them), or an empty
//! `data_dir`.
Status refuse_data_folder_as_collection(const std::filesystem::path& data_dir, const std::filesystem::path& folder,
                                        std::string_view folder_text);

//! What the engine keeps in its data folder is never removed by a collection edit (a
//! collection registered at the data folder, or around it, before such folders were
//! refused): for a path that is the data folder, holds it, or is (or lies in) one of the
//! engine's own folders there, InvalidConfig "'<path>' holds what Corvanite keeps in its
//! data folder '<data folder>'; it was left in place". Nothing otherwise.
Status refuse_removing_engine_data(const std::filesystem::path& data_dir, const std::filesystem::path& path);

}  // namespace corvanite
