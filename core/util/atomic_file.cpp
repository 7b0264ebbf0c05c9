#include "core/util/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/util/uuid.h"

namespace corvanite {

namespace {

//! Opens a new temporary file beside `target` with `mode` (less the umask), named
//! ".<target name>.<8 random hex digits>.tmp"; -1 with errno set when none can be made.
int open_temporary(const std::filesystem::path& folder, const std::filesystem::path& target, mode_t mode,
                   std::string& temp) {
  constexpr int kAttempts = 16;  // a clash needs 32 random bits to repeat
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    temp = (folder / ("." + target.filename().string() + "." + uuid_v4().substr(0, 8) + ".tmp")).string();
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

std::expected<void, AtomicWriteFailure> replace_file_atomically(const std::filesystem::path& path,
                                                                std::string_view text, AtomicFileMode mode) {
  const std::filesystem::path folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  // A replaced file keeps its mode; the temporary holds it (or 0600) before any byte of
  // the text is written. A new file takes 0666 less the umask from open(2) itself.
  std::optional<mode_t> file_mode;
  if (mode == AtomicFileMode::Private) {
    file_mode = 0600;
  } else if (struct stat existing{}; ::stat(path.c_str(), &existing) == 0) {
    file_mode = existing.st_mode & 07777;
  }
  std::string temp;
  const int fd = open_temporary(folder, path, file_mode ? 0600 : 0666, temp);
  if (fd < 0) return std::unexpected(AtomicWriteFailure{"create", path, errno});

  auto fail = [&](std::string_view step) -> std::expected<void, AtomicWriteFailure> {
    const int error = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(AtomicWriteFailure{std::string(step), path, error});
  };

  if (file_mode && ::fchmod(fd, *file_mode) != 0) return fail("create");
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return fail("write");
    written += static_cast<std::size_t>(n);
  }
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
  return make_error(CoreErrorKind::StorageError, fmt::format("Could not {} '{}': {}", failure.step,
                                                             failure.path.string(), std::strerror(failure.error)));
}

Status write_exported_file(const std::string& path, std::string_view text) {
  auto written = replace_file_atomically(path, text, AtomicFileMode::KeepExisting);
  if (written) return {};
  return make_error(CoreErrorKind::StorageError,
                    fmt::format("Could not write '{}': {}", path, std::strerror(written.error().error)));
}

}  // namespace corvanite
