#include "core/platform/data_folder_id.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "core/util/uuid.h"

namespace corvanite {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kIdDigits = 32;

bool is_data_folder_id(std::string_view text) {
  return text.size() == kIdDigits &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

CoreError id_file_error(const fs::path& file, std::string_view why) {
  return CoreError{CoreErrorKind::StorageError,
                   fmt::format("The data folder's id file '{}' could not be used: {}", file.string(), why)};
}

//! The file's id, none when the file does not exist.
Result<std::optional<std::string>> read_id_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::error_code ec;
    if (!fs::exists(file, ec) && !ec) return std::optional<std::string>();
    return std::unexpected(id_file_error(file, "it cannot be opened"));
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string id = text.str();
  while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
  if (!is_data_folder_id(id)) return std::unexpected(id_file_error(file, "it does not hold an id"));
  return std::optional<std::string>(std::move(id));
}

}  // namespace

Result<std::string> load_or_create_data_folder_id(const fs::path& data_dir) {
  const fs::path file = data_dir / std::string(kDataFolderIdFileName);
  if (auto known = CORV_TRY(read_id_file(file))) return std::move(*known);
  // Written whole under a temporary name, then linked in place: the file never exists
  // half written, and a start that created it meanwhile keeps its id.
  const std::string id = uuid_v4_hex();
  const fs::path temp = data_dir / fmt::format(".{}.{}", kDataFolderIdFileName, ::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(id_file_error(file, std::strerror(errno)));
  const std::string line = id + "\n";
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written) {
    ::unlink(temp.c_str());
    return std::unexpected(id_file_error(file, "it could not be written"));
  }
  const int linked = ::link(temp.c_str(), file.c_str());
  const int link_errno = errno;
  ::unlink(temp.c_str());
  if (linked != 0 && link_errno != EEXIST) return std::unexpected(id_file_error(file, std::strerror(link_errno)));
  auto kept = CORV_TRY(read_id_file(file));
  if (!kept) return std::unexpected(id_file_error(file, "it vanished as it was created"));
  return std::move(*kept);
}

}  // namespace corvanite
