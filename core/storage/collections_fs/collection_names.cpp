/*
 * Turns display names and folder paths from the interface into names and relative paths for use on
 * disk. Nothing here creates a file or folder: a name found free is a finding, not a reservation,
 * and it holds only until something else takes it. resolve_folder_path works on the text alone, so
 * where symbolic links lead is for its caller to check.
 */
#include "core/storage/collections_fs/collection_names.h"

#include <fmt/format.h>

#include <system_error>

#include "core/storage/collections_fs/manifest_names.h"
#include "core/util/text.h"
#include "core/util/uuid.h"

namespace corvanite {

namespace {

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

std::string folder_dir_name(std::string_view name) {
  for (unsigned char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return slugify(name);
  }
  return "folder";
}

bool is_hidden_entry_name(std::string_view name) {
  return (!name.empty() && name.front() == '.') || ends_with(name, "~") || ends_with(name, ".tmp") ||
         ends_with(name, ".swp");
}

std::string unique_path_in_dir(const std::filesystem::path& dir, std::string_view base,
                               std::optional<std::string_view> extension) {
  // Unbounded by design: every candidate that exists is a distinct directory entry, so the
  // search ends after at most as many steps as the directory has entries (plus manifests).
  for (std::size_t n = 1;; ++n) {
    std::string candidate = n == 1 ? std::string(base) : fmt::format("{}-{}", base, n);
    if (extension) candidate = fmt::format("{}.{}", candidate, *extension);
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as taken.
    const bool exists =
        std::filesystem::symlink_status(dir / candidate, ec).type() != std::filesystem::file_type::not_found && !ec;
    // The manifest test holds even in an empty folder: base "collection" with "yaml" gives
    // "collection-2.yaml".
    if (!exists && !is_manifest_file_name(candidate)) return candidate;
  }
}

Result<std::filesystem::path> resolve_folder_path(std::string_view folder_path) {
  std::string_view trimmed = trim_unicode_whitespace(folder_path);
  while (!trimmed.empty() && trimmed.front() == '/') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  if (trimmed.empty()) return make_error(CoreErrorKind::InvalidConfig, "Folder path cannot be empty");
  auto invalid = [&] {
    return make_error(CoreErrorKind::InvalidConfig, fmt::format("Invalid folder path '{}'", trimmed));
  };
  std::filesystem::path out;
  std::size_t start = 0;
  // The break at the last segment ends the loop. An inner double slash, as in "a//b", gives an
  // empty segment and is refused.
  while (start <= trimmed.size()) {
    const std::size_t slash = trimmed.find('/', start);
    const std::string_view segment =
        trimmed.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // ".." would climb out of the root; a colon or backslash can mean a drive or a separator on
    // Windows.
    if (segment.empty() || segment == "." || segment == ".." || segment.find(':') != std::string_view::npos ||
        segment.find('\\') != std::string_view::npos || segment.find('\0') != std::string_view::npos ||
        is_hidden_entry_name(segment)) {
      return invalid();
    }
    out /= std::string(segment);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

std::string new_request_id(std::string_view name) {
  std::string hex;
  // The first eight digits of a version 4 UUID are all random; its fixed bits come later.
  for (char c : uuid_v4()) {
    if (c != '-') hex += c;
    if (hex.size() == 8) break;
  }
  return fmt::format("req-{}-{}", slugify(name), hex);
}

bool is_toml_format(std::string_view format_or_extension) {
  const std::string_view trimmed = trim_unicode_whitespace(format_or_extension);
  // The whole text must match: ".toml" has five characters and fails here.
  if (trimmed.size() != 4) return false;
  std::string lower;
  for (char c : trimmed) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower == "toml";
}

}  // namespace corvanite
