/*
 * Decides whether two folders are the same or one holds the other, and refuses to create a
 * collection or remove a path where that would touch another collection or the engine's own data.
 * Paths are first resolved to lists of part names, and every comparison is made on those lists, so
 * links and differently written paths are seen through where the file system can be examined. The
 * overlap is given from the side of the folder asked about: Inside means it lies in the other one,
 * Around that it holds it. Lists of collections are copied under their lock and compared after it
 * is released.
 */
#include "core/storage/collections_fs/collection_folder_overlap.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "core/storage/storage.h"
#include "core/storage/collections_fs/collection_file_text.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/util/text.h"

namespace corvanite {

namespace fs = std::filesystem;

// Links are resolved for the part of the path that exists and the rest is only normalised, so a
// folder that is not made yet can be compared too. The root stays as a part of its own: '/a/b/'
// becomes '/', 'a', 'b'.
std::vector<std::string> resolved_folder_names(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  // Without a current directory to build on, the path goes on as it was given.
  if (ec) absolute = path;
  fs::path resolved = fs::weakly_canonical(absolute, ec);
  // A folder that cannot be examined is compared as written.
  if (ec) resolved = absolute.lexically_normal();
  std::vector<std::string> names;
  for (const fs::path& part : resolved) {
    std::string name = part.string();
    // A trailing separator yields an empty last part; kept, it would make '/a/' look like a folder
    // inside '/a'.
    if (name.empty() || name == ".") continue;
    names.push_back(std::move(name));
  }
  return names;
}

std::optional<FolderOverlap> folder_overlap(const std::vector<std::string>& folder,
                                            const std::vector<std::string>& other) {
  // An empty path (a row without a folder) names no folder at all, not every folder.
  if (folder.empty() || other.empty()) return std::nullopt;
  const std::size_t common = std::min(folder.size(), other.size());
  // Comparing whole names keeps '/a/b' and '/a/bc' apart, which a comparison of the texts by
  // prefix would not.
  if (!std::equal(folder.begin(), folder.begin() + static_cast<std::ptrdiff_t>(common), other.begin())) {
    return std::nullopt;
  }
  if (folder.size() == other.size()) return FolderOverlap::Same;
  // The common part is equal here, so length alone decides: '/a/b/c' against '/a/b' has 4 names to
  // 3 and is Inside; the other way round it is Around.
  return folder.size() > other.size() ? FolderOverlap::Inside : FolderOverlap::Around;
}

bool same_folder(std::string_view a, std::string_view b) {
  // Equal texts are settled without the file system. That also makes two empty texts the same
  // folder, which folder_overlap alone would deny.
  return a == b || folder_overlap(resolved_folder_names(fs::path(std::string(a))),
                                  resolved_folder_names(fs::path(std::string(b)))) == FolderOverlap::Same;
}

Result<std::optional<OverlappingCollection>> registered_collection_overlapping(const Storage& storage,
                                                                               std::string_view except_id,
                                                                               const fs::path& folder) {
  std::vector<OverlappingCollection> rows;
  {
    auto guard = CORV_TRY(lock_db(storage));
    try {
      SQLite::Statement query(guard.db(), "SELECT id, name, directory_path FROM collections_registry WHERE id <> ?1");
      query.bind(1, std::string(except_id));
      while (query.executeStep()) {
        // Same is only a placeholder until the comparison below; a row is returned only after its
        // real overlap has been set.
        rows.push_back({query.getColumn(0).getString(), query.getColumn(1).getString(),
                        query.getColumn(2).getString(), FolderOverlap::Same});
      }
    } catch (const std::exception& e) {
      return std::unexpected(storage_error_from_sqlite(e));
    }
  }
  // The folders are compared outside the database lock: it takes the file system.
  const std::vector<std::string> names = resolved_folder_names(folder);
  // The first overlapping row ends the search, so the caller learns of one collection even if the
  // folder touches several.
  for (auto& row : rows) {
    if (auto overlap = folder_overlap(names, resolved_folder_names(fs::path(row.directory_path)))) {
      row.overlap = *overlap;
      return std::optional<OverlappingCollection>(std::move(row));
    }
  }
  // An empty optional inside a successful result: no overlap is an answer, while a database
  // failure is an error.
  return std::optional<OverlappingCollection>();
}

CoreError collection_folder_refusal(std::string_view folder_text, const OverlappingCollection& other,
                                    std::string_view advice) {
  const std::string name = shortened_for_message(other.name);
  // `overlap` describes the new folder as seen from the existing collection, so Inside reads as
  // the new folder lying in it. Around leaves the switch for the return below, which gives every
  // path a result.
  switch (other.overlap) {
    case FolderOverlap::Same:
      return CoreError{CoreErrorKind::InvalidConfig,
                       fmt::format("The folder '{}' already holds the collection '{}' ({}); {}", folder_text, name,
                                   other.id, advice)};
    case FolderOverlap::Inside:
      return CoreError{CoreErrorKind::InvalidConfig,
                       fmt::format("The folder '{}' lies inside the collection '{}' ({}) in '{}'; {}", folder_text,
                                   name, other.id, other.directory_path, advice)};
    case FolderOverlap::Around:
      break;
  }
  return CoreError{CoreErrorKind::InvalidConfig,
                   fmt::format("The folder '{}' holds the collection '{}' ({}) in '{}'; {}", folder_text, name,
                               other.id, other.directory_path, advice)};
}

std::optional<OverlappingCollection> other_collection_listing(const CollectionStore& store,
                                                              std::string_view collection_id, const fs::path& path) {
  std::vector<CollectionRegistryEntry> others;
  {
    // Entries are copied so that the mutex is not held while paths are resolved on disk, which can
    // be slow.
    std::lock_guard lock(store.registry_mutex);
    for (const auto& [id, entry] : store.registry) {
      // The collection itself is left out, or its own folder would count as an overlap with it.
      if (id != collection_id) others.push_back(entry);
    }
    for (const auto& entry : store.starting) {
      // Collections still starting count as well, since their folders are just as much in use. One
      // that is in the registry already is taken from there and not listed twice.
      if (entry.id != collection_id && !store.registry.contains(entry.id)) others.push_back(entry);
    }
  }
  if (others.empty()) return std::nullopt;
  // Registration order is not kept by the registry: the first by id, so the answer is stable.
  std::sort(others.begin(), others.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  // Resolved once for all comparisons; each of the others is resolved in turn until one overlaps.
  const std::vector<std::string> names = resolved_folder_names(path);
  for (const auto& other : others) {
    if (auto overlap = folder_overlap(names, resolved_folder_names(other.directory_path))) {
      return OverlappingCollection{other.id, other.name, collection_path_text(other.directory_path), *overlap};
    }
  }
  return std::nullopt;
}

Status refuse_removing_what_another_lists(const CollectionStore& store, std::string_view collection_id,
                                          const fs::path& path) {
  // Covers all three ways to overlap: removing the path would take another collection's folder, a
  // folder that holds it, or something within it. The order of the checks below only picks the
  // wording; any overlap ends in an error.
  const auto other = other_collection_listing(store, collection_id, path);
  if (!other) return {};
  const std::string shown = collection_path_text(path);
  const std::string name = shortened_for_message(other->name);
  if (other->overlap == FolderOverlap::Same) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("'{}' is the folder of the collection '{}' ({}); it was left in place", shown, name,
                                  other->id));
  }
  if (other->overlap == FolderOverlap::Around) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("'{}' holds the collection '{}' ({}) in '{}'; it was left in place", shown, name,
                                  other->id, other->directory_path));
  }
  return make_error(CoreErrorKind::InvalidConfig,
                    fmt::format("'{}' also belongs to the collection '{}' ({}) in '{}'; it was left in place", shown,
                                name, other->id, other->directory_path));
}

