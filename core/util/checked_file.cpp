/*
 * Reads a whole file into memory after checking that it is a regular file within the size limit of
 * its kind. The checks run on the open descriptor rather than the path, so they concern the very
 * file that is then read, even if the path is replaced meanwhile. Faults carry a lower-case clause
 * as text, which the message function at the end puts into a full sentence. A separate test tells
 * whether a path, with links resolved, lies under a given root.
 */
#include "core/util/checked_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace corvanite {

namespace {

//! Closes the descriptor on every path out of the read.
struct Descriptor {
  int fd;
  ~Descriptor() {
    // A failed open leaves a negative descriptor, which has nothing to close.
    if (fd >= 0) ::close(fd);
  }
};

FileFault system_fault(int code) { return FileFault{FileFault::Reason::System, code, 0, std::strerror(code)}; }

std::string_view kind_of_mode(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

//! "16 MiB", "1 GiB": the limits are whole mebibytes.
std::string limit_text(std::uint64_t bytes) {
  // Gibibytes are tried first, since their multiples also divide by a mebibyte; 1536 MiB is no
  // whole number of them and stays in MiB.
  if (bytes % (1024 * kMiB) == 0) return fmt::format("{} GiB", bytes / (1024 * kMiB));
  if (bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  return fmt::format("{} bytes", bytes);
}

// The size is the file's reported length before reading, or the bytes counted so far when the
// limit is passed during the read.
FileFault too_large(const FileKind& kind, std::uint64_t size) {
  return FileFault{FileFault::Reason::TooLarge, 0, size,
                   fmt::format("it is {} bytes; {}", size, file_limit_text(kind))};
}

}  // namespace

// Leaves the descriptor open for the caller on success and failure alike. The type is tested
// before the size, because st_size is a content length only for some types. A file of exactly the
// limit passes.
std::expected<std::uint64_t, FileFault> check_open_file(int fd, const FileKind& kind) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(system_fault(errno));
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(FileFault{FileFault::Reason::NotRegular, 0, 0,
                                     fmt::format("it is {}, not a regular file", kind_of_mode(info.st_mode))});
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > kind.max_bytes) return std::unexpected(too_large(kind, size));
  return size;
}

FileRead read_checked_file(const std::filesystem::path& path, const FileKind& kind, const std::atomic<bool>* stop) {
  // O_NONBLOCK: opening a FIFO for reading waits for a writer otherwise. O_NOCTTY: a
  // terminal named here never becomes the process's controlling terminal.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  // This refuses a link only as the last component of the path; links among its parent folders are
  // still followed.
  if (kind.links == FileLinks::Refuse) flags |= O_NOFOLLOW;
  Descriptor file{::open(path.c_str(), flags)};
  if (file.fd < 0) {
    // Saved at once, because the lstat below may overwrite errno.
    const int code = errno;
    // ELOOP can also come from a loop of links among the parent folders, so lstat confirms that
    // the path itself is a link before the message says so.
    if (code == ELOOP && kind.links == FileLinks::Refuse) {
      struct stat info {};
      if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        return std::unexpected(FileFault{FileFault::Reason::Link, code, 0,
                                         fmt::format("it is a symbolic link, which is not followed for a {}",
                                                     kind.noun)});
      }
    }
    return std::unexpected(system_fault(code));
  }
  auto checked = check_open_file(file.fd, kind);
  if (!checked) return std::unexpected(std::move(checked.error()));
  // Regular files never block; the flag would only make a read report EAGAIN.
  (void)::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
  std::string bytes;
  // The reported size only saves reallocations; the loop reads until the end of the file, whether
  // it has grown or shrunk since.
  bytes.reserve(static_cast<std::size_t>(*checked));
  std::array<char, 64 * 1024> chunk;
  for (;;) {
    // Tested before each chunk, so a stop takes effect after at most one read of 64 KiB, and what
    // was read so far is discarded. A null flag means the read cannot be stopped.
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
      return std::unexpected(FileFault{FileFault::Reason::Stopped, 0, 0, "the read was stopped"});
    }
    const ssize_t n = ::read(file.fd, chunk.data(), chunk.size());
    if (n < 0) {
      // An interrupted read goes back through the stop test before it is tried again.
      if (errno == EINTR) continue;
      return std::unexpected(system_fault(errno));
    }
    if (n == 0) break;
    // A file that grows while it is read is held to the same limit.
    if (bytes.size() + static_cast<std::size_t>(n) > kind.max_bytes) {
      return std::unexpected(too_large(kind, bytes.size() + static_cast<std::uint64_t>(n)));
    }
    bytes.append(chunk.data(), static_cast<std::size_t>(n));
  }
  return bytes;
}

// Both paths must exist, as canonical fails otherwise and the answer is then false. It also
// resolves links and "..", so a link under the root that points outside does not count as inside.
bool resolves_inside(const std::filesystem::path& root, const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::canonical(root, ec);
  if (ec) return false;
  const std::filesystem::path target = std::filesystem::canonical(path, ec);
  if (ec) return false;
  const std::filesystem::path relative = target.lexically_relative(base);
  // Whole components are compared: from "/a/b", "/a/bc" is "../bc" and lies outside, while a file
  // named "..x" lies inside. The root itself gives "." and counts as inside.
  return !relative.empty() && *relative.begin() != "..";
}

std::string file_limit_text(const FileKind& kind) {
  // The fixed "a" means the noun has to suit that article, and the message below uses the same
  // noun without one.
  return fmt::format("a {} may be at most {}", kind.noun, limit_text(kind.max_bytes));
}

std::string file_fault_message(const std::filesystem::path& path, const FileKind& kind, const FileFault& fault) {
  return fmt::format("Cannot read {} '{}': {}", kind.noun, path.string(), fault.text);
}

FileReader read_files_here() {
  // The reader passes no stop flag and does its work on the thread that calls it.
  return [](const std::filesystem::path& path, const FileKind& kind) { return read_checked_file(path, kind); };
}

}  // namespace corvanite
