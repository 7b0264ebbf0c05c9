/*
 * Chooses the per-user data folder from the environment and creates private folders with mode
 * 0700. Choosing and creating are separate steps: default_data_dir only builds a path, which a
 * caller then hands to a creating function. Both creating functions look at the folder again after
 * making it, because it may have existed before with another type or mode.
 */
#include "core/platform/data_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include <fmt/core.h>

namespace corvanite {

namespace fs = std::filesystem;

namespace {

// An unset variable and one set to empty text give the same empty result, so callers need a single
// test.
std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// The user id in the name keeps users of one shared temporary folder apart: with /tmp and uid 1000
// the result is /tmp/corvanite-data-1000.
fs::path temp_fallback() {
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return tmp / fmt::format("corvanite-data-{}", ::getuid());
}

CoreError dir_error(const fs::path& dir, std::string_view why) {
  return CoreError{CoreErrorKind::StorageError,
                   fmt::format("Failed to create app data directory '{}': {}", dir.string(), why)};
}

}  // namespace

fs::path default_data_dir() {
  // XDG: a relative XDG_DATA_HOME is invalid and must be ignored.
  std::string xdg = env_text("XDG_DATA_HOME");
  if (!xdg.empty() && fs::path(xdg).is_absolute()) return fs::path(xdg) / "corvanite";
  std::string home = env_text("HOME");
  if (!home.empty() && fs::path(home).is_absolute()) return fs::path(home) / ".local" / "share" / "corvanite";
  return temp_fallback();
}

Status create_private_data_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(dir_error(dir, ec.message()));

  struct stat info {};
  // lstat describes the last path component itself. With stat a link would be followed and the
  // S_ISLNK test below could not be true.
  if (::lstat(dir.c_str(), &info) != 0) return std::unexpected(dir_error(dir, std::strerror(errno)));
  if (S_ISLNK(info.st_mode)) {
    // A link could point anywhere another user chose; only a real folder is trusted.
    return std::unexpected(dir_error(dir, "the path is a symbolic link, not a folder"));
  }
  if (!S_ISDIR(info.st_mode)) return std::unexpected(dir_error(dir, "the path exists and is not a folder"));
  if (info.st_uid != ::getuid()) {
    return std::unexpected(dir_error(dir, fmt::format("the folder belongs to user {}, not to this user ({})",
                                                      info.st_uid, ::getuid())));
  }
  // Only a mode that differs is changed: 0755 becomes 0700, while an exact 0700 skips the chmod
  // call.
  if ((info.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) {
    return std::unexpected(dir_error(dir, std::strerror(errno)));
  }
  return {};
}

Status create_data_subdir(const fs::path& dir, const char* failure_template) {
  // fmt::runtime is needed because the template is known only at run time; a malformed one throws
  // fmt::format_error, and only when a failure is being reported.
  auto failure = [&](std::string_view why) {
    return make_error(CoreErrorKind::StorageError, fmt::format(fmt::runtime(failure_template), dir.string(), why));
  };
  // Each missing folder is made private from the start: response bodies and collection
  // files can hold secrets, and another local user must not list or read them.
  std::vector<fs::path> missing;
  // Climbs to the nearest existing ancestor, so the deepest folder comes first: with /a present,
  // /a/b/c gives {/a/b/c, /a/b}. The root is its own parent, which the break below catches.
  for (fs::path at = dir; !at.empty() && !fs::exists(at); at = at.parent_path()) {
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  // Walked backwards so that each parent exists before its child. EEXIST is accepted because
  // another process may have made the folder since the walk.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return failure(std::strerror(errno));
  }
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) return failure(std::strerror(errno));
  if (!S_ISDIR(info.st_mode)) return failure("the path exists and is not a folder");
  if (info.st_uid == ::getuid() && (info.st_mode & 0777) != 0700) (void)::chmod(dir.c_str(), 0700);
  return {};
}

}  // namespace corvanite
