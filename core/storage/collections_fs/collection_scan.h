#pragma once
// Reading a collection directory into its summary: the collection manifest at the top,
// every folder below it (with its optional manifest) and every request document, as the
// files say. A file that cannot be read or does not parse leaves the rest readable: it is
// listed in the summary's `unreadable_files` (a folder manifest with its whole folder left
// out) and the summary holds everything else. Only the collection manifest and the
// collection directory itself fail the whole read. Which file keeps an id that two files
// hold, and which keychain references their owners may use, is the identity rule's
// (collection_identity.h): every reader of the store goes through it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/storage/collections_fs/collection_parse_error.h"
#include "core/storage/collections_fs/collection_summary.h"
#include "core/util/checked_file.h"

namespace corvanite {

template <class T>
using CollectionRead = std::expected<T, CollectionParseError>;

//! The collection's summary as its directory holds it now. A directory that does not
//! exist reads as an empty collection with the given name and format.
CollectionRead<CollectionSummary> read_collection_root(std::string_view id, std::string_view workspace_id,
                                                       std::string_view name, const std::filesystem::path& directory,
                                                       CollectionFormat format,
                                                       const FileReader& read = read_files_here());

//! What a request file's text is remembered by (`read_fingerprints`): a save over a file
//! whose text no longer gives it is refused.
std::uint64_t collection_file_fingerprint(std::string_view text);
//! A fingerprint as a request's `file_revision` (16 lower-case hex digits).
std::string collection_file_revision(std::uint64_t fingerprint);

//! Whether what is written into `folder` (relative to the collection's top; none or empty:
//! the top) would be listed by the next read: the collection manifest and the manifest of
//! every existing folder on the way down read as read_collection_root reads them. Otherwise
//! SerializationError "<file relative to the top>: <the message the read would list>".
Status check_folder_path_reads(std::string_view id, const std::filesystem::path& directory,
                               const std::optional<std::string>& folder, const FileReader& read = read_files_here());

}  // namespace corvanite
