// MQTT publish rate: a tab's publishes (mqtt_publish -> session -> loopback mosquitto)
// against mosquitto_pub -l fed the same number of lines, both counted by a mosquitto_sub
// -C N on the same broker. Interleaved rounds per QoS (0 and 1); microseconds per message
// from the first publish until the subscriber has taken the last one.
//
//   bench_mqtt_publish_rate [rounds=5] [messages per round=10000] [message bytes=64]
//   (CORVANITE_BENCH_PEER_CPU=N puts the broker on CPU N)

#include <signal.h>
#include <sys/wait.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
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

using bench::start_mosquitto_sub;
using bench::wait_exit;

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int count = argc > 2 ? std::atoi(argv[2]) : 10000;
  const int size = argc > 3 ? std::atoi(argv[3]) : 64;

  const auto dir = std::filesystem::temp_directory_path() / ("corvanite-bench-mqtt-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const bench::MosquittoBroker mosquitto = bench::start_mosquitto(dir);
  if (mosquitto.port == 0) return 1;
  const pid_t broker = mosquitto.pid;
  const std::uint16_t port = mosquitto.port;
  bench::write_message_lines(dir / "lines.txt", count, size);
  const std::string message(static_cast<std::size_t>(size), 'x');

  auto engine = new_core_engine({.data_dir = dir / "data",
                                 .credential_store = std::make_shared<MemoryCredentialStore>(),
                                 .runtime = {}})
                    .value();
  RequestTabState tab;
  tab.id = "bench";
  tab.url = "mqtt://127.0.0.1:" + std::to_string(port);
  tab.protocol = RequestProtocol::Mqtt;
  auto connected =
      boost::asio::co_spawn(engine.runtime->io(), mqtt_connect_core(engine, tab, [](LiveEvent) {}),
                            boost::asio::use_future)
          .get();
  if (!connected) {
    std::fprintf(stderr, "connect failed: %s\n", connected.error().message.c_str());
    return 1;
  }

  bool ok = true;
  for (const int qos : {0, 1}) {
    const std::string topic = "bench/q" + std::to_string(qos);
    auto engine_round = [&]() -> double {
      const pid_t counter = start_mosquitto_sub(port, topic, qos, count);
      const auto start = std::chrono::steady_clock::now();
      // The commands go out as the interface sends them, without waiting for each reply, and
      // as the dispatcher runs them: on the caller's thread when the publish needs no wait,
      // else as a task.
      std::vector<std::future<Result<LiveSendResult>>> replies;
      const auto level = static_cast<std::uint8_t>(qos);
      for (int i = 0; i < count; ++i) {
        std::optional<std::string> note;
        if (auto done = mqtt_publish_at_once("bench", topic, message, WsPayloadFormat::Text, level, false, note, engine)) {
          if (!*done) return -1;
          continue;
        }
        replies.push_back(boost::asio::co_spawn(
            engine.runtime->io(),
            mqtt_publish("bench", topic, message, WsPayloadFormat::Text, level, false, std::move(note), engine),
            boost::asio::use_future));
      }
      for (auto& reply : replies) {
        if (!reply.get()) return -1;
      }
      if (!wait_exit(counter)) return -1;
      return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / count;
    };
    auto mosquitto_round = [&]() -> double {
      const pid_t counter = start_mosquitto_sub(port, topic, qos, count);
      const auto start = std::chrono::steady_clock::now();
      const std::string command = "/usr/bin/mosquitto_pub -h 127.0.0.1 -p " + std::to_string(port) + " -t " + topic +
                                  " -q " + std::to_string(qos) + " -l < '" + (dir / "lines.txt").string() + "'";
      if (std::system(command.c_str()) != 0) return -1;
      if (!wait_exit(counter)) return -1;
      return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / count;
    };
    const auto result = bench::compare_interleaved(
        "MQTT QoS " + std::to_string(qos) + " publishes, " + std::to_string(count) + " messages of " +
            std::to_string(size) + " bytes",
        "us per message", rounds,
        {{"Corvanite tab (mqtt_publish -> session)", engine_round}, {"mosquitto_pub -l", mosquitto_round}});
    ok = ok && result.ok;
  }

  (void)mqtt_disconnect("bench", engine);
  ::kill(broker, SIGTERM);
  int status = 0;
  ::waitpid(broker, &status, 0);
  std::filesystem::remove_all(dir);
  return ok ? 0 : 1;
}
