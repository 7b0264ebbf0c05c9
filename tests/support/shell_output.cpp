#include "tests/support/shell_output.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "core/platform/child_process.h"

namespace corvanite::testing {

std::string shell_output(const std::string& command) {
  std::string out;
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  // Not popen: its shell would keep a copy of every socket of the engine under test, and
  // a command left running in the background would hold a closed server's port open.
  auto pid = spawn_child("/bin/sh", {"-c", command}, ChildStdio{std::nullopt, pipe_ends[1]});
  ::close(pipe_ends[1]);
  if (!pid) {
    ::close(pipe_ends[0]);
    ADD_FAILURE() << "cannot run " << command << ": " << pid.error().message;
    return out;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(pipe_ends[0], buffer, sizeof buffer);
    if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR) break;
  }
  ::close(pipe_ends[0]);
  int status = 0;
  while (::waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  return out;
}

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

}  // namespace corvanite::testing