namespace {

//! The folders the engine itself keeps in its data folder: the offloaded response bodies,
//! dropped and temporary files, the workspaces, the proxy's authority and captures, the
//! webhooks' attachments, the web view's data. (Its files there, the database first, are
//! no folder a collection could be made in.)
constexpr std::array<std::string_view, 6> kEngineDataFolders{"responses", "temp",    "workspaces",
                                                             "proxy",     "webhooks", "webview"};

//! How `folder` lies against what the engine keeps: Same or Around the data folder itself,
//! Inside it when it is (or lies in) one of the engine's own folders there; none otherwise
//! (apart, in the `collections` folder, or in a folder of the user's own in the data folder).
std::optional<FolderOverlap> overlap_with_engine_data(const fs::path& data_dir, const fs::path& folder) {
  // With no data folder given there is nothing to compare with, so callers refuse nothing on its
  // account.
  if (data_dir.empty()) return std::nullopt;
  const std::vector<std::string> data = resolved_folder_names(data_dir);
  const std::vector<std::string> names = resolved_folder_names(folder);
  const auto overlap = folder_overlap(names, data);
  // Same, Around and no overlap are final. Only a folder inside the data folder needs a closer
  // look, because users may keep collections there.
  if (overlap != FolderOverlap::Inside) return overlap;
  // Inside means `names` is longer than `data`, so this index exists. It is the first name below
  // the data folder: with data '/d' (2 names) and folder '/d/temp/x', names[2] is 'temp', one of
  // the engine's own, and the result is Inside. For '/d/mine/x' it is 'mine', and the result is
  // none.
  const std::string& below = names[data.size()];
  const bool engines = std::find(kEngineDataFolders.begin(), kEngineDataFolders.end(), below) != kEngineDataFolders.end();
  return engines ? overlap : std::nullopt;
}

}  // namespace

Status refuse_data_folder_as_collection(const fs::path& data_dir, const fs::path& folder,
                                        std::string_view folder_text) {
  const auto overlap = overlap_with_engine_data(data_dir, folder);
  if (!overlap) return {};
  const std::string data_text = collection_path_text(data_dir);
  // The wording needs the three cases apart: the folder is the data folder, holds it, or lies in
  // one of the engine's folders there, which is the case left for the return after the switch.
  switch (*overlap) {
    case FolderOverlap::Same:
      return make_error(CoreErrorKind::InvalidConfig,
                        fmt::format("The folder '{}' is Corvanite's data folder; choose another folder", folder_text));
    case FolderOverlap::Around:
      return make_error(CoreErrorKind::InvalidConfig,
                        fmt::format("The folder '{}' holds Corvanite's data folder '{}'; choose another folder",
                                    folder_text, data_text));
    case FolderOverlap::Inside:
      break;
  }
  return make_error(CoreErrorKind::InvalidConfig,
                    fmt::format("The folder '{}' lies inside Corvanite's data folder '{}'; choose another folder",
                                folder_text, data_text));
}

Status refuse_removing_engine_data(const fs::path& data_dir, const fs::path& path) {
  // Any overlap is enough here, whichever way it goes: removing the data folder, a folder above it
  // or one of the engine's folders in it would each delete engine data. A folder of the user's own
  // in the data folder gives none and passes.
  if (!overlap_with_engine_data(data_dir, path)) return {};
  return make_error(CoreErrorKind::InvalidConfig,
                    fmt::format("'{}' holds what Corvanite keeps in its data folder '{}'; it was left in place",
                                collection_path_text(path), collection_path_text(data_dir)));
}

}  // namespace corvanite
