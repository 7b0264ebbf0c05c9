#include "core/storage/collections_fs/collection_file_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/util/utf8.h"

namespace corvanite {

namespace {

//! Closes a descriptor on every path out of the read.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::string os_reason(int error) { return std::strerror(error); }

}  // namespace

std::expected<std::string, std::string> read_collection_file_text(const std::filesystem::path& path) {
  // Non-blocking, so that a FIFO under a document's name cannot stall the read; only
  // regular files are read (a device would never end).
  Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) return std::unexpected(os_reason(errno));
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return std::unexpected(os_reason(errno));
  if (S_ISDIR(info.st_mode)) return std::unexpected(os_reason(EISDIR));
  if (!S_ISREG(info.st_mode)) return std::unexpected(std::string("not a regular file"));
  std::string text;
  if (info.st_size > 0) text.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_reason(errno));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (!is_valid_utf8(text)) return std::unexpected(std::string("the file's content is not valid UTF-8"));
  return text;
}

std::string collection_path_text(const std::filesystem::path& path) {
  std::string text = utf8_lossy(path.native());
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

std::optional<std::string> file_name_text(const std::filesystem::path& path) {
  std::string name = path.filename().native();
  if (!is_valid_utf8(name)) return std::nullopt;
  return name;
}

std::optional<std::string> folded_extension(std::string_view file_name) {
  std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view extension = file_name.substr(dot + 1);
  if (!is_valid_utf8(extension)) return std::nullopt;
  std::string folded(extension);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

}  // namespace corvanite
