/*
 * Finds which files of a collection claim one request id and turns that into an error a user can
 * act on. `files_sharing_request_id` reads only the marks already set on the collection summary
 * and opens no file. `refuse_shared_request_id` picks the summary out of the store's list, asks
 * for those files and succeeds when there are none. Full paths are compared, and shortened only
 * for the message.
 */
#include "core/storage/collections_fs/shared_request_ids.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/storage/collections_fs/collection_secret_keepers.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

//! "'a'", "'a' and 'b'", "'a', 'b' and 'c'".
std::string quoted_list(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
    out += fmt::format("'{}'", shortened_for_message(items[i]));
  }
  return out;
}

}  // namespace

std::vector<std::string> files_sharing_request_id(const CollectionSummary& collection, std::string_view request_id) {
  std::vector<std::string> files;
  for (const CollectionFileMark& mark : collection.marked_files) {
    if (mark.kind != kFileMarkIdShared || mark.held_id != request_id) continue;
    files.push_back(mark.file_path);
    // A holder this read left out is named by the others' marks only.
    if (mark.holder_file) files.push_back(*mark.holder_file);
  }
  // Two marks can name the same file, one as its own path and one as holder. Sorting comes first
  // because `std::unique` drops only neighbouring equals.
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

Status refuse_shared_request_id(const CollectionStore& store, const std::optional<std::string>& collection_id,
                                std::string_view request_id) {
  if (!collection_id) return {};
  // The local keeps the list alive while the loop refers into it.
  const auto collections = share_collection_list(store);
  for (const CollectionSummary& collection : *collections) {
    // An id that matches no collection falls out of the loop and counts as not shared.
    if (collection.id != *collection_id) continue;
    const std::vector<std::string> files = files_sharing_request_id(collection, request_id);
    if (files.empty()) return {};
    std::vector<std::string> shown;
    // The message shows paths relative to the collection, in the sorted order of `files`.
    for (const std::string& file : files) shown.push_back(file_below_collection(collection, file));
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("The chained value names the request id '{}', which the files {} of the collection "
                                  "'{}' {} hold, and nothing tells which of them keeps it: no answer is used until one "
                                  "of them is given an id of its own (Files left out or marked)",
                                  shortened_for_message(request_id), quoted_list(shown),
                                  shortened_for_message(collection.name), files.size() > 2 ? "all" : "both"));
  }
  return {};
}

}  // namespace corvanite
