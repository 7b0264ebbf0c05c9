// MQTT receive rate: a tab subscribed to a topic (loopback mosquitto -> session -> entries
// delivered in the session's batches) against mosquitto_sub -C N on the same broker, each
// taking the N messages that one mosquitto_pub -l publishes to its own topic. Interleaved
// rounds per QoS (0 and 1); microseconds per message from the publisher's start until
// the receiver has the last one.
//
// The tab's figure is given twice: until the last message was delivered to the tab's
// channel (which includes the wait for the batch's next 50 ms tick) and until the session
// recorded it (the entry's own `at_ms`). Each round's batches and the CPU time the
// receiver used are listed on stderr.
//
//   bench_mqtt_receive_rate [rounds=7] [messages per round=10000] [message bytes=64]
//   (CORVANITE_BENCH_PEER_CPU=N puts the broker and the publisher on CPU N;
//   CORVANITE_BENCH_FEED_CPU=M the publisher on CPU M instead)

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/interleaved.h"
#include "bench/mosquitto_peers.h"
#include "core/engine.h"
#include "core/platform/memory_credential_store.h"
#include "core/protocols/mqtt/mqtt_commands.h"
#include "core/protocols/mqtt/mqtt_connect.h"
#include "core/runtime/runtime.h"

using namespace corvanite;

namespace {

//! Counts the publishes the tab received, with the recording time of the latest one, the
//! sizes of the batches they came in, and whether the subscriptions are all active.
struct ReceiveCounter {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t received = 0;
  double last_received_at_ms = 0;
  std::vector<std::size_t> batch_sizes;
  std::size_t active_subscriptions = 0;
  bool closed = false;

  LiveEventSink sink() {
    return [this](LiveEvent event) {
      std::lock_guard lock(mutex);
      if (auto* entries = std::get_if<LiveEntriesEvent>(&event)) {
        batch_sizes.push_back(entries->entries.size());
        for (const auto& entry : entries->entries) {
          if (entry.direction == LiveDirection::Received && entry.kind == "publish") {
            ++received;
            last_received_at_ms = entry.at_ms;
          }
        }
      } else if (auto* subscriptions = std::get_if<LiveSubscriptionsEvent>(&event)) {
        active_subscriptions = 0;
        for (const auto& s : subscriptions->subscriptions) {
          if (s.status == LiveSubscriptionStatus::Active) ++active_subscriptions;
        }
      } else {
        closed = true;
      }
      changed.notify_all();
    };
  }

  template <class Done>
  bool wait_until(Done done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), [&] { return done() || closed; }) && !closed;
  }
};

//! This process's CPU time so far (all its threads), in milliseconds.
double own_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return bench::cpu_ms_of(usage);
}

using bench::start_mosquitto_sub;
using bench::wait_exit;

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  const int count = argc > 2 ? std::atoi(argv[2]) : 10000;
  const int size = argc > 3 ? std::atoi(argv[3]) : 64;

  const auto dir = std::filesystem::temp_directory_path() / ("corvanite-bench-mqtt-in-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const bench::MosquittoBroker mosquitto = bench::start_mosquitto(dir);
  if (mosquitto.port == 0) return 1;
  const pid_t broker = mosquitto.pid;
  const std::uint16_t port = mosquitto.port;
  bench::write_message_lines(dir / "lines.txt", count, size);

  auto engine = new_core_engine({.data_dir = dir / "data",
                                 .credential_store = std::make_shared<MemoryCredentialStore>(),
                                 .runtime = {}})
                    .value();
  ReceiveCounter counter;
  RequestTabState tab;
  tab.id = "bench";
  tab.url = "mqtt://127.0.0.1:" + std::to_string(port);
  tab.protocol = RequestProtocol::Mqtt;
  tab.mqtt.subscriptions = {{"q0", "bench/tab/q0", 0, true}, {"q1", "bench/tab/q1", 1, true}};
  auto connected = boost::asio::co_spawn(engine.runtime->io(), mqtt_connect_core(engine, tab, counter.sink()),
                                         boost::asio::use_future)
                       .get();
  if (!connected) {
    std::fprintf(stderr, "connect failed: %s\n", connected.error().message.c_str());
    return 1;
  }
  if (!counter.wait_until([&] { return counter.active_subscriptions == 2; })) {
    std::fprintf(stderr, "the tab's subscriptions did not become active\n");
    return 1;
  }

  auto publish = [&](const std::string& topic, int qos) {
    const std::string command = bench::peer_command_prefix(true) + "/usr/bin/mosquitto_pub -h 127.0.0.1 -p " + std::to_string(port) + " -t " + topic +
                                " -q " + std::to_string(qos) + " -l < '" + (dir / "lines.txt").string() + "'";
    return std::system(command.c_str()) == 0;
  };

  bool ok = true;
  for (const int qos : {0, 1}) {
    const std::string tab_topic = "bench/tab/q" + std::to_string(qos);
    const std::string sub_topic = "bench/sub/q" + std::to_string(qos);
    double recorded_us = -1;
    int round_number = 0;
    auto engine_round = [&]() -> double {
      std::size_t target = 0;
      {
        std::lock_guard lock(counter.mutex);
        target = counter.received + static_cast<std::size_t>(count);
        counter.batch_sizes.clear();
      }
      recorded_us = -1;
      const double cpu_before = own_cpu_ms();
      const double start_wall = bench::wall_ms();
      const auto start = std::chrono::steady_clock::now();
      if (!publish(tab_topic, qos)) return -1;
      if (!counter.wait_until([&] { return counter.received >= target; })) return -1;
      const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
      std::lock_guard lock(counter.mutex);
      const double recorded_ms = counter.last_received_at_ms - start_wall;
      recorded_us = recorded_ms * 1000.0 / count;
      std::fprintf(stderr,
                   "QoS %d round %d: last message recorded after %.1f ms, delivered after %.1f ms, %zu batches; "
                   "the tab's process ran %.1f ms\n",
                   qos, ++round_number, recorded_ms, us / 1000.0, counter.batch_sizes.size(), own_cpu_ms() - cpu_before);
      return us / count;
    };
    auto recorded_round = [&]() -> double { return recorded_us; };
    auto mosquitto_round = [&]() -> double {
      const pid_t receiver = start_mosquitto_sub(port, sub_topic, qos, count);
      const auto start = std::chrono::steady_clock::now();
      if (!publish(sub_topic, qos)) return -1;
      double cpu_ms = 0;
      if (!wait_exit(receiver, &cpu_ms)) return -1;
      const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
      std::fprintf(stderr, "QoS %d mosquitto_sub round: %.1f ms; it ran %.1f ms (including its connect)\n", qos,
                   us / 1000.0, cpu_ms);
      return us / count;
    };
    const auto result = bench::compare_interleaved(
        "MQTT QoS " + std::to_string(qos) + " receives, " + std::to_string(count) + " messages of " +
            std::to_string(size) + " bytes from mosquitto_pub -l",
        "us per message", rounds,
        {{"Corvanite tab, delivered (batches)", engine_round},
         {"Corvanite tab, recorded (session)", recorded_round},
         {"mosquitto_sub -C N", mosquitto_round}});
    if (result.spreads.size() == 3) {
      bench::print_ratio("Corvanite tab, recorded (session)", result.spreads[1], "mosquitto_sub -C N",
                         result.spreads[2]);
    }
    ok = ok && result.ok;
  }

  (void)mqtt_disconnect("bench", engine);
  ::kill(broker, SIGTERM);
  int status = 0;
  ::waitpid(broker, &status, 0);
  std::filesystem::remove_all(dir);
  return ok ? 0 : 1;
}
