#pragma once
// What the MQTT benchmarks share: a mosquitto broker on a free loopback port, the file of
// messages that `mosquitto_pub -l` publishes, a `mosquitto_sub` that counts a number of
// messages, and the wait for a peer's exit.

#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench/local_peers.h"

namespace corvanite::bench {

struct MosquittoBroker {
  pid_t pid = -1;
  std::uint16_t port = 0;  //!< 0 when the broker did not come up
};

//! mosquitto with its configuration in `dir`, on a free loopback port, moved to the peer CPU.
inline MosquittoBroker start_mosquitto(const std::filesystem::path& dir) {
  MosquittoBroker broker;
  const std::uint16_t port = free_port();
  std::ofstream(dir / "mosquitto.conf") << "listener " << port << " 127.0.0.1\nallow_anonymous true\n"
                                        << "max_queued_messages 0\n";
  broker.pid = spawn_quiet({"/usr/sbin/mosquitto", "-c", (dir / "mosquitto.conf").string()});
  pin_peer(broker.pid);
  if (wait_for_port(port)) broker.port = port;
  return broker;
}

//! `count` lines of `size` bytes each ('x'), as `mosquitto_pub -l` reads them.
inline void write_message_lines(const std::filesystem::path& path, int count, int size) {
  const std::string message(static_cast<std::size_t>(size), 'x');
  std::ofstream lines(path);
  for (int i = 0; i < count; ++i) lines << message << '\n';
}

//! A mosquitto_sub that exits after `count` messages (or 60 s), given time to subscribe.
inline pid_t start_mosquitto_sub(std::uint16_t port, const std::string& topic, int qos, int count) {
  const pid_t pid = spawn_quiet({"/usr/bin/mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(port), "-t", topic,
                                 "-q", std::to_string(qos), "-C", std::to_string(count), "-W", "60"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return pid;
}

inline double cpu_ms_of(const rusage& usage) {
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

//! Waits for the child; false unless it exited with 0. `cpu_ms` gets the CPU time it used.
inline bool wait_exit(pid_t pid, double* cpu_ms = nullptr) {
  int status = 0;
  rusage usage{};
  const bool exited = pid > 0 && ::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (cpu_ms) *cpu_ms = cpu_ms_of(usage);
  return exited;
}

}  // namespace corvanite::bench
