#pragma once
// Views of response bodies: each one a formatted text file in the views folder
// (responses/views, files "<id>.view", 0600), a sparse line index and its folds, kept in
// a bounded store. A view is immutable and shared; its file goes with its last holder.
//
// Two views may carry the same id (two opens of one execution at once, or a new open
// while an evicted view is still read). Each is therefore built into a file of its own
// and renamed into place, readers read through the view's own open descriptor, and a
// view deletes its path only while that path is still its own file.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "core/error.h"
#include "core/processing/large_body/view_types.h"

namespace corvanite {

//! Views kept open; registering a 13th drops the oldest.
inline constexpr std::size_t kMaxOpenViews = 12;
//! Lines per line-index entry.
inline constexpr std::uint32_t kLinesPerIndexEntry = 32;

//! A foldable range: the line that opens it and the line that closes it (start < end).
struct ViewFold {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  auto operator<=>(const ViewFold&) const = default;
};

//! A view file held open for reading; removes its path when it goes, unless the path
//! has been taken over by another file since.
class ViewFile {
 public:
  ViewFile(int fd, std::filesystem::path path);
  ~ViewFile();
  ViewFile(const ViewFile&) = delete;
  ViewFile& operator=(const ViewFile&) = delete;

  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  int fd_;
  std::filesystem::path path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

struct ResponseView {
  ResponseViewInfo info;
  std::vector<std::uint64_t> line_index;  //!< entry k: byte offset of line 32·k
  std::vector<ViewFold> folds;            //!< ascending by start, then end
  std::shared_ptr<const ViewFile> file;
};

struct ResponseViewStore {
  std::filesystem::path folder;  //!< responses/views
  struct List {
    std::mutex mutex;
    std::vector<std::shared_ptr<const ResponseView>> views;  //!< oldest first
  };
  std::shared_ptr<List> list = std::make_shared<List>();
  //! Numbers the JSONPath views ("<base>~jp<n>"); the first gets 1.
  std::shared_ptr<std::atomic<std::uint32_t>> jsonpath_counter = std::make_shared<std::atomic<std::uint32_t>>(0);
};

//! Deletes the *.view files of an earlier run (errors ignored) and returns an empty store.
ResponseViewStore open_view_store(const std::filesystem::path& views_folder);

//! Adds a built view (dropping any of the same id, then the oldest beyond 12).
std::shared_ptr<const ResponseView> register_response_view(const ResponseViewStore& store, ResponseView view);

//! NotFound "Response view '<id>' was closed to save memory. Send the request again."
Result<std::shared_ptr<const ResponseView>> get_response_view(const ResponseViewStore& store, std::string_view view_id);

//! StorageError "Response view file error: <text>".
CoreError view_file_error(std::string_view text);
CoreError view_file_error_errno(int error);

//! The file name of a view id: every character but ASCII letters, digits and `-` becomes
//! one `_`, then ".view".
std::string view_file_name(std::string_view view_id);

}  // namespace corvanite
