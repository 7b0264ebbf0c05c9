/*
 * Decides whether a save may go ahead, by looking at the disk at the moment of the call and
 * changing nothing. Both file checks first refuse a file listed in the summary's unreadable_files,
 * then read the file again and compare a fingerprint of its text. They differ in the reference:
 * one takes the fingerprint stored in the summary, the other a revision the caller kept.
 */
#include "core/storage/collections_fs/collection_write_checks.h"

#include <fmt/format.h>

#include <system_error>

#include "core/storage/collections_fs/collection_file_text.h"
#include "core/storage/collections_fs/collection_scan.h"
#include "core/util/text.h"

namespace corvanite {

namespace fs = std::filesystem;

Status check_collection_folder_exists(const CollectionSummary& collection) {
  std::error_code ec;
  // With the error_code overload a failed lookup does not throw; it gives false and ends in the
  // same refusal as a folder that is gone.
  if (fs::is_directory(fs::path(collection.directory_path), ec)) return {};
  return make_error(CoreErrorKind::InvalidConfig,
                    fmt::format("The folder '{}' of the collection '{}' does not exist; nothing was written",
                                collection.directory_path, shortened_for_message(collection.name)));
}

namespace {

//! The refusal for a file the last read left out.
Status check_file_reads(const CollectionSummary& collection, const std::string& shown) {
  for (const CollectionParseError& left_out : collection.unreadable_files) {
    // Paths are compared as text, so `shown` has to come from collection_path_text, as it does in
    // both callers.
    if (left_out.file_path != shown) continue;
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("'{}' does not read now, so saving over it would lose what it holds: {}; nothing "
                                  "was written",
                                  shown, left_out.message));
  }
  return {};
}

}  // namespace

Status check_file_unchanged_since_read(const CollectionSummary& collection, const fs::path& file) {
  const std::string shown = collection_path_text(file);
  CORV_TRY(check_file_reads(collection, shown));
  const auto remembered = collection.read_fingerprints.find(shown);
  const auto text = read_collection_file_text(file);
  // Three cases share the refusal below: no fingerprint stored for the file, a file that cannot be
  // read now, and text that differs from what was read.
  if (remembered != collection.read_fingerprints.end() && text &&
      collection_file_fingerprint(*text) == remembered->second) {
    return {};
  }
  return make_error(CoreErrorKind::InvalidConfig,
                    fmt::format("'{}' changed on disk since Corvanite read it; nothing was written. Reload the "
                                "collection, then save again",
                                shown));
}

Status check_file_unchanged_since_opened(const CollectionSummary& collection, const fs::path& file,
                                         std::string_view opened_revision) {
  const std::string shown = collection_path_text(file);
  CORV_TRY(check_file_reads(collection, shown));
  const auto text = read_collection_file_text(file);
  // The summary's own fingerprint would not do here, because a reload renews it. If a tab opened
  // at revision A and the engine has since read B, the check against the last read passes, while
  // this one still sees A against B and refuses.
  if (text && collection_file_revision(collection_file_fingerprint(*text)) == opened_revision) return {};
  return make_error(CoreErrorKind::InvalidConfig,
                    fmt::format("'{}' changed on disk since this tab was opened from it; nothing was written. Open "
                                "the request again to see what changed",
                                shown));
}

}  // namespace corvanite
