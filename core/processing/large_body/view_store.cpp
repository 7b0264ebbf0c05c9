/*
 * Keeps the most recently registered views in a mutex-guarded list and ties each view file's life
 * to its last holder. Registering replaces a view of the same id and evicts from the front of the
 * list, while lookups hand out shared references that outlive an eviction. Copies of a store share
 * the same list, since it is held through a shared pointer.
 */
#include "core/processing/large_body/view_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

#include <fmt/format.h>

namespace corvanite {

// Takes over the descriptor, which the destructor closes. The device and inode noted here identify
// the file even if its path later leads to another one.
ViewFile::ViewFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {
  struct stat st {};
  if (::fstat(fd_, &st) == 0) {
    device_ = st.st_dev;
    inode_ = st.st_ino;
  }
}

ViewFile::~ViewFile() {
  struct stat st {};
  // The descriptor is closed only after this check: while it is open, the inode number can't be
  // reused for a new file, so a match really means the same file.
  if (::stat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) ::unlink(path_.c_str());
  ::close(fd_);
}

ResponseViewStore open_view_store(const std::filesystem::path& views_folder) {
  // A missing or unreadable folder sets `ec`, the loop doesn't run, and the store is returned all
  // the same.
  std::error_code ec;
  for (std::filesystem::directory_iterator it(views_folder, ec), end; !ec && it != end; it.increment(ec)) {
    // "a.view" has the extension "view"; ".view" (only a leading dot) has none.
    const auto name = it->path().filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "view") continue;
    std::error_code remove_ec;
    std::filesystem::remove(it->path(), remove_ec);
  }
  ResponseViewStore store;
  store.folder = views_folder;
  return store;
}

std::shared_ptr<const ResponseView> register_response_view(const ResponseViewStore& store, ResponseView view) {
  auto shared = std::make_shared<const ResponseView>(std::move(view));
  // Dropped views are released after the lock: a last reference deletes a file.
  std::vector<std::shared_ptr<const ResponseView>> dropped;
  {
    std::lock_guard lock(store.list->mutex);
    auto& views = store.list->views;
    // Removing the same id before adding means that replacing a view in a full list evicts no
    // other: 12 go to 11 and back to 12.
    for (auto it = views.begin(); it != views.end();) {
      if ((*it)->info.view_id == shared->info.view_id) {
        dropped.push_back(std::move(*it));
        it = views.erase(it);
      } else {
        ++it;
      }
    }
    views.push_back(shared);
    while (views.size() > kMaxOpenViews) {
      dropped.push_back(std::move(views.front()));
      views.erase(views.begin());
    }
  }
  return shared;
}

Result<std::shared_ptr<const ResponseView>> get_response_view(const ResponseViewStore& store, std::string_view view_id) {
  {
    std::lock_guard lock(store.list->mutex);
    // Looking a view up doesn't move it in the list, so eviction follows the order of
    // registration, not of use.
    for (const auto& v : store.list->views)
      if (v->info.view_id == view_id) return v;
  }
  return make_error(CoreErrorKind::NotFound,
                    fmt::format("Response view '{}' was closed to save memory. Send the request again.", view_id));
}

CoreError view_file_error(std::string_view text) {
  return CoreError{CoreErrorKind::StorageError, fmt::format("Response view file error: {}", text)};
}

CoreError view_file_error_errno(int error) { return view_file_error(std::system_category().message(error)); }

std::string view_file_name(std::string_view view_id) {
  std::string out;
  for (std::size_t i = 0; i < view_id.size();) {
    const auto c = static_cast<unsigned char>(view_id[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    out += '_';
    // A multi-byte character becomes one `_`.
    std::size_t len = 1;
    if (c >= 0xF0) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC0) len = 2;
    ++i;
    // Stops at the first byte that isn't a continuation byte, so a broken sequence doesn't swallow
    // what follows: E2 followed by "a" gives "_a".
    for (std::size_t k = 1; k < len && i < view_id.size() && (static_cast<unsigned char>(view_id[i]) & 0xC0) == 0x80; ++k) ++i;
  }
  return out + ".view";
}

}  // namespace corvanite
