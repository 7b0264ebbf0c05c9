/*
 * Follows directory trees through one inotify descriptor and turns the kernel's records into
 * FsEvent notifications. A single thread polls that descriptor together with an eventfd used to
 * stop it. Each batch of records is translated under the mutex and delivered after the mutex is
 * released. watch_recursive and unwatch change the same watch map from their callers' threads,
 * under the same mutex.
 */
#include "core/platform/file_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fmt/core.h>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include <spdlog/spdlog.h>

namespace corvanite {

namespace fs = std::filesystem;

namespace {

// IN_ONLYDIR and IN_DONT_FOLLOW make the kernel repeat the directory and link tests, so a path
// swapped after is_real_directory looked at it is still refused.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

//! True when `path` is `dir` or lies below it.
bool is_within(const fs::path& path, const fs::path& dir) {
  const std::string& p = path.native();
  const std::string& d = dir.native();
  if (!p.starts_with(d)) return false;
  // The match must end at a path component: /a/bc starts with /a/b, but the next character is c,
  // so it is not within. The last test serves a `dir` that ends in a slash, such as the root.
  return p.size() == d.size() || p[d.size()] == '/' || (!d.empty() && d.back() == '/');
}

//! The absolute, normal form of a root, without a trailing separator.
fs::path normal_root(const fs::path& root) {
  fs::path normal = fs::absolute(root).lexically_normal();
  // /a/b/ has an empty file name, so its parent path /a/b is taken. watch_recursive and unwatch
  // both use this form, so either spelling names the same root.
  if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
  return normal;
}

bool is_real_directory(const fs::path& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a link to a directory gives false, as does a path
  // that cannot be examined.
  return fs::is_directory(fs::symlink_status(path, ec));
}

}  // namespace

// What the thread and the public methods share. The mutex guards `watches` and `roots`; the
// handler and both descriptors are set before the thread starts and stay unchanged while it runs.
struct FileWatcher::State {
  struct Watch {
    fs::path dir;
    std::set<fs::path> roots;  //!< the watched roots this directory belongs to
  };

  int inotify_fd = -1;
  int wake_fd = -1;
  FsEventHandler handler;
  mutable std::mutex mutex;
  // Keyed by the kernel's watch descriptor, which each inotify record carries.
  std::unordered_map<int, Watch> watches;
  std::set<fs::path> roots;
  std::thread thread;

  ~State() {
    if (inotify_fd >= 0) ::close(inotify_fd);
    if (wake_fd >= 0) ::close(wake_fd);
  }

  //! Adds one directory's watch for `root`; -1 when the kernel refuses it.
  int add_watch(const fs::path& dir, const fs::path& root) {
    const int wd = inotify_add_watch(inotify_fd, dir.c_str(), kWatchMask);
    if (wd < 0) return -1;
    // The kernel returns the same descriptor for a directory it already watches, so roots /a and
    // /a/b share one entry for /a/b, with both roots in its set.
    auto& watch = watches[wd];
    watch.dir = dir;
    watch.roots.insert(root);
    return wd;
  }

  //! Watches every directory below `dir` (already watched itself). With `report`, what
  //! the walk finds goes into `events` as created: it may have appeared before the
  //! directory's own watch did.
  void add_subtree(const fs::path& dir, const fs::path& root, bool report, std::vector<FsEvent>& events) {
    std::error_code ec;
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const fs::path path = it->path();
      if (report) events.push_back({FsEventKind::Create, {path}});
      // The watch is placed before the directory is listed, so an entry created between the two
      // steps is not missed, though it may be reported twice.
      if (is_real_directory(path) && add_watch(path, root) >= 0) add_subtree(path, root, report, events);
    }
  }

  //! Drops the watches of `dir` and everything below it (a directory moved out or gone).
  void drop_subtree(const fs::path& dir) {
    for (auto it = watches.begin(); it != watches.end();) {
      if (is_within(it->second.dir, dir)) {
        inotify_rm_watch(inotify_fd, it->first);
        it = watches.erase(it);
      } else {
        ++it;
      }
    }
  }

