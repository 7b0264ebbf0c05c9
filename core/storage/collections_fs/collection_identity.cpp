#include "core/storage/collections_fs/collection_identity.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <system_error>
#include <tuple>
#include <utility>

#include "core/storage/collections_fs/collection_file_text.h"
#include "core/storage/collections_fs/collection_secret_marks.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/request_id_files.h"
#include "core/util/slug.h"
#include "core/util/text.h"

namespace corvanite {

namespace fs = std::filesystem;

namespace {

//! A listed file's path below the collection's folder, `/`-separated; the whole path when
//! it does not lie below it.
std::string path_below(const fs::path& directory, std::string_view file_path) {
  const fs::path relative = fs::path(std::string(file_path)).lexically_relative(directory);
  if (relative.empty() || *relative.begin() == "..") return std::string(file_path);
  return relative.generic_string();
}

//! The path without its last segment's extension ("a/login.yaml" -> "a/login").
std::string_view without_extension(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot <= start) return path;
  return path.substr(0, dot);
}

//! The collection's extension a save gives a request file.
std::string_view saved_extension(CollectionFormat format) { return format == CollectionFormat::Toml ? "toml" : "yaml"; }

//! What the last listing knew of the files this read left out: the ids their files kept
//! (they keep them: a file that does not read is still its id's keeper) and every id they
//! were listed as (taken for copies' ids).
struct LeftOutFiles {
  std::map<std::string, std::string, std::less<>> keepers;  //!< id -> path below the folder
  std::set<std::string, std::less<>> ids;
};

LeftOutFiles left_out_files(const CollectionStore& store, const fs::path& directory, const CollectionSummary& summary,
                            const std::map<std::string, RememberedFile>& remembered) {
  LeftOutFiles out;
  if (summary.unreadable_files.empty()) return out;
  std::set<std::string, std::less<>> left_out;
  for (const CollectionParseError& failure : summary.unreadable_files) {
    left_out.insert(path_below(directory, failure.file_path));
  }
  // Across a restart the memory names them; within a run, the listing they were in.
  for (const auto& [request_id, file] : remembered) {
    if (left_out.contains(file.path)) out.keepers.emplace(request_id, file.path);
  }
  const auto cached = find_collection(store, summary.id);
  if (!cached) return out;
  std::set<std::string, std::less<>> copies;
  for (const CollectionFileMark& mark : cached->marked_files) {
    if (mark.kind == kFileMarkIdCopy && mark.request_id) copies.insert(*mark.request_id);
  }
  for (const SavedRequestItem& request : cached->requests) {
    const std::string path = path_below(directory, request.file_path);
    if (!left_out.contains(path)) continue;
    out.ids.insert(request.id);
    if (!copies.contains(request.id)) out.keepers.insert_or_assign(request.id, path);
  }
  return out;
}

//! The path of a file as the engine knew it when it was last whole: of a remembered file,
//! its row; of a file new to this read that holds the id of a remembered keeper whose path
//! is gone, that keeper's (the same file renamed, when it is the only new one).
struct IdWeighing {
  const std::map<std::string, RememberedFile>* remembered;
  std::set<std::string, std::less<>> seen;    //!< every remembered path
  std::set<std::string, std::less<>> listed;  //!< every path this read holds or left out
};

std::vector<IdHolder> weigh_holders(const IdWeighing& weighing, std::string_view id, std::vector<IdHolder> holders) {
  if (!weighing.remembered) return holders;
  const auto row = weighing.remembered->find(std::string(id));
  if (row == weighing.remembered->end()) return holders;
  const std::string& stood_at = row->second.ranks_as.empty() ? row->second.path : row->second.ranks_as;
  for (IdHolder& holder : holders) {
    if (holder.path != row->second.path) continue;
    holder.stands_at = stood_at;
    holder.remembered_keeper = true;
    return holders;
  }
  if (weighing.listed.contains(row->second.path)) return holders;
  IdHolder* renamed = nullptr;
  for (IdHolder& holder : holders) {
    if (weighing.seen.contains(holder.path)) continue;
    if (renamed) return holders;  // two new files: neither is known to be the one renamed
    renamed = &holder;
  }
  if (renamed) {
    renamed->stands_at = stood_at;
    renamed->remembered_keeper = true;
  }
  return holders;
}

//! Each id listed for one file (the keeper by keeps_id_before, over every file that holds
//! it, those this read left out included); the others are listed under ids of their own and
//! marked (`marks`, by request position). A whole read is remembered.
void list_each_id_once(const CollectionStore& store, const fs::path& directory, CollectionSummary& summary,
                       std::vector<std::vector<CollectionFileMark>>& marks) {
  RequestIdFiles* memory = store.id_files.get();
  const std::map<std::string, RememberedFile> remembered =
      memory ? memory->files_of(summary.id) : std::map<std::string, RememberedFile>{};
  const LeftOutFiles left_out = left_out_files(store, directory, summary, remembered);
  IdWeighing weighing{memory ? &remembered : nullptr, {}, {}};
  for (const auto& [request_id, file] : remembered) weighing.seen.insert(file.path);
  for (const CollectionParseError& failure : summary.unreadable_files) {
    weighing.listed.insert(path_below(directory, failure.file_path));
  }

  std::map<std::string, std::vector<std::size_t>, std::less<>> files_of_id;
  std::set<std::string, std::less<>> taken = left_out.ids;
  std::vector<std::string> paths(summary.requests.size());
  for (std::size_t i = 0; i < summary.requests.size(); ++i) {
    files_of_id[summary.requests[i].id].push_back(i);
    taken.insert(summary.requests[i].id);
    paths[i] = path_below(directory, summary.requests[i].file_path);
    weighing.listed.insert(paths[i]);
  }
  std::vector<std::string> stands_at = paths;
  for (const auto& [id, files] : files_of_id) {
    std::optional<std::size_t> keeper;
    std::string keeper_path;
    std::string keeper_file;
    if (const auto kept = left_out.keepers.find(id); kept != left_out.keepers.end()) {
      keeper_path = kept->second;
      keeper_file = collection_path_text(directory / fs::path(kept->second));
    } else {
      std::vector<IdHolder> holders;
      for (const std::size_t file : files) {
        holders.push_back(IdHolder{paths[file], paths[file], summary.requests[file].name, false});
      }
      holders = weigh_holders(weighing, id, std::move(holders));
      std::size_t best = 0;
      for (std::size_t h = 1; h < holders.size(); ++h) {
        if (keeps_id_before(holders[h], holders[best], saved_extension(summary.format))) best = h;
      }
      keeper = files[best];
      stands_at[*keeper] = holders[best].stands_at;
      keeper_path = paths[*keeper];
      keeper_file = summary.requests[*keeper].file_path;
    }
    for (const std::size_t file : files) {
      if (keeper == file) continue;
      SavedRequestItem& copy = summary.requests[file];
      std::string listed = copy_request_id(id, paths[file], taken);
      taken.insert(listed);
      CollectionFileMark mark;
      mark.file_path = copy.file_path;
      mark.kind = std::string(kFileMarkIdCopy);
      mark.message = id_copy_message(id, keeper_path, listed);
      mark.request_id = listed;
      mark.held_id = id;
      mark.holder_file = keeper_file;
      marks[file].push_back(std::move(mark));
      copy.id = std::move(listed);
    }
  }
  // Only a read that saw every file is remembered: one that left a file out, or found no
  // folder, would forget the files it did not see.
  if (!memory || !summary.unreadable_files.empty() || summary.folder_missing) return;
  std::map<std::string, RememberedFile> listing;
  for (std::size_t i = 0; i < summary.requests.size(); ++i) {
    listing.insert_or_assign(summary.requests[i].id,
                             RememberedFile{paths[i], stands_at[i] == paths[i] ? std::string() : stands_at[i]});
  }
  memory->remember_listing(summary.id, listing);
}

}  // namespace

