#include "core/storage/collections_fs/collection_identity.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <system_error>
#include <utility>

#include "core/storage/collections_fs/collection_file_text.h"
#include "core/storage/collections_fs/collection_secret_marks.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/renamed_folder_secrets.h"
#include "core/storage/collections_fs/request_id_files.h"
#include "core/util/slug.h"
#include "core/util/text.h"

namespace corvanite {

namespace fs = std::filesystem;

namespace {

//! The path without its last segment's extension ("a/login.yaml" -> "a/login").
std::string_view without_extension(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot <= start) return path;
  return path.substr(0, dot);
}

//! `base`, else "<base>-2", "<base>-3", …: the first not in `taken`.
std::string free_listed_id(const std::string& base, const std::set<std::string, std::less<>>& taken) {
  std::string id = base;
  for (std::size_t n = 2; taken.contains(id); ++n) id = fmt::format("{}-{}", base, n);
  return id;
}

//! What the last listing knew of the files this read left out: the ids their files kept
//! (they keep them: a file that does not read is still its id's keeper), the ids they held
//! with another file and nothing to tell which keeps it (still so: nothing decided it
//! since), and every id they were listed as (taken for the ids of copies).
struct LeftOutFiles {
  std::map<std::string, std::string, std::less<>> keepers;  //!< id -> path below the folder
  std::map<std::string, std::string, std::less<>> sharers;  //!< held id -> path below the folder
  std::set<std::string, std::less<>> ids;
};

//! Whether `listed` is the id a file at `path` holding `held_id` with another file is
//! listed as (shared_request_id, with or without its "-<n>" ending).
bool listed_as_sharer(std::string_view listed, std::string_view held_id, std::string_view path) {
  const std::string base = fmt::format("{}-at-{}", held_id, slugify(without_extension(path)));
  if (!listed.starts_with(base)) return false;
  const std::string_view rest = listed.substr(base.size());
  return rest.empty() || (rest.size() > 1 && rest[0] == '-' &&
                          std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

LeftOutFiles left_out_files(const CollectionStore& store, const fs::path& directory, const CollectionSummary& summary,
                            const std::map<std::string, std::string>& remembered) {
  LeftOutFiles out;
  if (summary.unreadable_files.empty()) return out;
  std::set<std::string, std::less<>> left_out;
  for (const CollectionParseError& failure : summary.unreadable_files) {
    left_out.insert(path_below_folder(directory, failure.file_path));
  }
  // Across a restart the memory names them (a sharer by the id it was listed as); within a
  // run, the listing they were in.
  std::set<std::string, std::less<>> held_here;
  for (const SavedRequestItem& request : summary.requests) held_here.insert(request.id);
  for (const auto& [request_id, path] : remembered) {
    if (!left_out.contains(path)) continue;
    out.keepers.emplace(request_id, path);
    for (const std::string& held : held_here) {
      if (listed_as_sharer(request_id, held, path)) out.sharers.emplace(held, path);
    }
  }
  const auto cached = find_collection(store, summary.id);
  if (!cached) return out;
  std::set<std::string, std::less<>> not_keepers;
  for (const CollectionFileMark& mark : cached->marked_files) {
    if (!mark.request_id) continue;
    if (mark.kind == kFileMarkIdCopy) not_keepers.insert(*mark.request_id);
    if (mark.kind == kFileMarkIdShared && mark.held_id && left_out.contains(path_below_folder(directory, mark.file_path))) {
      not_keepers.insert(*mark.request_id);
      out.sharers.insert_or_assign(*mark.held_id, path_below_folder(directory, mark.file_path));
    }
  }
  for (const SavedRequestItem& request : cached->requests) {
    const std::string path = path_below_folder(directory, request.file_path);
    if (!left_out.contains(path)) continue;
    out.ids.insert(request.id);
    if (!not_keepers.contains(request.id)) out.keepers.insert_or_assign(request.id, path);
  }
  return out;
}

//! Which file keeps an id that several readable files hold, from what this data folder saw
//! (`remembered`: listed id -> path at the last whole read, moves followed): the file it
//! saw holding the id; else, when that file is gone, the one file new to this data folder
//! among the holders (the same file renamed). None when nothing it saw decides (no row: a
//! fresh clone, a deleted database; or the file gone and two new files holding the id).
std::optional<std::size_t> remembered_keeper(const std::map<std::string, std::string>& remembered,
                                             const std::set<std::string, std::less<>>& seen,
                                             const std::set<std::string, std::less<>>& listed, std::string_view id,
                                             const std::vector<std::size_t>& files,
                                             const std::vector<std::string>& paths) {
  const auto row = remembered.find(std::string(id));
  if (row == remembered.end()) return std::nullopt;
  for (const std::size_t file : files) {
    if (paths[file] == row->second) return file;
  }
  if (listed.contains(row->second)) return std::nullopt;  // it holds another id now
  std::optional<std::size_t> renamed;
  for (const std::size_t file : files) {
    if (seen.contains(paths[file])) continue;
    if (renamed) return std::nullopt;  // two new files: neither is known to be the one renamed
    renamed = file;
  }
  return renamed;
}

CollectionFileMark listed_id_mark(const SavedRequestItem& request, std::string_view kind, std::string message,
                                  std::string listed, std::string_view held_id, std::string holder_file) {
  CollectionFileMark mark;
  mark.file_path = request.file_path;
  mark.kind = std::string(kind);
  mark.message = std::move(message);
  mark.request_id = std::move(listed);
  mark.held_id = std::string(held_id);
  mark.holder_file = std::move(holder_file);
  return mark;
}

//! Each id listed for one file at most: a sole holder keeps it; of several, the one a file
//! this read left out kept, else the one remembered_keeper finds, and the others are copies;
//! with none of these, none keeps it and each holder is listed as sharing it. Copies and
//! sharers are listed under ids of their own and marked (`marks`, by request position). A
//! whole read is remembered.
void list_each_id_once(const CollectionStore& store, const fs::path& directory, CollectionSummary& summary,
                       std::vector<std::vector<CollectionFileMark>>& marks) {
  RequestIdFiles* memory = store.id_files.get();
  const std::map<std::string, std::string> remembered =
      memory ? memory->files_of(summary.id) : std::map<std::string, std::string>{};
  const LeftOutFiles left_out = left_out_files(store, directory, summary, remembered);
  std::set<std::string, std::less<>> seen;
  for (const auto& [request_id, path] : remembered) seen.insert(path);
  std::set<std::string, std::less<>> listed;
  for (const CollectionParseError& failure : summary.unreadable_files) {
    listed.insert(path_below_folder(directory, failure.file_path));
  }

  std::map<std::string, std::vector<std::size_t>, std::less<>> files_of_id;
  std::set<std::string, std::less<>> taken = left_out.ids;
  std::vector<std::string> paths(summary.requests.size());
  for (std::size_t i = 0; i < summary.requests.size(); ++i) {
    files_of_id[summary.requests[i].id].push_back(i);
    taken.insert(summary.requests[i].id);
    paths[i] = path_below_folder(directory, summary.requests[i].file_path);
    listed.insert(paths[i]);
  }
  for (const auto& [id, files] : files_of_id) {
    if (const auto kept = left_out.keepers.find(id); kept != left_out.keepers.end()) {
      const std::string keeper_file = collection_path_text(directory / fs::path(kept->second));
      for (const std::size_t file : files) {
        SavedRequestItem& copy = summary.requests[file];
        std::string own = copy_request_id(id, paths[file], taken);
        taken.insert(own);
        marks[file].push_back(listed_id_mark(copy, kFileMarkIdCopy, id_copy_message(id, kept->second, own), own, id,
                                             keeper_file));
        copy.id = std::move(own);
      }
      continue;
    }
    const auto left_out_sharer = left_out.sharers.find(id);
    if (files.size() == 1 && left_out_sharer == left_out.sharers.end()) continue;
    std::optional<std::size_t> keeper;
    if (left_out_sharer == left_out.sharers.end()) keeper = remembered_keeper(remembered, seen, listed, id, files, paths);
    if (keeper) {
      for (const std::size_t file : files) {
        if (file == *keeper) continue;
        SavedRequestItem& copy = summary.requests[file];
        std::string own = copy_request_id(id, paths[file], taken);
        taken.insert(own);
        marks[file].push_back(listed_id_mark(copy, kFileMarkIdCopy, id_copy_message(id, paths[*keeper], own), own, id,
                                             summary.requests[*keeper].file_path));
        copy.id = std::move(own);
      }
      continue;
    }
    // Nothing decides: every holder, the one left out too, by path.
    std::vector<std::string> holders;
    for (const std::size_t file : files) holders.push_back(paths[file]);
    if (left_out_sharer != left_out.sharers.end()) holders.push_back(left_out_sharer->second);
    std::sort(holders.begin(), holders.end());
    for (const std::size_t file : files) {
      std::vector<std::string> others;
      for (const std::string& holder : holders) {
        if (holder != paths[file]) others.push_back(holder);
      }
      SavedRequestItem& sharer = summary.requests[file];
      std::string own = shared_request_id(id, paths[file], taken);
      taken.insert(own);
      marks[file].push_back(listed_id_mark(sharer, kFileMarkIdShared, id_shared_message(id, others, own), own, id,
                                           collection_path_text(directory / fs::path(others.front()))));
      sharer.id = std::move(own);
    }
  }
  // Only a read that saw every file is remembered: one that left a file out, or found no
  // folder, would forget the files it did not see.
  if (!memory || !summary.unreadable_files.empty() || summary.folder_missing) return;
  std::map<std::string, std::string> listing;
  for (std::size_t i = 0; i < summary.requests.size(); ++i) listing.insert_or_assign(summary.requests[i].id, paths[i]);
  memory->remember_listing(summary.id, listing);
}

}  // namespace

std::string copy_request_id(std::string_view held_id, std::string_view relative_file,
                            const std::set<std::string, std::less<>>& taken) {
  return free_listed_id(fmt::format("{}-copy-{}", held_id, slugify(without_extension(relative_file))), taken);
}

std::string shared_request_id(std::string_view held_id, std::string_view relative_file,
                              const std::set<std::string, std::less<>>& taken) {
  return free_listed_id(fmt::format("{}-at-{}", held_id, slugify(without_extension(relative_file))), taken);
}

std::string id_copy_message(std::string_view held_id, std::string_view holder_relative, std::string_view listed_id) {
  return fmt::format("Its id '{}' is kept by '{}'; it is listed as '{}' and takes that id of its own when it is saved",
                     shortened_for_message(held_id), shortened_for_message(holder_relative),
                     shortened_for_message(listed_id));
}

std::string id_shared_message(std::string_view held_id, const std::vector<std::string>& others,
                              std::string_view listed_id) {
  std::string holders = fmt::format("'{}'", others.empty() ? std::string_view() : shortened_for_message(others.front()));
  if (others.size() > 1) holders += fmt::format(" and {} more", others.size() - 1);
  return fmt::format("{} {} its id '{}' too, and nothing this data folder saw tells which file keeps it: it is listed "
                     "as '{}', and the id's secrets and chained values are used for none of them until one is given "
                     "an id of its own",
                     holders, others.size() > 1 ? "hold" : "holds", shortened_for_message(held_id),
                     shortened_for_message(listed_id));
}

CollectionRead<CollectionSummary> read_collection_as_listed(CollectionStore& store, std::string_view id,
                                                            std::string_view workspace_id, std::string_view name,
                                                            const fs::path& directory, CollectionFormat format) {
  auto summary = read_collection_root(id, workspace_id, name, directory, format, store.read_files);
  if (!summary) return summary;
  std::error_code ec;
  summary->folder_missing = !fs::exists(directory, ec);
  std::vector<std::vector<CollectionFileMark>> request_marks(summary->requests.size());
  list_each_id_once(store, directory, *summary, request_marks);
  summary->folder_secrets_taken = folders_taking_gone_folder_secrets(*summary);
  mark_unreadable_secrets(store, directory, *summary, request_marks);
  for (auto& marks : request_marks) {
    for (auto& mark : marks) summary->marked_files.push_back(std::move(mark));
  }
  // What a database held earlier refused is written now, when it lets it.
  if (store.id_files) store.id_files->write_pending();
  return summary;
}

void remember_request_file(const CollectionStore& store, std::string_view collection_id,
                           const fs::path& directory, std::string_view request_id, const fs::path& file) {
  if (!store.id_files) return;
  store.id_files->follow(collection_id, request_id, path_below_folder(directory, file.string()));
}

}  // namespace corvanite
