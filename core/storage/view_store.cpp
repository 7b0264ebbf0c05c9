#include "core/storage/view_store.h"

#include <system_error>

namespace corvanite {

ViewStore open_view_store(const std::filesystem::path& views_folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(views_folder, ec), end; !ec && it != end; it.increment(ec)) {
    // "a.view" has the extension "view"; ".view" (only a leading dot) has none.
    const auto name = it->path().filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "view") continue;
    std::error_code remove_ec;
    std::filesystem::remove(it->path(), remove_ec);
  }
  ViewStore store;
  store.folder = views_folder;
  return store;
}

}  // namespace corvanite
