#pragma once
// A running test server on a free loopback port, and a way to run real clients
// (curl, jq, python3) against it.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/runtime/runtime.h"
#include "core/demo_servers/test_server/test_server.h"

namespace corvanite::testing {

struct CommandResult {
  int exit_code = -1;
  std::string output;  //!< standard output only
};

inline CommandResult run_command(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[65536];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

//! The lines of a check script's report, sorted (checks that run side by side report in
//! any order), to compare with the lines every check must give.
inline std::vector<std::string> sorted_report_lines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

//! "ok <name>" for each check name, sorted like sorted_report_lines.
inline std::vector<std::string> passed_checks(std::vector<std::string> names) {
  for (auto& name : names) name = "ok " + name;
  std::sort(names.begin(), names.end());
  return names;
}

//! The process's peak resident memory in KiB (VmHWM).
inline std::uint64_t peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6));
  }
  return 0;
}

class TestServerFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    runtime_ = std::make_shared<Runtime>(2, 2);
    slot_ = new_debug_server_slot(runtime_, 0);
    auto address = ensure_debug_server(*slot_);
    ASSERT_TRUE(address) << address.error().message;
    address_ = *address;
  }
  static void TearDownTestSuite() {
    stop_debug_server(*slot_);
    runtime_->shutdown();
    slot_.reset();
    runtime_.reset();
  }
  //! Another test server on a free port, running with `limits` (shorter deadlines, say);
  //! it stops when the slot goes.
  static std::shared_ptr<DebugServerSlot> start_server_with(const ServerLimits& limits, DebugServerAddress& address) {
    auto slot = new_debug_server_slot(runtime_, 0);
    set_debug_server_limits(*slot, limits);
    auto started = ensure_debug_server(*slot);
    EXPECT_TRUE(started) << started.error().message;
    if (started) address = *started;
    return slot;
  }
  static std::string url(std::string_view path) { return fmt::format("http://{}{}", address_.text(), path); }
  //! Runs curl with a time limit, so that no check can hang; `args` may end in a pipe.
  static CommandResult curl(std::string_view args) { return run_command(fmt::format("curl -s --max-time 60 {}", args)); }

  static inline std::shared_ptr<Runtime> runtime_;
  static inline std::shared_ptr<DebugServerSlot> slot_;
  static inline DebugServerAddress address_;
};

}  // namespace corvanite::testing
