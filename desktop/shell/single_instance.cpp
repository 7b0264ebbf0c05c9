/*
 * Lets one process per data directory own a file lock, and lets later ones signal it over a Unix
 * socket. The lock alone decides who owns the directory; the socket only carries the request.
 * After acquire, listen starts a thread that waits on both the socket and a pipe, and the
 * destructor writes to that pipe to end the thread before it closes the descriptors.
 */
#include "desktop/shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/core.h>

namespace corvanite::desktop {
namespace {

constexpr const char* kLockFile = ".instance.lock";
constexpr const char* kSocketFile = ".instance.sock";
constexpr std::string_view kActivate = "activate\n";

bool make_address(const std::filesystem::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string text = path.string();
  // The terminating zero has to fit as well: with Linux's 108-byte sun_path, 107 bytes is the
  // longest path accepted.
  if (text.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

Result<std::unique_ptr<InstanceLock>> InstanceLock::acquire(const std::filesystem::path& data_dir) {
  const auto lock_path = data_dir / kLockFile;
  // The flock belongs to the open file, so without O_CLOEXEC a program started from here could
  // inherit it and keep the lock after this process ends.
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return make_error(CoreErrorKind::StorageError,
                      fmt::format("Cannot open the instance lock '{}': {}", lock_path.string(), std::strerror(errno)));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return std::unique_ptr<InstanceLock>();
    return make_error(CoreErrorKind::StorageError,
                      fmt::format("Cannot lock '{}': {}", lock_path.string(), std::strerror(err)));
  }
  std::unique_ptr<InstanceLock> lock(new InstanceLock());
  lock->lock_fd_ = fd;
  lock->socket_path_ = data_dir / kSocketFile;
  return lock;
}

void InstanceLock::listen(std::function<void()> on_activate) {
  sockaddr_un addr;
  if (!make_address(socket_path_, addr)) return;
  // We hold the lock, so a socket file left here belongs to a copy that has ended.
  ::unlink(socket_path_.c_str());
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 8) != 0 ||
      ::pipe2(wake_fd_, O_CLOEXEC) != 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    return;
  }
  ::chmod(socket_path_.c_str(), 0600);
  try {
    listener_ = std::thread([this, on_activate = std::move(on_activate)] {
      for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
          if (errno == EINTR) continue;
          return;
        }
        // The stop is checked before accepting, so waiting clients cannot delay shutdown.
        if (fds[1].revents) return;
        const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // One short line; a client that sends something else changes nothing. The wait
        // for it ends at the stop too, so a silent client never holds the destructor.
        char buf[16] = {};
        pollfd one[2] = {{client, POLLIN, 0}, {wake_fd_[0], POLLIN, 0}};
        // Clients are served one at a time, so a silent one holds up the others for at most 2000
        // ms.
        const bool readable = ::poll(one, 2, 2000) > 0 && one[0].revents != 0 && one[1].revents == 0;
        const ssize_t n = readable ? ::read(client, buf, sizeof buf - 1) : 0;
        ::close(client);
        if (one[1].revents) return;
        // The read takes up to 15 bytes and the request is 9, so a longer message fails the
        // comparison instead of matching by its start.
        if (n > 0 && std::string_view(buf, static_cast<std::size_t>(n)) == kActivate) on_activate();
      }
    });
  } catch (const std::system_error&) {
    // No thread to be had: later starts find the lock taken and no one to answer them.
  }
}

InstanceLock::~InstanceLock() {
  if (listener_.joinable()) {
    // The byte is never read back, so the pipe stays readable and whichever poll comes next sees
    // the stop.
    [[maybe_unused]] auto n = ::write(wake_fd_[1], "x", 1);
    // Waits for a running on_activate to return, so that callback must not itself wait for the
    // thread destroying this object.
    listener_.join();
  }
  for (int fd : {listen_fd_, wake_fd_[0], wake_fd_[1]}) {
    if (fd >= 0) ::close(fd);
  }
  // The closed descriptor's number still tells that the socket was set up. The file goes before
  // the lock is released; otherwise this could delete the socket of the next owner.
  if (listen_fd_ >= 0) ::unlink(socket_path_.c_str());
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

bool activate_running_instance(const std::filesystem::path& data_dir) {
  sockaddr_un addr;
  if (!make_address(data_dir / kSocketFile, addr)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool sent = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              ::write(fd, kActivate.data(), kActivate.size()) == static_cast<ssize_t>(kActivate.size());
  ::close(fd);
  return sent;
}

}  // namespace corvanite::desktop
