/*
 * Reads a data file whole into memory, checks that it is UTF-8 and passes it to parse_dataset with
 * a format and label taken from its path. The size limit is applied twice, to the reported size
 * and to the bytes that arrive.
 */
#include "core/runner/data_driven/dataset_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/core.h>

#include "core/storage/collections_fs/collection_file_text.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace {

std::unexpected<CoreError> unreadable_data_file(const std::string& path, int error) {
  return make_error(CoreErrorKind::StorageError,
                    fmt::format("Could not read '{}': {} (os error {})", path, std::strerror(error), error));
}

std::unexpected<CoreError> data_file_too_large(const std::string& path, std::uint64_t size) {
  return make_error(CoreErrorKind::InvalidConfig,
                    fmt::format("'{}' is {:.1f} MB; data files can be up to {} MB.", path,
                                static_cast<double>(size) / 1048576.0, kMaxDataFileBytes / (1024 * 1024)));
}

//! Closes the descriptor on every way out.
struct DataFileDescriptor {
  int fd = -1;
  ~DataFileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

//! The file's bytes, at most the limit. Opened without blocking, so that a FIFO without a
//! writer cannot hold the worker; its size is looked at on the open descriptor, and the
//! read stops one byte past the limit whatever the size said.
Result<std::string> read_data_file_bytes(const std::string& path) {
  // A FIFO without a writer reads as ended at once, which leaves an empty text for parse_dataset
  // to refuse. O_NOCTTY keeps a terminal's path from becoming the process's controlling terminal.
  DataFileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (file.fd < 0) return unreadable_data_file(path, errno);
  struct stat info {};
  // errno is copied into the message before the descriptor's destructor runs close, which could
  // change it.
  if (::fstat(file.fd, &info) != 0) return unreadable_data_file(path, errno);
  if (S_ISDIR(info.st_mode)) return unreadable_data_file(path, EISDIR);
  // Pipes and devices commonly report 0 and pass here, leaving the limit to the loop below. A
  // negative size is raised to 0, since the cast would make it huge.
  const auto size = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
  if (size > kMaxDataFileBytes) return data_file_too_large(path, size);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size) + 1);
  constexpr std::size_t kChunk = 1024 * 1024;
  for (;;) {
    // Never 0, because the loop returns once the limit is passed; a read of 0 bytes therefore
    // means the end of the file. A file of exactly 50 MiB asks for one more byte, gets none and is
    // accepted.
    const std::size_t room = static_cast<std::size_t>(kMaxDataFileBytes + 1 - bytes.size());
    const std::size_t want = std::min(kChunk, room);
    const std::size_t at = bytes.size();
    bytes.resize(at + want);
    const ssize_t n = ::read(file.fd, bytes.data() + at, want);
    if (n < 0) {
      // Drops the space the failed read left unfilled; shrinking allocates nothing, so errno is
      // still read's.
      bytes.resize(at);
      if (errno == EINTR) continue;
      return unreadable_data_file(path, errno);
    }
    bytes.resize(at + static_cast<std::size_t>(n));
    if (n == 0) break;
    if (bytes.size() > kMaxDataFileBytes) return data_file_too_large(path, bytes.size());
  }
  return bytes;
}

}  // namespace

DatasetFormat dataset_format_for_file_name(std::string_view file_name) {
  // A known extension settles the format whatever the text holds: a ".csv" file starting with "["
  // is read as CSV.
  const auto extension = folded_extension(file_name);
  if (!extension) return DatasetFormat::Auto;
  if (*extension == "csv" || *extension == "tsv" || *extension == "txt") return DatasetFormat::Csv;
  if (*extension == "json") return DatasetFormat::Json;
  return DatasetFormat::Auto;
}

std::string dataset_source_label(std::string_view path) {
  std::string_view last;
  std::size_t start = 0;
  // Runs once more after a trailing slash, giving an empty part that is passed over:
  // "data/./x.csv/" ends with "x.csv".
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") last = part;
    start = slash + 1;
  }
  if (last == "..") return {};
  return utf8_lossy(last);
}

Result<Dataset> load_dataset_file(const std::string& path, const std::atomic<bool>* cancel) {
  const std::string bytes = CORV_TRY(read_data_file_bytes(path));
  // Checked before parsing, since parse_dataset expects UTF-8 and does not check it.
  if (!is_valid_utf8(bytes)) return make_error(CoreErrorKind::InvalidConfig, fmt::format("'{}' is not UTF-8 text.", path));
  const std::string label = dataset_source_label(path);
  return parse_dataset(bytes, dataset_format_for_file_name(label), label, cancel);
}

}  // namespace corvanite