bool keeps_id_before(const IdHolder& a, const IdHolder& b, std::string_view saved_extension) {
  const auto weight = [saved_extension](const IdHolder& holder) {
    const std::string_view at = holder.stands_at;
    const std::size_t slash = at.rfind('/');
    const std::string_view file_name = slash == std::string_view::npos ? at : at.substr(slash + 1);
    const bool saved_name = file_name == fmt::format("{}.{}", slugify(trim_unicode_whitespace(holder.name)), saved_extension);
    return std::make_tuple(!saved_name, std::count(at.begin(), at.end(), '/'), at.size(), at, !holder.remembered_keeper,
                           std::string_view(holder.path));
  };
  return weight(a) < weight(b);
}

std::string copy_request_id(std::string_view held_id, std::string_view relative_file,
                            const std::set<std::string, std::less<>>& taken) {
  const std::string base = fmt::format("{}-copy-{}", held_id, slugify(without_extension(relative_file)));
  std::string id = base;
  for (std::size_t n = 2; taken.contains(id); ++n) id = fmt::format("{}-{}", base, n);
  return id;
}

std::string id_copy_message(std::string_view held_id, std::string_view holder_relative, std::string_view listed_id) {
  return fmt::format("Its id '{}' is kept by '{}'; it is listed as '{}' and takes that id of its own when it is saved",
                     shortened_for_message(held_id), shortened_for_message(holder_relative),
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
  store.id_files->follow(collection_id, request_id, path_below(directory, file.string()));
}

}  // namespace corvanite
