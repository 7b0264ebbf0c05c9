#pragma once
// A recursive file-system watcher on inotify. Each watched root is followed with one
// watch per directory below it; directories that appear later (created, or moved in)
// are watched as they appear, and what they already hold is reported as created.
// Notifications reach the handler on the watcher's own thread, one at a time:
//   - a file or directory created or moved in: Create;
//   - one written (IN_MODIFY) or closed after writing (IN_CLOSE_WRITE): Modify;
//   - one deleted or moved out: Remove (a move is a Remove of the old path and a
//     Create of the new one);
//   - the kernel's queue overflowed: Rescan, naming every watched root.
// Symbolic links to directories are not followed. A directory the kernel refuses to
// watch (the user's inotify watch limit) is skipped without a report. Dropping the
// watcher stops its thread and waits for it.

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "core/error.h"

namespace corvanite {

enum class FsEventKind { Create, Modify, Remove, Rescan };

struct FsEvent {
  FsEventKind kind;
  std::vector<std::filesystem::path> paths;  //!< absolute, under a watched root
};

//! Called on the watcher's thread; must not drop the watcher.
using FsEventHandler = std::function<void(const FsEvent&)>;

class FileWatcher {
 public:
  //! Starts the watcher's thread. Fails only when inotify itself is unavailable.
  static Result<std::unique_ptr<FileWatcher>> create(FsEventHandler handler);
  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  //! Watches `root` and every directory below it. Fails when `root` is not a directory
  //! that can be watched. Watching a root twice is the same as once.
  Status watch_recursive(const std::filesystem::path& root);
  //! Stops watching `root` (as given to watch_recursive); other roots keep their watches.
  void unwatch(const std::filesystem::path& root);
  //! The number of directories watched now (for tests and diagnostics).
  std::size_t watched_directory_count() const;

  struct State;

 private:
  explicit FileWatcher(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace corvanite
