// A started program gets its standard descriptors and nothing else of ours: a listening
// socket left open on exec would keep its port after we close it.

#include "core/platform/child_process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace corvanite {
namespace {

std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR) return out;
  }
}

TEST(SpawnChild, TheChildHoldsOnlyItsStandardDescriptors) {
  // A listening socket as Asio makes one: not closed on exec. It is moved to a number
  // of its own, clear of whatever the shell opens.
  const int made = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(made, 0);
  const int listener = ::fcntl(made, F_DUPFD, 100);
  ::close(made);
  ASSERT_GE(listener, 100);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);

  // The shell lists its own descriptors (the glob is expanded by the shell itself).
  auto pid = spawn_child("sh", {"-c", "cd /proc/self/fd && echo *"}, ChildStdio{std::nullopt, pipe_ends[1]});
  ::close(pipe_ends[1]);
  ASSERT_TRUE(pid) << pid.error().message;
  const std::string listed = read_all(pipe_ends[0]);
  ::close(pipe_ends[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(*pid, &status, 0), *pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(listener);

  std::set<int> descriptors;
  std::istringstream words(listed);
  for (int fd = 0; words >> fd;) descriptors.insert(fd);
  ASSERT_TRUE(descriptors.contains(1)) << listed;
  EXPECT_FALSE(descriptors.contains(listener)) << listed;
  // 0-2, and at most the one the shell opened to read the folder.
  EXPECT_LE(*descriptors.rbegin(), 3) << listed;
}

TEST(SpawnChild, AMissingProgramGivesTheSystemsReason) {
  auto pid = spawn_child("/nonexistent/corvanite-no-such-program", {});
  ASSERT_FALSE(pid);
  EXPECT_EQ(pid.error().message, "No such file or directory");
}

}  // namespace
}  // namespace corvanite
