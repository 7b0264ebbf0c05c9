#pragma once
// Reading a collection directory into its summary: the collection manifest at the top,
// every folder below it (with its optional manifest) and every request document.
// Reading is all or nothing: the first file or directory that cannot be read or parsed
// ends the read with its CollectionParseError.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/collections_fs/collection_parse_error.h"
#include "core/storage/collections_fs/collection_summary.h"

namespace corvanite {

template <class T>
using CollectionRead = std::expected<T, CollectionParseError>;

//! The collection's summary as its directory holds it now. A directory that does not
//! exist reads as an empty collection with the given name and format.
CollectionRead<CollectionSummary> read_collection_root(std::string_view id, std::string_view workspace_id,
                                                       std::string_view name, const std::filesystem::path& directory,
                                                       CollectionFormat format);

//! Walks one directory in name order (bytewise): hidden names are skipped, a directory is
//! a folder (its entry first, then its contents), a `yaml`/`yml`/`toml` file other than a
//! manifest is a request. Links to directories are not followed, so a link that points
//! out of the collection (or at one of its own parents) exposes nothing.
CollectionRead<void> scan_collection_dir(const std::filesystem::path& directory,
                                         const std::optional<std::string>& relative_path,
                                         std::string_view collection_id, std::vector<CollectionFolder>& folders,
                                         std::vector<SavedRequestItem>& requests);

}  // namespace corvanite
