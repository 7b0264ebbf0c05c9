/*
 * Starts the running test binary again as a child and passes it a role and arguments through
 * environment variables. The constructor builds the child's command line and environment, and
 * test_child_role reads those variables back inside the child. Waiting stores the status and marks
 * the child reaped; from then on neither kill nor the destructor signals the pid, which the system
 * may have given to another process.
 */
#include "tests/support/test_child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include <gtest/gtest.h>

extern char** environ;

namespace corvanite::testing {

namespace {

constexpr std::string_view kRoleVariable = "CORVANITE_TEST_CHILD_ROLE";
//! Argument i is in CORVANITE_TEST_CHILD_ARG<i>, from 0 up to the first one missing.
constexpr std::string_view kArgumentPrefix = "CORVANITE_TEST_CHILD_ARG";

//! Whether the environment entry `entry` ("NAME=value") is one the child must not inherit:
//! a role of this process's own, or gtest's sharding and report settings, which would run
//! some other shard's tests in the child or have it write over the parent's report.
bool left_out_of_child(std::string_view entry) {
  // Dropping the whole prefix also removes this process's own arguments. If it had two and passes
  // one on, a leftover CORVANITE_TEST_CHILD_ARG1 would otherwise reach the child as a second
  // argument.
  return entry.starts_with("CORVANITE_TEST_CHILD_") || entry.starts_with("GTEST_") ||
         entry.starts_with("XML_OUTPUT_FILE=");
}

}  // namespace

std::optional<TestChildRole> test_child_role() {
  const char* role = std::getenv(std::string(kRoleVariable).c_str());
  if (role == nullptr) return std::nullopt;
  TestChildRole out{role, {}};
  for (;;) {
    // The count so far is the next index: with ARG0 and ARG1 set, the loop stops at the missing
    // ARG2. An empty argument is kept, since only an unset variable ends the list.
    const char* argument = std::getenv((std::string(kArgumentPrefix) + std::to_string(out.arguments.size())).c_str());
    if (argument == nullptr) return out;
    out.arguments.emplace_back(argument);
  }
}

TestChild::TestChild(const std::string& role, const std::vector<std::string>& arguments) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (test == nullptr) {
    ADD_FAILURE() << "a test child can be started only from inside a test";
    return;
  }
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    ADD_FAILURE() << "/proc/self/exe: " << ec.message();
    return;
  }
  std::vector<std::string> args{self.string(),
                                std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()};
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!left_out_of_child(*entry)) env.emplace_back(*entry);
  }
  env.push_back(std::string(kRoleVariable) + "=" + role);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    env.push_back(std::string(kArgumentPrefix) + std::to_string(i) + "=" + arguments[i]);
  }
  // These arrays point into the strings of `args` and `env`, so neither vector may change until
  // the spawn has returned. Both need the closing null.
  std::vector<char*> argv, envp;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself and may leave the pid unspecified on failure, so
  // it is set back to -1, which the other methods take as not started.
  if (spawned != 0) {
    pid_ = -1;
    ADD_FAILURE() << "posix_spawn " << self << ": " << std::strerror(spawned);
  }
}

TestChild::~TestChild() {
  // Killing comes first, or the wait would last as long as the child chose to run.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    (void)wait();
  }
}

void TestChild::kill(int signal) {
  if (pid_ > 0 && !reaped_) ::kill(pid_, signal);
}

int TestChild::wait() {
  // Repeated calls return the stored status. A child that never started gives 0, the same as a
  // clean exit; started() tells them apart.
  if (pid_ <= 0 || reaped_) return status_;
  while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  return status_;
}

}  // namespace corvanite::testing