  //! Turns one inotify record into notifications; the caller holds the lock.
  void translate(const inotify_event& record, std::vector<FsEvent>& events) {
    // Must come before the lookup: an overflow record has the descriptor -1, which matches no
    // entry and would be dropped.
    if (record.mask & IN_Q_OVERFLOW) {
      events.push_back({FsEventKind::Rescan, std::vector<fs::path>(roots.begin(), roots.end())});
      return;
    }
    auto found = watches.find(record.wd);
    if (found == watches.end()) return;  // a watch dropped while its records were queued
    // The kernel has already ended this watch, for example because the directory was deleted, so
    // only the map entry is left to erase.
    if (record.mask & IN_IGNORED) {
      watches.erase(found);
      return;
    }
    const fs::path dir = found->second.dir;  // a copy: dropping a subtree can erase the entry
    const bool is_dir = record.mask & IN_ISDIR;
    // Records about the watched directory itself carry no name, and the path is then the
    // directory.
    const fs::path path = record.len > 0 && record.name[0] != '\0' ? dir / record.name : dir;

    if (record.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
      // Only a root reports itself: every other directory is reported by its parent.
      if (roots.contains(dir)) {
        events.push_back({FsEventKind::Remove, {dir}});
        // A moved directory keeps its kernel watches, which would go on reporting under the old
        // path. A deleted one needs no drop here, as IN_IGNORED follows.
        if (record.mask & IN_MOVE_SELF) drop_subtree(dir);
      }
      return;
    }
    if (record.mask & (IN_CREATE | IN_MOVED_TO)) {
      events.push_back({FsEventKind::Create, {path}});
      if (is_dir && is_real_directory(path)) {
        // A copy: adding the new directory's watches changes the map the entry lives in.
        const std::set<fs::path> owners = found->second.roots;
        for (const auto& root : owners) {
          // Every owner must be recorded on the new watches, but only the first one's walk
          // reports, so contents shared by two roots are announced once.
          if (add_watch(path, root) >= 0) add_subtree(path, root, root == *owners.begin(), events);
        }
      }
    } else if (record.mask & (IN_DELETE | IN_MOVED_FROM)) {
      // For a move inside the tree, the old watches go here and the IN_MOVED_TO record adds them
      // again under the new path.
      if (is_dir) drop_subtree(path);
      events.push_back({FsEventKind::Remove, {path}});
    } else if (record.mask & (IN_MODIFY | IN_CLOSE_WRITE)) {
      if (!is_dir) events.push_back({FsEventKind::Modify, {path}});
    }
  }

  void deliver(const std::vector<FsEvent>& events) {
    for (const auto& event : events) {
      // An exception leaving the thread's function would end the process; here it costs one event,
      // and the rest of the batch is still delivered.
      try {
        handler(event);
      } catch (const std::exception& e) {
        spdlog::warn("file watcher handler failed: {}", e.what());
      }
    }
  }

  void run() {
    // Records are read in place through a cast, so the buffer needs the alignment of
    // inotify_event.
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      pollfd fds[2] = {{inotify_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Tested before reading, so a stop request takes priority over records still queued.
      if (fds[1].revents) return;
      const ssize_t n = ::read(inotify_fd, buffer, sizeof buffer);
      if (n <= 0) {
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return;
      }
      std::vector<FsEvent> events;
      {
        std::lock_guard lock(mutex);
        for (ssize_t at = 0; at < n;) {
          const auto* record = reinterpret_cast<const inotify_event*>(buffer + at);
          translate(*record, events);
          // Records vary in length: a 16-byte header with a padded name of 16 bytes moves `at` on
          // by 32.
          at += static_cast<ssize_t>(sizeof(inotify_event) + record->len);
        }
      }
      // Outside the lock, so the handler may call watch_recursive or unwatch without deadlock.
      // Events of this batch can therefore still arrive after an unwatch has returned.
      deliver(events);
    }
  }
};

FileWatcher::FileWatcher(std::unique_ptr<State> state) : state_(std::move(state)) {}

Result<std::unique_ptr<FileWatcher>> FileWatcher::create(FsEventHandler handler) {
  auto state = std::make_unique<State>();
  state->inotify_fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (state->inotify_fd < 0) {
    return make_error(CoreErrorKind::Internal, fmt::format("Failed to start the file watcher: {}", std::strerror(errno)));
  }
  state->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->wake_fd < 0) {
    return make_error(CoreErrorKind::Internal, fmt::format("Failed to start the file watcher: {}", std::strerror(errno)));
  }
  state->handler = std::move(handler);
  // The State stays at its heap address when the unique_ptr is moved below, so the thread's
  // pointer remains valid.
  State* raw = state.get();
  state->thread = std::thread([raw] { raw->run(); });
  return std::unique_ptr<FileWatcher>(new FileWatcher(std::move(state)));
}

FileWatcher::~FileWatcher() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(state_->wake_fd, &one, sizeof one);
  // state_ is destroyed after this body, so the thread has ended before the descriptors it polls
  // are closed.
  if (state_->thread.joinable()) state_->thread.join();
}

Status FileWatcher::watch_recursive(const fs::path& root_in) {
  const fs::path root = normal_root(root_in);
  if (!is_real_directory(root)) {
    return make_error(CoreErrorKind::InvalidConfig, fmt::format("Cannot watch '{}': not a directory", root.string()));
  }
  std::lock_guard lock(state_->mutex);
  if (state_->add_watch(root, root) < 0) {
    return make_error(CoreErrorKind::Internal,
                      fmt::format("Cannot watch '{}': {}", root.string(), std::strerror(errno)));
  }
  state_->roots.insert(root);
  // Reporting is off for the first walk: what a root already holds raises no events, and this
  // vector stays empty.
  std::vector<FsEvent> unused;
  state_->add_subtree(root, root, false, unused);
  return {};
}

void FileWatcher::unwatch(const fs::path& root_in) {
  const fs::path root = normal_root(root_in);
  std::lock_guard lock(state_->mutex);
  state_->roots.erase(root);
  for (auto it = state_->watches.begin(); it != state_->watches.end();) {
    // A watch goes only when its last root does: with /a and /a/b both watched, unwatching /a
    // keeps /a/b and what lies below it.
    it->second.roots.erase(root);
    if (it->second.roots.empty()) {
      inotify_rm_watch(state_->inotify_fd, it->first);
      it = state_->watches.erase(it);
    } else {
      ++it;
    }
  }
}

std::size_t FileWatcher::watched_directory_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->watches.size();
}

}  // namespace corvanite
