/*
 * Lists one folder for a file picker and names the folders a picker can start in. A request path
 * is first made absolute, then resolved and opened; names are read one by one and each is looked
 * up through the open folder's descriptor. Reading stops at two separate limits, and what was kept
 * is sorted at the end. System errors become CoreErrors that name the path as asked for, with a
 * leading "~" expanded. The record descriptions at the end supply the field lists for the three
 * result types' codecs.
 */
#include "core/files/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include <fmt/core.h>

#include "core/platform/home_folder.h"
#include "core/reader/record_table.h"
#include "core/util/text.h"
#include "core/util/time_format.h"

namespace corvanite {

namespace fs = std::filesystem;

namespace {

//! Names read from one folder at most, hidden ones included: a folder of millions of
//! hidden files still ends its listing.
constexpr std::size_t kMaxNamesRead = 10 * kMaxDirectoryEntries;

//! "~" and "~/…" read as the home folder; every other path must be absolute.
Result<std::string> absolute_path_of(std::string_view path) {
  // With the home folder "/home/u", "~/docs" becomes "/home/u/docs", since only the "~" is cut
  // off. "~name" is not expanded and fails the absolute-path check below.
  if (path == "~" || path.starts_with("~/")) {
    auto home = home_folder();
    if (!home)
      return make_error(CoreErrorKind::InvalidConfig, fmt::format("'{}' needs a home folder, and this user has none", path));
    return *home + std::string(path.substr(1));
  }
  if (path.empty() || path.front() != '/')
    return make_error(CoreErrorKind::InvalidConfig, fmt::format("'{}' is not an absolute path", path));
  return std::string(path);
}

// Takes the error number as an argument so that a caller can save it before a further system call
// overwrites errno.
CoreError folder_failure(const std::string& path, int error) {
  switch (error) {
    case ENOENT:
      return CoreError{CoreErrorKind::NotFound, fmt::format("The folder '{}' does not exist", path)};
    case ENOTDIR:
      return CoreError{CoreErrorKind::InvalidConfig, fmt::format("'{}' is not a folder", path)};
    case EACCES:
    case EPERM:
      return CoreError{CoreErrorKind::StorageError, fmt::format("Permission denied: the folder '{}' cannot be read", path)};
    case ELOOP:
      return CoreError{CoreErrorKind::InvalidConfig, fmt::format("'{}' leads into a loop of symbolic links", path)};
    default:
      return CoreError{CoreErrorKind::StorageError,
                       fmt::format("The folder '{}' cannot be read: {}", path, std::strerror(error))};
  }
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

//! The entry `name` of the open folder, or none when it went away meanwhile.
std::optional<DirectoryEntry> entry_of(int folder_fd, const char* name) {
  struct stat own {};
  // The entry's own status is read first, without following a link, because that is the only way
  // to see that it is a link. A failure here means no entry, and the caller passes over the name.
  if (::fstatat(folder_fd, name, &own, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  DirectoryEntry entry;
  entry.name = name;
  // `shown` is the status that the kind, size and time are taken from: the target's for a link
  // that resolves, otherwise the entry's own. A link to a folder is therefore listed as a folder,
  // with the folder's time.
  const struct stat* shown = &own;
  struct stat target {};
  if (S_ISLNK(own.st_mode)) {
    entry.link = true;
    // The kernel follows the chain once and answers ELOOP for a loop: nothing here recurses.
    if (::fstatat(folder_fd, name, &target, 0) == 0) shown = &target;
    else entry.broken_link = true;
  }
  if (!entry.broken_link && S_ISDIR(shown->st_mode)) entry.kind = DirectoryEntryKind::Folder;
  // Only regular files get a size. Folders, sockets, devices and broken links keep the default 0,
  // and what is not a folder keeps the default kind File.
  if (!entry.broken_link && S_ISREG(shown->st_mode)) entry.size = static_cast<std::uint64_t>(shown->st_size);
  entry.modified = rfc3339_utc_seconds(static_cast<std::int64_t>(shown->st_mtim.tv_sec));
  return entry;
}

// The final comparison by exact bytes gives names that differ only in letter case a fixed order:
// "B.txt" and "b.txt" tie in lower case, then "B.txt" goes first because 'B' is 0x42 and 'b' is
// 0x62.
bool shown_before(const DirectoryEntry& a, const DirectoryEntry& b) {
  if (a.kind != b.kind) return a.kind == DirectoryEntryKind::Folder;
  const auto la = ascii_lower(a.name);
  const auto lb = ascii_lower(b.name);
  if (la != lb) return la < lb;
  return a.name < b.name;
}

}  // namespace

Result<DirectoryListing> list_directory(std::string_view path, bool show_hidden) {
  const std::string given = CORV_TRY(absolute_path_of(path));
  // With a null buffer realpath allocates the result with malloc, so it has to be released with
  // std::free and not with delete.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(given.c_str(), nullptr), &std::free);
  if (!resolved) return std::unexpected(folder_failure(given, errno));
  DirectoryListing listing;
  listing.path = resolved.get();
  // O_DIRECTORY makes the open itself fail with ENOTDIR on anything but a folder, so no separate
  // check can go stale between the test and the open.
  const int fd = ::open(resolved.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOTDIR)
      return make_error(CoreErrorKind::InvalidConfig, fmt::format("'{}' is a file, not a folder", given));
    return std::unexpected(folder_failure(given, errno));
  }
  // On success the stream owns `fd`, and DirCloser's closedir closes it. Only the failure branch
  // below may close `fd` directly; doing so elsewhere would close it twice.
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
  if (!dir) {
    // Saved before the close, which may itself change errno.
    const int error = errno;
    ::close(fd);
    return std::unexpected(folder_failure(given, error));
  }
  // This descriptor belongs to `dir` and is valid only while the stream is open, so it is not
  // closed separately.
  const int folder_fd = ::dirfd(dir.get());
  for (std::size_t read = 0;;) {
    // readdir returns null both at the end and on an error, and leaves errno alone at the end.
    // Clearing errno before each call is what tells the two apart.
    errno = 0;
    const dirent* item = ::readdir(dir.get());
    if (item == nullptr) {
      if (errno != 0) return std::unexpected(folder_failure(given, errno));
      break;
    }
    const std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    // Counted before the hidden-name test, so skipped names use up this limit too. It is 10 *
    // 10,000 = 100,000: a folder with exactly that many names is read to its end, and the next
    // name sets `truncated`.
    if (++read > kMaxNamesRead) {
      listing.truncated = true;
      break;
    }
    if (!show_hidden && name.front() == '.') continue;
    // Checked before adding, so a folder with exactly 10,000 shown entries is not marked
    // truncated; a further shown name is what sets the flag.
    if (listing.entries.size() == kMaxDirectoryEntries) {
      listing.truncated = true;
      break;
    }
    // An entry removed between readdir and the status call is left out without failing the
    // listing.
    if (auto entry = entry_of(folder_fd, item->d_name)) listing.entries.push_back(std::move(*entry));
  }
  // Sorting comes after the limits: a truncated listing holds the names readdir gave first, not
  // the first ones by name.
  std::sort(listing.entries.begin(), listing.entries.end(), shown_before);
  // The parent path of "/" is "/" itself, so the root is left without a parent and a picker going
  // upwards comes to an end.
  if (listing.path != "/") listing.parent = fs::path(listing.path).parent_path().string();
  return listing;
}

StartFolders start_folders(const fs::path& data_dir) {
  StartFolders folders;
  folders.home = home_folder();
  std::error_code ec;
  // weakly_canonical accepts a path whose last parts do not exist yet. If it fails, the fallback
  // only joins the path to the current folder and tidies "." and ".." in the text, without
  // resolving links.
  fs::path absolute = fs::weakly_canonical(data_dir, ec);
  if (ec) absolute = fs::absolute(data_dir, ec).lexically_normal();
  folders.data_dir = absolute.string();
  return folders;
}

using reader::Presence;

// The spec is returned by reference, so kSpec must stay static; the same holds for the two
// descriptions below.
const reader::RecordSpec<DirectoryEntry>& describe_record(reader::tag<DirectoryEntry>) {
  using R = DirectoryEntry;
  static constexpr std::array kFields{
      CORV_FIELD(R, name, Presence::Required, "One path segment, as the folder holds it."),
      CORV_FIELD(R, kind, Presence::Required, "For a symbolic link: what it points to."),
      CORV_FIELD(R, size, Presence::Required, "Bytes of a file; 0 for a folder."),
      CORV_FIELD(R, modified, Presence::Required, "Last modification, RFC 3339 in UTC."),
      CORV_FIELD(R, link, Presence::Required),
      CORV_FIELD(R, broken_link, Presence::Required,
                 "A link whose target is missing or a loop: listed as a file of size 0."),
  };
  static constexpr reader::RecordSpec<R> kSpec{"DirectoryEntry", kFields, "One entry of a listed folder."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DirectoryEntry)

const reader::RecordSpec<DirectoryListing>& describe_record(reader::tag<DirectoryListing>) {
  using R = DirectoryListing;
  static constexpr std::array kFields{
      CORV_FIELD(R, path, Presence::Required, "The folder listed: absolute, symbolic links resolved."),
      CORV_FIELD(R, parent, Presence::Required, "The folder above; `null` at the root."),
      CORV_FIELD(R, entries, Presence::Required, "Folders first, then files, each by name."),
      CORV_FIELD(R, truncated, Presence::Required, "Only the first 10,000 entries are listed."),
  };
  static constexpr reader::RecordSpec<R> kSpec{"DirectoryListing", kFields,
                                               "One folder of this machine, for the served page's file picker."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DirectoryListing)

const reader::RecordSpec<StartFolders>& describe_record(reader::tag<StartFolders>) {
  using R = StartFolders;
  static constexpr std::array kFields{
      CORV_FIELD(R, home, Presence::Required),
      CORV_FIELD(R, data_dir, Presence::Required),
  };
  static constexpr reader::RecordSpec<R> kSpec{"StartFolders", kFields, "Where a file picker can start."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(StartFolders)

}  // namespace corvanite
