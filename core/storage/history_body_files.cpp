/*
 * Writes response bodies to files in two steps, tracks the writes under way, and repairs the
 * folder and table at start-up. write_partial_body_file puts the bytes under a temporary name and
 * rename_body_file then publishes them, so a half-written body does not appear under its final
 * name. A PendingBodyFile registers the bytes in the mutex-guarded map of PendingBodyFiles and
 * must live until after the rename. The sweep removes every partial file it finds, so it must not
 * run beside a write.
 */
#include "core/storage/history_body_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/core.h>

#include "core/storage/history.h"
#include "core/storage/storage.h"
#include "core/util/utf8.h"
#include "core/util/uuid.h"

namespace corvanite {

namespace {

//! Writes the body privately (0600) to a file that must not exist yet; 0 or the errno.
int write_new_private_file(const std::filesystem::path& path, std::string_view body) {
  // O_EXCL makes an existing name fail with EEXIST instead of being overwritten.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  std::size_t written = 0;
  // write may take fewer bytes than asked, so each round continues at `written`; an empty body
  // skips the loop and leaves an empty file.
  while (written < body.size()) {
    ssize_t n = ::write(fd, body.data() + written, body.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may change errno.
      int error = errno;
      ::close(fd);
      return error;
    }
    written += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) return errno;
  return 0;
}

}  // namespace

bool history_body_goes_to_file(std::string_view body) {
  // A valid UTF-8 body of exactly 262,144 bytes stays in its row; one more byte sends it to a
  // file.
  return body.size() > kHistoryOffloadThreshold || !is_valid_utf8(body);
}

std::filesystem::path body_file_path(const std::filesystem::path& dir, std::string_view sha256) {
  return dir / (std::string(sha256) + ".bin");
}

CoreError body_file_write_error(const std::filesystem::path& path, int error) {
  return CoreError{CoreErrorKind::StorageError, fmt::format("Failed to write offloaded response payload '{}': {}",
                                                            path.string(), std::strerror(error))};
}

Result<std::filesystem::path> write_partial_body_file(const std::filesystem::path& dir, std::string_view body,
                                                      const std::filesystem::path& final_path) {
  // A fresh UUID keeps two writers of the same digest apart, and staying in `dir` lets the rename
  // work within one folder.
  const std::filesystem::path partial = dir / (uuid_v4() + std::string(kPartialBodyFileSuffix));
  if (const int error = write_new_private_file(partial, body); error != 0) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    return std::unexpected(body_file_write_error(final_path, error));
  }
  return partial;
}

Status rename_body_file(const std::filesystem::path& partial, const std::filesystem::path& final_path) {
  if (::rename(partial.c_str(), final_path.c_str()) != 0) {
    const int error = errno;
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    return std::unexpected(body_file_write_error(final_path, error));
  }
  return {};
}

void PendingBodyFiles::begin(const std::string& path, std::shared_ptr<const std::string> body) {
  std::lock_guard lock(mutex_);
  Writing& writing = writing_[path];
  // Equal bodies share one path, so writes are counted: after two begins, the first end leaves 1
  // and the entry stays.
  ++writing.writes;
  if (!writing.body) writing.body = std::move(body);
}

void PendingBodyFiles::end(const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = writing_.find(path); it != writing_.end() && --it->second.writes == 0) writing_.erase(it);
  }
  ended_.notify_all();
}

std::shared_ptr<const std::string> PendingBodyFiles::body_being_written(const std::string& path) {
  std::lock_guard lock(mutex_);
  const auto it = writing_.find(path);
  // The returned pointer shares ownership, so a reader keeps the bytes even after end erases the
  // entry.
  return it == writing_.end() ? nullptr : it->second.body;
}

bool PendingBodyFiles::wait_for_all(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return ended_.wait_for(lock, limit, [&] { return writing_.empty(); });
}

PendingBodyFile::PendingBodyFile(std::shared_ptr<PendingBodyFiles> pending, std::string path,
                                 std::shared_ptr<const std::string> body)
    : pending_(std::move(pending)), path_(std::move(path)) {
  if (pending_) pending_->begin(path_, std::move(body));
}

PendingBodyFile::~PendingBodyFile() {
  // Moving empties the source's pending_, so a moved-from object ends nothing and each begin is
  // matched by one end.
  if (pending_) pending_->end(path_);
}

Status sweep_body_files_at_start(const Storage& storage) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(storage.responses_dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(kPartialBodyFileSuffix) && entry.is_regular_file(ec)) {
      std::filesystem::remove(entry.path(), ec);
    }
  }
  // The stored form of a path in the folder: its text with forward slashes only.
  std::string folder = storage.responses_dir.string();
  std::replace(folder.begin(), folder.end(), '\\', '/');
  // The closing slash keeps a sibling such as "responses2" from matching the prefix "responses".
  if (!folder.ends_with('/')) folder += '/';
  auto guard = CORV_TRY(lock_db(storage));
  auto& db = guard.db();
  try {
    std::vector<std::int64_t> missing;
    {
      // INDEXED BY makes the statement fail if that index is absent, rather than scan the table;
      // the catch below turns that into a storage error.
      SQLite::Statement named(db,
                              "SELECT rowid, offloaded_body_path FROM history_entries INDEXED BY "
                              "idx_history_entries_body_path WHERE offloaded_body_path IS NOT NULL");
      while (named.executeStep()) {
        const std::string path = named.getColumn(1).getString();
        if (!path.starts_with(folder)) continue;
        // Only a file known to be absent: a folder that cannot be read says nothing.
        const bool there = std::filesystem::exists(path, ec);
        // A file that is simply absent leaves `ec` clear, so an error here means the check itself
        // failed and the row is kept.
        if (!there && !ec) missing.push_back(named.getColumn(0).getInt64());
      }
    }
    if (missing.empty()) return {};
    WriteTransaction transaction(db);
    SQLite::Statement remove(db, "DELETE FROM history_entries WHERE rowid = ?1");
    for (const std::int64_t rowid : missing) {
      remove.bind(1, rowid);
      remove.exec();
      // A statement must be reset before it can be bound to the next rowid.
      remove.reset();
    }
    transaction.commit();
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  return {};
}

}  // namespace corvanite
