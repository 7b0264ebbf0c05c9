/*
 * Takes the last component of a path, folds its extension and accepts the path when that is yaml,
 * yml or toml.
 */
#include "core/storage/collections_fs/sync_paths.h"

#include "core/storage/collections_fs/collection_file_text.h"

namespace corvanite {

bool qualifies_for_reload(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name == "..") return false;
  const auto extension = folded_extension(name);
  return extension == "yaml" || extension == "yml" || extension == "toml";
}

}  // namespace corvanite
