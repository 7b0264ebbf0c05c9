#pragma once
// The files of offloaded history bodies in the responses folder: "<sha256>.bin", complete
// whenever it exists under that name (each is written under a temporary name and renamed),
// never written again while it exists; the writes still in progress, so that a reader can
// wait for one; and the start-up sweep that undoes what a crash left half done.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/error.h"

namespace corvanite {

struct Storage;

//! The ending of a body file being written, before it is renamed to its name.
inline constexpr std::string_view kPartialBodyFileSuffix = ".partial";

//! Whether a history body is kept in a body file rather than in its row: one longer than
//! kHistoryOffloadThreshold, and one of any length that is not UTF-8 (a row keeps text
//! only, and such bytes would not read back as they came).
bool history_body_goes_to_file(std::string_view body);

//! `dir`/"<sha256>.bin".
std::filesystem::path body_file_path(const std::filesystem::path& dir, std::string_view sha256);

//! StorageError "Failed to write offloaded response payload '<path>': <reason>".
CoreError body_file_write_error(const std::filesystem::path& path, int error);

//! Writes `body` privately (0600) to a new temporary file in `dir` and returns its path;
//! on a failure nothing is left behind and the error names `final_path`.
Result<std::filesystem::path> write_partial_body_file(const std::filesystem::path& dir, std::string_view body,
                                                      const std::filesystem::path& final_path);

//! Gives a written temporary file its name (replacing any file of that name); on a failure
//! the temporary file is removed and the error names `final_path`.
Status rename_body_file(const std::filesystem::path& partial, const std::filesystem::path& final_path);

//! The body file writes in progress, by path, with the bytes being written. A history row
//! may name its file before the file is there: whoever reads the body meanwhile takes
//! these bytes instead (a write begins before its row is inserted and ends after its file
//! has its name, so one of the two is always there).
class PendingBodyFiles {
 public:
  void begin(const std::string& path, std::shared_ptr<const std::string> body);
  void end(const std::string& path);
  //! The bytes being written to `path`, while they are; null otherwise.
  std::shared_ptr<const std::string> body_being_written(const std::string& path);
  //! Waits until no write is in progress (at most `limit`); true when none is.
  bool wait_for_all(std::chrono::milliseconds limit);

 private:
  struct Writing {
    int writes = 0;
    std::shared_ptr<const std::string> body;
  };
  std::mutex mutex_;
  std::condition_variable ended_;
  std::map<std::string, Writing> writing_;  //!< guarded by mutex_
};

//! A write in progress, for as long as this lives (moved into the job that writes).
class PendingBodyFile {
 public:
  PendingBodyFile(std::shared_ptr<PendingBodyFiles> pending, std::string path, std::shared_ptr<const std::string> body);
  PendingBodyFile(PendingBodyFile&& other) noexcept = default;
  PendingBodyFile& operator=(PendingBodyFile&&) = delete;
  PendingBodyFile(const PendingBodyFile&) = delete;
  ~PendingBodyFile();

 private:
  std::shared_ptr<PendingBodyFiles> pending_;
  std::string path_;
};

//! At start-up, before anything records history: removes the temporary files a write
//! interrupted by a crash left in the responses folder, and deletes the history rows that
//! name a body file in that folder which is not there (a row whose file was still being
//! written when the process died). Rows naming files elsewhere are left alone.
Status sweep_body_files_at_start(const Storage& storage);

}  // namespace corvanite
