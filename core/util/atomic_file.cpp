#include "core/util/atomic_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>


namespace corvanite {

namespace {

//! The mode a new file gets from open(2) with 0666: the process umask read without
//! changing it for longer than the two calls.
mode_t default_new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::string atomic_temp_name_pattern(const std::filesystem::path& target) {
  return "." + target.filename().string() + ".XXXXXX.tmp";
}

std::expected<void, AtomicWriteFailure> replace_file_atomically(const std::filesystem::path& path,
                                                                std::string_view text, AtomicFileMode mode) {
  const std::filesystem::path folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  std::string temp = (folder / atomic_temp_name_pattern(path)).string();
  constexpr int kSuffixLength = 4;  // ".tmp"
  const int fd = ::mkostemps(temp.data(), kSuffixLength, O_CLOEXEC);  // created with mode 0600
  if (fd < 0) return std::unexpected(AtomicWriteFailure{"create", path, errno});

  auto fail = [&](std::string_view step) -> std::expected<void, AtomicWriteFailure> {
    const int error = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(AtomicWriteFailure{std::string(step), path, error});
  };

  mode_t file_mode = 0600;
  if (mode == AtomicFileMode::KeepExisting) {
    struct stat existing {};
    file_mode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : default_new_file_mode();
  }
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return fail("write");
    written += static_cast<std::size_t>(n);
  }
  if (::fchmod(fd, file_mode) != 0) return fail("write");
  if (::fsync(fd) != 0) return fail("flush");
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return std::unexpected(AtomicWriteFailure{"flush", path, error});
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return std::unexpected(AtomicWriteFailure{"replace", path, error});
  }
  // The rename itself reaches the disk with the folder's entry.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view text) {
  auto written = replace_file_atomically(path, text, AtomicFileMode::Private);
  if (written) return {};
  const AtomicWriteFailure& failure = written.error();
  return make_error(CoreErrorKind::StorageError,
                    fmt::format("Could not {} '{}': {}", failure.step, failure.path.string(),
                                std::strerror(failure.error)));
}

}  // namespace corvanite
