#pragma once
// One running copy per data directory: the first start holds a lock file there and
// listens on a Unix socket beside it; a later start finds the lock taken, asks the
// running copy to bring its window forward, and opens no engine of its own.

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "core/error.h"

namespace corvanite::desktop {

class InstanceLock {
 public:
  //! Null when another copy holds the lock; an error when the lock file cannot be used.
  static Result<std::unique_ptr<InstanceLock>> acquire(const std::filesystem::path& data_dir);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  //! Calls `on_activate` (on a thread of its own) each time a later start asks for the
  //! window. Without a usable socket path, later starts simply find the lock taken.
  void listen(std::function<void()> on_activate);

 private:
  InstanceLock() = default;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int wake_fd_[2] = {-1, -1};
  std::filesystem::path socket_path_;
  std::thread listener_;
};

//! Asks the copy that holds the lock to bring its window forward; false when none answered.
bool activate_running_instance(const std::filesystem::path& data_dir);

}  // namespace corvanite::desktop
