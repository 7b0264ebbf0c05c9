/*
 * Tells whether a file name is one of the six manifest names by comparing it, ASCII case ignored,
 * with a fixed table.
 */
#include "core/storage/collections_fs/manifest_names.h"

#include <array>

namespace corvanite {

namespace {

constexpr std::array<std::string_view, 6> kManifestNames{
    "collection.yaml", "collection.yml", "collection.toml", "folder.yaml", "folder.yml", "folder.toml",
};

// `lower` must already be lower case, since only `name` is folded; bytes outside A-Z are compared
// as they are.
bool equals_folded(std::string_view name, std::string_view lower) {
  if (name.size() != lower.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

bool is_manifest_file_name(std::string_view name) {
  for (std::string_view manifest : kManifestNames) {
    if (equals_folded(name, manifest)) return true;
  }
  return false;
}

}  // namespace corvanite
