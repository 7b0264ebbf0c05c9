#include "core/storage/collections_fs/sync_paths.h"

#include <string_view>

#include "core/util/utf8.h"

namespace corvanite {

bool qualifies_for_reload(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name == "..") return false;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return false;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  if (!is_valid_utf8(extension)) return false;
  std::string folded(extension);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded == "yaml" || folded == "yml" || folded == "toml";
}

}  // namespace corvanite
