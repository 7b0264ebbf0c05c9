#pragma once
// What the benchmarks need to run a peer program on loopback: a free port, a wait until
// something listens there, and a child process whose output goes nowhere.

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace corvanite::bench {

//! A loopback port that was free a moment ago.
inline std::uint16_t free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

//! Whether something accepts on the loopback port now.
inline bool port_open(std::uint16_t port) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
  return !ec;
}

//! Waits up to 10 s for the port to accept.
inline bool wait_for_port(std::uint16_t port) {
  for (int i = 0; i < 100; ++i) {
    if (port_open(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

//! Starts the program (argv[0] is its full path) with its output sent to /dev/null; -1
//! when it cannot be started.
inline pid_t spawn_quiet(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

//! The wall clock in milliseconds since the Unix epoch (the clock of the events' `at_ms`).
inline double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

//! Nanoseconds a process has run on a CPU so far (/proc/<pid>/schedstat; its main
//! thread's figure); -1 when unreadable.
inline long long cpu_ns_of(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/schedstat";
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return -1;
  long long ns = -1;
  if (std::fscanf(file, "%lld", &ns) != 1) ns = -1;
  std::fclose(file);
  return ns;
}

//! Nanoseconds all of a process's threads now alive have run on a CPU so far (the sum of
//! /proc/<pid>/task/*/schedstat); -1 when unreadable.
inline long long cpu_ns_of_all_threads(pid_t pid) {
  std::error_code ec;
  long long total = 0;
  bool any = false;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    FILE* file = std::fopen((task.path() / "schedstat").c_str(), "r");
    if (file == nullptr) continue;
    long long ns = 0;
    if (std::fscanf(file, "%lld", &ns) == 1) {
      total += ns;
      any = true;
    }
    std::fclose(file);
  }
  return any ? total : -1;
}

//! Moves a peer process to the CPU named by $CORVANITE_BENCH_PEER_CPU (when set), so that
//! the peer and the side under test, pinned by the caller, do not share a core.
inline void pin_peer(pid_t pid) {
  const char* cpu = std::getenv("CORVANITE_BENCH_PEER_CPU");
  if (pid <= 0 || cpu == nullptr || *cpu == '\0') return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(std::atoi(cpu), &set);
  ::sched_setaffinity(pid, sizeof set, &set);
}

//! What a shell command line of a peer starts with so that it runs on that CPU too; a
//! feeder of both sides (a publisher) on $CORVANITE_BENCH_FEED_CPU instead when that is set,
//! so that the feeder and the peer it feeds do not share a core either.
inline std::string peer_command_prefix(bool feeder = false) {
  const char* cpu = feeder ? std::getenv("CORVANITE_BENCH_FEED_CPU") : nullptr;
  if (cpu == nullptr || *cpu == '\0') cpu = std::getenv("CORVANITE_BENCH_PEER_CPU");
  if (cpu == nullptr || *cpu == '\0') return {};
  return "/usr/bin/taskset -c " + std::to_string(std::atoi(cpu)) + " ";
}

}  // namespace corvanite::bench
