/*
 * Reads collection files as checked text and derives the path and name forms used to show and
 * classify them; text that is not UTF-8 is refused, replaced or reported as absent, depending on
 * the function.
 */
#include "core/storage/collections_fs/collection_file_text.h"

#include "core/util/utf8.h"

namespace corvanite {

std::expected<std::string, std::string> read_collection_file_text(const std::filesystem::path& path,
                                                                  const FileReader& read, FileLinks links) {
  // Takes the name and size limit of a collection file but the caller's choice about links.
  const FileKind kind{kCollectionFile.noun, kCollectionFile.max_bytes, links};
  auto text = read(path, kind);
  if (!text) return std::unexpected(std::move(text.error().text));
  if (!is_valid_utf8(*text)) return std::unexpected(std::string("the file's content is not valid UTF-8"));
  return std::move(*text);
}

std::string collection_path_text(const std::filesystem::path& path) {
  std::string text = utf8_lossy(path.native());
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

std::string path_below_folder(const std::filesystem::path& directory, std::string_view file_path) {
  const std::filesystem::path relative = std::filesystem::path(std::string(file_path)).lexically_relative(directory);
  // The comparison is by path parts and does not touch the disk: '/a/bc/x' is '../bc/x' from
  // '/a/b', so it comes back whole. An empty result means no relative path exists, as between an
  // absolute and a relative one.
  if (relative.empty() || *relative.begin() == "..") return std::string(file_path);
  return relative.generic_string();
}

std::optional<std::string> file_name_text(const std::filesystem::path& path) {
  std::string name = path.filename().native();
  if (!is_valid_utf8(name)) return std::nullopt;
  return name;
}

std::optional<std::string> folded_extension(std::string_view file_name) {
  std::size_t dot = file_name.rfind('.');
  // '.env' has no extension, 'Login.JSON' gives 'json', and 'name.' gives an empty extension,
  // which is not the same as none.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view extension = file_name.substr(dot + 1);
  if (!is_valid_utf8(extension)) return std::nullopt;
  std::string folded(extension);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

}  // namespace corvanite
