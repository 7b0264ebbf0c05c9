// A started program gets its standard descriptors and nothing else of ours: a listening
// socket left open on exec would keep its port after we close it.

#include "core/platform/child_process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/shell_output.h"

namespace corvanite {
namespace {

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

  // The shell (started by spawn_child) lists its own descriptors; the glob is expanded
  // by the shell itself.
  const std::string listed = testing::shell_output("cd /proc/self/fd && echo *");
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
