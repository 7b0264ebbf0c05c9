/*
 * Keeps the data folder's id in a small text file and creates it on first use. Both writers put
 * the full text in a temporary file first and then publish it: a rename replaces what is there,
 * while a link succeeds only if the name is free. Reading is strict about the id and lenient about
 * the folder line. A file without a valid id is an error, so load_or_create_data_folder_id does
 * not replace it.
 */
#include "core/platform/data_folder_id.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/util/uuid.h"

namespace corvanite {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kIdDigits = 32;
constexpr std::string_view kMadeInPrefix = "made-in ";

CoreError id_file_error(const fs::path& file, std::string_view why) {
  return CoreError{CoreErrorKind::StorageError,
                   fmt::format("The data folder's id file '{}' could not be used: {}", file.string(), why)};
}

fs::path id_file(const fs::path& data_dir) { return data_dir / std::string(kDataFolderIdFileName); }

//! The id's line, and the folder's when it can be a JSON text (a folder whose name is not
//! UTF-8 cannot: the file then holds the id alone).
std::string file_text(const DataFolderIdRecord& record) {
  std::string text = record.id + "\n";
  if (!record.made_in) return text;
  try {
    // dump() escapes quotes and line breaks, so the folder stays on one line that getline can read
    // back: /home/a is stored as made-in "/home/a".
    text += fmt::format("{}{}\n", kMadeInPrefix, nlohmann::json(*record.made_in).dump());
  } catch (const nlohmann::json::exception&) {
    // The id alone.
  }
  return text;
}

//! `text` written whole to a new file `temp` (0600, never through a link).
Status write_whole(const fs::path& temp, const fs::path& file, std::string_view text) {
  // O_TRUNC empties a leftover from an earlier process with the same id, so no old bytes follow
  // the new text. The parameter `file` serves the error messages alone.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(id_file_error(file, std::strerror(errno)));
  // A short write counts as a failure. fsync comes before the caller's rename or link, so the
  // final name is not given to content still waiting to reach the disk.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written) {
    ::unlink(temp.c_str());
    return std::unexpected(id_file_error(file, "it could not be written"));
  }
  return {};
}

// The temporary file sits in the data folder because rename and link work only within one file
// system. The process id separates concurrent starts: process 42 writes .data-folder-id.42.
fs::path temp_name(const fs::path& data_dir) {
  return data_dir / fmt::format(".{}.{}", kDataFolderIdFileName, ::getpid());
}

}  // namespace

bool is_data_folder_id(std::string_view text) {
  // Upper-case digits are refused, and so is a UUID with dashes, whose 36 characters fail the size
  // test.
  return text.size() == kIdDigits &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Result<std::optional<DataFolderIdRecord>> read_data_folder_id(const fs::path& data_dir) {
  const fs::path file = id_file(data_dir);
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::error_code ec;
    // Only a file known to be absent gives the empty result. If the check itself fails, the error
    // branch is taken, since an empty result would make the caller create a new id.
    if (!fs::exists(file, ec) && !ec) return std::optional<DataFolderIdRecord>();
    return std::unexpected(id_file_error(file, "it cannot be opened"));
  }
  std::ostringstream read;
  read << in.rdbuf();
  const std::string text = read.str();
  std::istringstream lines(text);
  DataFolderIdRecord record;
  std::getline(lines, record.id);
  // Accepts a CRLF line ending: the 33 characters getline returns become the 32 of the id.
  if (!record.id.empty() && record.id.back() == '\r') record.id.pop_back();
  if (!is_data_folder_id(record.id)) return std::unexpected(id_file_error(file, "it does not hold an id"));
  std::string line;
  while (std::getline(lines, line)) {
    // Unknown lines are skipped; if several folder lines hold a JSON string, the last one wins.
    if (!line.starts_with(kMadeInPrefix)) continue;
    try {
      const auto place = nlohmann::json::parse(line.substr(kMadeInPrefix.size()));
      if (place.is_string()) record.made_in = place.get<std::string>();
    } catch (const std::exception&) {
      // An unreadable place counts as none: the id is what matters.
    }
  }
  return std::optional<DataFolderIdRecord>(std::move(record));
}

Status write_data_folder_id(const fs::path& data_dir, const DataFolderIdRecord& record) {
  const fs::path file = id_file(data_dir);
  const fs::path temp = temp_name(data_dir);
  CORV_TRY(write_whole(temp, file, file_text(record)));
  std::error_code ec;
  fs::rename(temp, file, ec);
  if (ec) {
    ::unlink(temp.c_str());
    return std::unexpected(id_file_error(file, ec.message()));
  }
  return {};
}

Result<DataFolderIdRecord> create_data_folder_id(const fs::path& data_dir, std::string_view made_in) {
  const fs::path file = id_file(data_dir);
  // Written whole under a temporary name, then linked in place: the file never exists
  // half written, and a start that created it meanwhile keeps its id.
  const DataFolderIdRecord record{uuid_v4_hex(), std::string(made_in)};
  const fs::path temp = temp_name(data_dir);
  CORV_TRY(write_whole(temp, file, file_text(record)));
  const int linked = ::link(temp.c_str(), file.c_str());
  // Saved at once, because the unlink that follows can overwrite errno.
  const int link_errno = errno;
  ::unlink(temp.c_str());
  if (linked != 0 && link_errno != EEXIST) return std::unexpected(id_file_error(file, std::strerror(link_errno)));
  // The file is read back rather than `record` returned: after EEXIST it holds the other start's
  // id, and both starts must end up with the same one.
  auto kept = CORV_TRY(read_data_folder_id(data_dir));
  if (!kept) return std::unexpected(id_file_error(file, "it vanished as it was created"));
  return std::move(*kept);
}

Result<std::string> load_or_create_data_folder_id(const fs::path& data_dir) {
  if (auto known = CORV_TRY(read_data_folder_id(data_dir))) return std::move(known->id);
  std::error_code ec;
  // Resolves links and dots, so the recorded folder does not depend on how the path was spelled;
  // if that fails, the path is recorded as given.
  const fs::path here = fs::weakly_canonical(fs::absolute(data_dir), ec);
  auto made = CORV_TRY(create_data_folder_id(data_dir, (ec ? data_dir : here).string()));
  return std::move(made.id);
}

}  // namespace corvanite
