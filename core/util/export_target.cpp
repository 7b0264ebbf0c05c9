/*
 * Looks at what already stands at an export's path and refuses it by name when it is no regular
 * file.
 */
#include "core/util/export_target.h"

#include <sys/stat.h>

#include <string_view>

#include <fmt/format.h>

namespace corvanite {

Status check_export_target(const std::filesystem::path& path) {
  struct stat info {};
  // stat follows links, so a link to a FIFO is judged as a FIFO, while a broken link passes like a
  // missing file.
  if (::stat(path.c_str(), &info) != 0) return {};
  if (S_ISREG(info.st_mode)) return {};
  std::string_view what = "not a regular file";
  if (S_ISFIFO(info.st_mode)) what = "a FIFO";
  if (S_ISDIR(info.st_mode)) what = "a directory";
  if (S_ISCHR(info.st_mode)) what = "a character device";
  if (S_ISBLK(info.st_mode)) what = "a block device";
  if (S_ISSOCK(info.st_mode)) what = "a socket";
  return make_error(CoreErrorKind::StorageError,
                    fmt::format("Cannot write '{}': it is {}, which an export never replaces", path.string(), what));
}

}  // namespace corvanite
