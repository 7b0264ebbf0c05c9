/*
 * Keeps the contents of a dropped file as a private copy on disk and returns the copy's path. Each
 * call checks the size, makes sure the shared folder exists, sweeps out expired copies, then
 * creates a new randomly named folder and writes the file into it. The given name is reduced to a
 * single path segment before it is used. Since each copy has a folder to itself, two drops with
 * the same name do not collide.
 */
#include "core/files/dropped_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/core.h>

#include "core/platform/data_dir.h"
#include "core/util/atomic_file.h"
#include "core/util/crypto.h"
#include "core/util/hex.h"

namespace corvanite {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFallbackName = "dropped-file";
constexpr std::size_t kMaxNameBytes = 200;
constexpr std::size_t kMaxExtensionBytes = 16;
//! Old copies looked at per drop: the folder holds one entry per drop of the last day.
constexpr std::size_t kMaxCopiesSwept = 1000;

// The sweep is best effort: errors go into error codes and are dropped, so a failed clean-up never
// stops the new file from being kept.
void remove_old_copies(const fs::path& dir) {
  std::error_code ec;
  const auto oldest_kept = fs::file_time_type::clock::now() - kDroppedFileLifetime;
  fs::directory_iterator it(dir, ec);
  for (std::size_t seen = 0; !ec && it != fs::directory_iterator() && seen < kMaxCopiesSwept; it.increment(ec), ++seen) {
    // Kept apart from `ec`, which ends the loop: one entry that cannot be read or removed does not
    // stop the sweep of the others.
    std::error_code entry_ec;
    const auto written = it->last_write_time(entry_ec);
    if (!entry_ec && written < oldest_kept) fs::remove_all(it->path(), entry_ec);
  }
}

}  // namespace

fs::path dropped_files_dir(const fs::path& data_dir) { return data_dir / "temp" / "dropped"; }

std::string dropped_file_name(std::string_view name) {
  // Both separators count, whatever the system the page runs on: "C:\docs\a.json" gives "a.json".
  // A name that ends in a separator comes out empty and takes the fallback name.
  if (const auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string clean;
  for (unsigned char c : name) {
    // Bytes from 0x80 up are kept, so UTF-8 names survive.
    if (c >= 0x20 && c != 0x7F) clean.push_back(static_cast<char>(c));
  }
  // Tested after the control characters are gone, since removing them can leave "", "." or ".."
  // behind; the last two would name a folder instead of a file.
  if (clean.empty() || clean == "." || clean == "..") return std::string(kFallbackName);
  if (clean.size() <= kMaxNameBytes) return clean;
  std::string shortened(kFallbackName);
  // `clean.size() - dot` counts the dot, hence the + 1. A 300-byte name ending in ".json" gives 5
  // <= 17 and becomes "dropped-file.json"; an extension of more than 16 bytes is left off.
  if (const auto dot = clean.rfind('.'); dot != std::string::npos && clean.size() - dot <= kMaxExtensionBytes + 1)
    shortened += clean.substr(dot);
  return shortened;
}

Result<std::string> keep_dropped_file(const fs::path& data_dir, std::string_view name, std::string_view contents) {
  // Checked before anything on disk is touched; a file of exactly 32 MiB is accepted.
  if (contents.size() > kMaxDroppedFileBytes)
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("The dropped file '{}' is larger than {} MiB", dropped_file_name(name),
                                  kMaxDroppedFileBytes / (1024 * 1024)));
  const fs::path dir = dropped_files_dir(data_dir);
  CORV_TRY(create_data_subdir(dir, "Failed to create the folder for dropped files '{}': {}"));
  remove_old_copies(dir);
  // 8 random bytes give a folder name of 16 hex digits.
  const auto random = secure_random_bytes(8);
  if (!random) return make_error(CoreErrorKind::Internal, "No random name could be made for a dropped file");
  const fs::path folder = dir / hex_encode(*random);
  // A fresh folder of our own: mkdir fails rather than reuse one that is already there.
  if (::mkdir(folder.c_str(), 0700) != 0)
    return make_error(CoreErrorKind::StorageError,
                      fmt::format("Failed to create the folder '{}': {}", folder.string(), std::strerror(errno)));
  const fs::path file = folder / dropped_file_name(name);
  CORV_TRY(write_file_atomically(file, contents));
  return file.string();
}

}  // namespace corvanite
