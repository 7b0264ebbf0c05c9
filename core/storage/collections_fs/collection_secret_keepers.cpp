#include "core/storage/collections_fs/collection_secret_keepers.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "core/storage/collections_fs/collection_file_text.h"
#include "core/storage/collections_fs/collection_secret_marks.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/folder_manifest_reader.h"

namespace corvanite {

namespace fs = std::filesystem;

namespace {

//! The manifest of the folder `folder_path` below the collection's folder, as a read finds
//! it; the one a write would write when there is none.
std::string folder_manifest_of(const CollectionSummary& collection, std::string_view folder_path) {
  const fs::path directory = fs::path(collection.directory_path) / fs::path(std::string(folder_path));
  if (auto found = find_folder_manifest(directory)) return file_below_collection(collection, collection_path_text(*found));
  return folder_manifest_below(folder_path, collection.format == CollectionFormat::Toml);
}

//! The collection's manifest, as a read finds it (collection.yaml, else collection.toml);
//! the one its format names when there is none.
std::string collection_manifest_of(const CollectionSummary& collection) {
  if (auto found = find_collection_manifest(fs::path(collection.directory_path))) return found->filename().string();
  return collection.format == CollectionFormat::Toml ? "collection.toml" : "collection.yaml";
}

}  // namespace

std::optional<fs::path> find_collection_manifest(const fs::path& directory) {
  for (const char* name : {"collection.yaml", "collection.toml"}) {
    std::error_code ec;
    if (fs::exists(directory / name, ec)) return directory / name;
  }
  return std::nullopt;
}

std::string file_below_collection(const CollectionSummary& collection, std::string_view file_path) {
  return path_below_folder(fs::path(collection.directory_path), file_path);
}

std::string folder_manifest_below(std::string_view folder_path, bool toml) {
  return std::string(folder_path) + (toml ? "/folder.toml" : "/folder.yaml");
}

ListedSecretKeepers::ListedSecretKeepers(std::shared_ptr<const CollectionSummary> summary,
                                         std::span<const std::vector<CollectionFileMark>> more_marks)
    : summary_(std::move(summary)) {
  const auto note = [this](const CollectionFileMark& mark) {
    if ((mark.kind == kFileMarkIdCopy || mark.kind == kFileMarkIdShared) && mark.held_id) id_marks_.push_back(mark);
  };
  for (const CollectionFileMark& mark : summary_->marked_files) note(mark);
  for (const auto& marks : more_marks) {
    for (const CollectionFileMark& mark : marks) note(mark);
  }
}

SecretKeeper ListedSecretKeepers::keeper_of(const SecretOwner& owner) const {
  SecretKeeper keeper;
  const CollectionSummary& collection = *summary_;
  // A file is there while the disk holds it (listed or not: one left out still is).
  keeper.file_is_there = [directory = fs::path(collection.directory_path)](std::string_view file) {
    std::error_code ec;
    const bool there = fs::exists(directory / fs::path(std::string(file)), ec);
    return there || ec;
  };
  switch (owner.kind) {
    case SecretOwner::Kind::Request: {
      for (const SavedRequestItem& request : collection.requests) {
        if (request.id != owner.id) continue;
        keeper.kind = SecretKeeper::Kind::Kept;
        keeper.file = file_below_collection(collection, request.file_path);
        keeper.only_holder = std::none_of(id_marks_.begin(), id_marks_.end(),
                                          [&](const CollectionFileMark& mark) { return *mark.held_id == owner.id; });
        return keeper;
      }
      std::set<std::string> holders;
      for (const CollectionFileMark& mark : id_marks_) {
        if (mark.kind != kFileMarkIdShared || *mark.held_id != owner.id) continue;
        holders.insert(file_below_collection(collection, mark.file_path));
        if (mark.holder_file) holders.insert(file_below_collection(collection, *mark.holder_file));
      }
      if (holders.size() >= 2) {
        keeper.kind = SecretKeeper::Kind::Shared;
        keeper.holders.assign(holders.begin(), holders.end());
      }
      return keeper;
    }
    case SecretOwner::Kind::Folder: {
      const bool listed = std::any_of(collection.folders.begin(), collection.folders.end(),
                                      [&](const CollectionFolder& folder) { return folder.relative_path == owner.id; });
      std::string keeping = owner.id;
      if (!listed) {
        // A folder gone from the collection whose entries a renamed one took
        // (renamed_folder_secrets.h): that one keeps them.
        const auto taker = std::find_if(collection.folder_secrets_taken.begin(), collection.folder_secrets_taken.end(),
                                        [&](const auto& taken) { return taken.second == owner.id; });
        if (taker == collection.folder_secrets_taken.end()) return keeper;
        keeping = taker->first;
      }
      keeper.kind = SecretKeeper::Kind::Kept;
      keeper.file = folder_manifest_of(collection, keeping);
      keeper.only_holder = true;
      return keeper;
    }
    case SecretOwner::Kind::Collection:
      if (owner.collection_id != collection.id) return keeper;
      keeper.kind = SecretKeeper::Kind::Kept;
      keeper.file = collection_manifest_of(collection);
      keeper.only_holder = true;
      return keeper;
    case SecretOwner::Kind::Global: break;
  }
  return keeper;
}

void link_secret_keepers_to_cache(SecretKeepers& keepers, std::weak_ptr<CollectionStore> store) {
  auto changed = [store] {
    if (const auto held = store.lock()) refresh_secret_marks(*held);
  };
  keepers.link([store](std::string_view collection_id, const SecretOwner& owner) {
    const auto held = store.lock();
    if (!held) return SecretKeeper{};
    const auto list = share_collection_list(*held);
    for (const CollectionSummary& collection : *list) {
      if (collection.id != collection_id) continue;
      // The listed summary lives as long as the list that holds it.
      return ListedSecretKeepers(std::shared_ptr<const CollectionSummary>(list, &collection)).keeper_of(owner);
    }
    return SecretKeeper{};
  }, std::move(changed));
}

}  // namespace corvanite
