#pragma once
// A test that needs a process of its own (one to kill at a random moment) starts this
// test binary again, running only the current test, and tells it through its environment
// which part to play; the test's body asks test_child_role() first and, in the child,
// plays that part and ends with _exit. The child is a fresh process: a forked copy of the
// test process would run engine code with every other thread of its parent gone (the
// runtime's, a library's: the keyring client's D-Bus and main-context threads live until
// the process ends), holding whatever locks they held, and ThreadSanitizer refuses to
// start a thread there at all.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace corvanite::testing {

//! The part this process was started to play, and its arguments.
struct TestChildRole {
  std::string name;
  std::vector<std::string> arguments;
};

//! The part this process plays when a test started it as its child; nothing otherwise.
std::optional<TestChildRole> test_child_role();

//! This test binary started again for the running test only, playing `role`. Its
//! standard output (gtest's progress lines) goes to /dev/null, its standard error is the
//! test's; it tells how it did by its exit status. Killed and reaped when dropped.
class TestChild {
 public:
  TestChild(const std::string& role, const std::vector<std::string>& arguments);
  ~TestChild();
  TestChild(const TestChild&) = delete;
  TestChild& operator=(const TestChild&) = delete;

  //! False when the process could not be started (the test has failed then).
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  //! Sends `signal` to the child.
  void kill(int signal);
  //! Waits for the child to end and returns its wait status.
  int wait();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

}  // namespace corvanite::testing
