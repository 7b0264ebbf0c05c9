// Live tabs driven as the interface drives them: over the headless bridge (`corvanite
// --serve`, the /ipc WebSocket), commands sent without waiting for each reply and events
// read from the tab's channel, each beside the plain tool on the same peer, in one
// interleaved run:
// - WebSocket echo (ws_send, the `frames` events) against a python3-websockets client on
//   the same python3-websockets echo server;
// - MQTT publish (mqtt_publish, counted by a mosquitto_sub -C N) against mosquitto_pub -l;
// - MQTT receive (a subscribed tab's `entries` events, fed by one mosquitto_pub -l)
//   against mosquitto_sub -C N fed the same way;
// - gRPC server stream (grpc_invoke, the call's message events) against the gRPC++
//   client, when that client is built (the bench preset builds it).
// The tab's figures run until the last event reached the interface, which includes the
// wait for the batch's next 50 ms tick.
//
//   bench_bridge_live_tabs [rounds=5] [ws messages=1000] [ws bytes=100] [mqtt messages=10000]
//                          [grpc messages=100000] [corvanite binary] [other binary]
//   (a count of 0 leaves that row out)
//   (with an other binary, an earlier build, its serve process takes its turn in the same
//   rounds of the WebSocket echo and the MQTT publishes, as a third side)
//   (CORVANITE_BENCH_PEER_CPU=N puts the peers on CPU N, CORVANITE_BENCH_SERVE_CPU=N the serve
//   process, which otherwise shares this program's CPUs)

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench/grpc_test_peer.h"
#include "bench/headless_bridge.h"
#include "bench/mosquitto_peers.h"
#include "bench/interleaved.h"
#include "bench/local_peers.h"
#include "core/models/request_tab.h"

using namespace corvanite;
using Clock = std::chrono::steady_clock;

namespace {

// The one script plays both parts, started with "serve" as the echo server and with "client" as
// the plain side. Its path comes from the build's source directory, so the bench can be started
// from elsewhere.
const std::string kWsPeer = std::string(CORVANITE_SOURCE_DIR) + "/bench/ws_echo_peer.py";

// Goes through text to turn the reader's JSON into an nlohmann value, so that the tab can be
// nested in a call's arguments as an object and not as a string.
nlohmann::json tab_json(const RequestTabState& tab) { return nlohmann::json::parse(reader::to_json(tab).dump()); }

//! Reads the host's frames until `done` says so (each frame handed to it), at most 120 s;
//! false on an error reply or when the time ran out.
bool read_until(bench::BridgeConnection& bridge, const std::function<bool(const nlohmann::json&)>& done) {
  // Fixed once for the whole wait, so frames that keep arriving do not extend it.
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  while (Clock::now() < deadline) {
    const nlohmann::json frame = bridge.read_frame();
    // Text that did not parse comes as a discarded value, on which `value()` would throw, so this
    // test has to stay ahead of the lookups below.
    if (frame.is_discarded()) continue;
    const std::string t = frame.value("t", "");
    // An error ends the wait whichever call it answers: a failed call gets no "ok", so its id
    // would stay open in the caller's set until the deadline.
    if (t == "err" || t == "reject") {
      std::fprintf(stderr, "the bridge answered %s\n", frame.dump().substr(0, 400).c_str());
      return false;
    }
    // Replies and channel frames alike are handed over, in the order they arrive, so a predicate
    // has to pick out its own ids and channel.
    if (done(frame)) return true;
  }
  return false;
}

//! The channel message of a frame on channel `channel`, or null.
const nlohmann::json* channel_message(const nlohmann::json& frame, int channel) {
  // A frame without a channel number reads as -1 and does not match a channel numbered from 0 up.
  // The pointer returned below aims into the caller's frame and is good only as long as that frame
  // lives.
  if (frame.value("t", "") != "ch" || frame.value("ch", -1) != channel) return nullptr;
  const auto& inner = frame["frame"];
  const auto message = inner.find("message");
  return message == inner.end() ? nullptr : &*message;
}

// Takes the digits after the first colon: "x:7" gives 7. Without a colon, `find` gives npos, npos
// + 1 wraps to 0, and the whole string is parsed.
int channel_number(const std::string& channel) { return std::atoi(channel.substr(channel.find(':') + 1).c_str()); }

using bench::wait_exit;

// Microseconds with their fraction: callers divide by a message count for the per-message figure,
// or by 1000 to print milliseconds.
double us_since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

}  // namespace

// Each row starts its peer, connects the tab once, then hands `compare_interleaved` one closure
// per side. A closure runs one round and returns its time per message, or -1 when the round
// failed. The serve processes live through all the rows.
int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  // `atoi` gives 0 for text that is not a number, which leaves the row out just as a written 0
  // does.
  const int ws_count = argc > 2 ? std::atoi(argv[2]) : 1000;
  const int ws_size = argc > 3 ? std::atoi(argv[3]) : 100;
  const int mqtt_count = argc > 4 ? std::atoi(argv[4]) : 10000;
  const int grpc_count = argc > 5 ? std::atoi(argv[5]) : 100000;
  const std::string binary = bench::corvanite_binary(argc > 6 ? argv[6] : "");
  const std::string other_binary = argc > 7 ? argv[7] : "";

  bench::ServeProcess server;
  if (!bench::start_serve_process(binary, server)) return 1;
  // Declared after the process it talks to, so it is destroyed before it.
  bench::BridgeConnection bridge(server);
  // The earlier build's serve process and its page, when one is given.
  bench::ServeProcess other_server;
  // Stays null without an other binary; the rows below test this pointer to decide whether the
  // third side takes part.
  std::unique_ptr<bench::BridgeConnection> other_bridge;
  if (!other_binary.empty()) {
    if (!bench::start_serve_process(other_binary, other_server)) return 1;
    other_bridge = std::make_unique<bench::BridgeConnection>(other_server);
  }
  // The process id keeps two benches running at once out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("corvanite-bench-bridge-live-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // A row with failed rounds clears this and the later rows still run; a setup step that fails
  // returns 1 at once.
  bool ok = true;

  // WebSocket echo (a count of 0 leaves the row out, and so for each row below).
  if (ws_count > 0) {
    const std::uint16_t port = bench::free_port();
    const pid_t peer = bench::spawn_quiet({"/usr/bin/python3", kWsPeer, "serve", std::to_string(port)});
    bench::pin_peer(peer);
    // The peer was only just spawned, so the tab may connect only once its port answers.
    if (!bench::wait_for_port(port)) return 1;
    const std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/";
    RequestTabState tab = new_request_tab("bench-ws", "bench");
    tab.url = url;
    tab.protocol = RequestProtocol::Websocket;
    // ASCII, so `ws_size` characters are also `ws_size` bytes on the wire.
    const std::string message(static_cast<std::size_t>(ws_size), 'x');
    // One tab on `bridge` (served by `server`), connected to the echo server.
    auto ws_tab_round = [&](bench::BridgeConnection& bridge, const bench::ServeProcess& server,
                            int ch) -> double {
      // Running totals of CPU time, taken before the clock starts; the round prints how far they
      // moved.
      const long long serve_before = bench::cpu_ns_of_all_threads(server.pid);
      const long long peer_before = bench::cpu_ns_of(peer);
      const auto start = Clock::now();
      // The ids of calls not yet answered. All the calls are written first and the replies are
      // matched afterwards, so the round measures a pipeline and not one message at a time.
      std::set<int> waiting;
      for (int i = 0; i < ws_count; ++i) {
        waiting.insert(bridge.send_call("ws_send", {{"sessionId", "bench-ws"},
                                                    {"format", "text"},
                                                    {"payload", message},
                                                    {"note", nullptr}}));
      }
      const double sent_us = us_since(start);
      double replied_us = 0;
      double last_echo_at_ms = 0;
      std::string batches;
      int echoes = 0;
      const bool done = read_until(bridge, [&](const nlohmann::json& frame) {
        // `erase` returns 1 only for an id still waiting, so the time is stamped once, at the
        // reply that empties the set; an "ok" to some other call does not move it.
        if (frame.value("t", "") == "ok" && waiting.erase(frame.value("id", 0)) == 1 && waiting.empty()) {
          replied_us = us_since(start);
        }
        if (const auto* m = channel_message(frame, ch); m && m->value("type", "") == "frames") {
          batches += fmt::format(" {}@{:.1f}ms", (*m)["frames"].size(), us_since(start) / 1000.0);
          for (const auto& f : (*m)["frames"]) {
            // Frames in another direction, such as the tab's own sends, are passed over, so the
            // count holds only what came back from the echo server.
            if (f.value("direction", "") != "received") continue;
            ++echoes;
            last_echo_at_ms = f.value("at_ms", 0.0);
          }
        }
        // Replies and echoes end independently, so both are awaited: with 1000 echoes in and three
        // ids open, reading goes on.
        return waiting.empty() && echoes >= ws_count;
      });
      // Taken before the diagnostic line is put together, so formatting and printing stay out of
      // the figure.
      const double total_us = us_since(start);
      // `at_ms` is set against `wall_ms` and not the steady clock, so the printed gap is how long
      // ago, by wall time, the last echo was recorded. CPU differences are in nanoseconds, hence
      // the division by 1e6.
      std::fprintf(stderr,
                   "tab round: calls written after %.1f ms, all replies after %.1f ms, last echo recorded %.1f ms "
                   "before the end, done after %.1f ms (the host ran %.1f ms, the echo server %.1f ms); batches:%s\n",
                   sent_us / 1000.0, replied_us / 1000.0, bench::wall_ms() - last_echo_at_ms, total_us / 1000.0,
                   (bench::cpu_ns_of_all_threads(server.pid) - serve_before) / 1e6, (bench::cpu_ns_of(peer) - peer_before) / 1e6,
                   batches.c_str());
      // The round's time shared over its messages: 80 ms for 1000 messages is 80 us each, though a
      // single message may have taken far longer to return.
      return done ? total_us / ws_count : -1;
    };
    // Returns the number of the channel the tab's events arrive on, or -1 when the connect failed.
    auto ws_connect_tab = [&](bench::BridgeConnection& bridge) -> int {
      const std::string channel = bridge.channel();
      if (!bridge.call("ws_connect", {{"tab", tab_json(tab)}, {"onEvent", channel}}).ok) return -1;
      return channel_number(channel);
    };
    // Connected once, ahead of the rounds, so the handshake is not in the tab's figures and all
    // rounds share one session.
    const int ch = ws_connect_tab(bridge);
    if (ch < 0) return 1;
    // 0 stands for no other build, which leaves a negative number to mean a failed connect.
    const int other_ch = other_bridge ? ws_connect_tab(*other_bridge) : 0;
    if (other_ch < 0) return 1;
    auto tab_round = [&]() -> double { return ws_tab_round(bridge, server, ch); };
    auto python_round = [&]() -> double {
      // The figure is the number the client prints, taken as microseconds for all its messages,
      // and not a clock around `popen`.
      const std::string command = "/usr/bin/python3 '" + kWsPeer + "' client " + url + " " + std::to_string(ws_count) +
                                  " " + std::to_string(ws_size);
      FILE* pipe = ::popen(command.c_str(), "r");
      if (!pipe) return -1;
      double us = -1;
      // A client that prints no number leaves `fscanf` short of one conversion, and the -1 marks
      // the round as failed.
      if (std::fscanf(pipe, "%lf", &us) != 1) us = -1;
      ::pclose(pipe);
      return us < 0 ? -1 : us / ws_count;
    };
    std::vector<bench::Side> ws_sides{{"Corvanite tab over the bridge", tab_round},
                                      {"python3-websockets client", python_round}};
    if (other_bridge) {
      ws_sides.push_back({"the other build's tab over the bridge",
                          [&] { return ws_tab_round(*other_bridge, other_server, other_ch); }});
    }
    const auto result = bench::compare_interleaved(
        fmt::format("WebSocket echo over the bridge, {} messages of {} bytes", ws_count, ws_size), "us per round trip",
        rounds, ws_sides);
    ok = ok && result.ok;
    // The tabs disconnect while the echo server still runs; it is then stopped and waited for, so
    // no zombie is left behind.
    if (other_bridge) {
      (void)other_bridge->call("ws_disconnect", {{"sessionId", "bench-ws"}, {"code", nullptr}, {"reason", nullptr}});
    }
    (void)bridge.call("ws_disconnect", {{"sessionId", "bench-ws"}, {"code", nullptr}, {"reason", nullptr}});
    ::kill(peer, SIGTERM);
    ::waitpid(peer, nullptr, 0);
  }

  // MQTT publish and receive.
  if (mqtt_count > 0) {
    const bench::MosquittoBroker mosquitto = bench::start_mosquitto(dir);
    // Port 0 is how a broker that did not start shows.
    if (mosquitto.port == 0) return 1;
    const pid_t broker = mosquitto.pid;
    const std::uint16_t port = mosquitto.port;
    // The lines `mosquitto_pub -l` reads, one message each; the tab publishes a 64-byte text of
    // its own, so both sides carry payloads of one size.
    bench::write_message_lines(dir / "lines.txt", mqtt_count, 64);
    const std::string message(64, 'x');
    RequestTabState tab = new_request_tab("bench-mqtt", "bench");
    tab.url = "mqtt://127.0.0.1:" + std::to_string(port);
    tab.protocol = RequestProtocol::Mqtt;
    // These are the topics the receive rounds publish to as `tab_topic`. The tab does not
    // subscribe to "bench/out/" or "bench/sub-in/", so the other rounds' messages do not turn up
    // among its received entries.
    tab.mqtt.subscriptions = {{"q0", "bench/tab-in/q0", 0, true}, {"q1", "bench/tab-in/q1", 1, true}};
    const std::string channel = bridge.channel();
    const int ch = channel_number(channel);
    if (!bridge.call("mqtt_connect", {{"tab", tab_json(tab)}, {"onEvent", channel}}).ok) return 1;
    int active = 0;
    // The broker does not pass on messages published before a subscription exists, so the receive
    // rounds need both in place. Each event is counted afresh: one active and then two gives 2,
    // not 3.
    if (!read_until(bridge, [&](const nlohmann::json& frame) {
          if (const auto* m = channel_message(frame, ch); m && m->value("type", "") == "subscriptions") {
            active = 0;
            for (const auto& s : (*m)["subscriptions"]) active += s.value("status", "") == "active";
          }
          return active == 2;
        })) {
      std::fprintf(stderr, "the tab's subscriptions did not become active\n");
      return 1;
    }
    // The other build's tab only publishes: it subscribes to nothing.
    int other_ch = 0;
    if (other_bridge) {
      RequestTabState other_tab = new_request_tab("bench-mqtt-other", "bench");
      // The same broker as the first tab, so both builds publish to one peer.
      other_tab.url = tab.url;
      other_tab.protocol = RequestProtocol::Mqtt;
      const std::string other_channel = other_bridge->channel();
      other_ch = channel_number(other_channel);
      if (!other_bridge->call("mqtt_connect", {{"tab", tab_json(other_tab)}, {"onEvent", other_channel}}).ok) return 1;
    }
    // The subscriber exits by itself after `mqtt_count` messages, so its exit tells that the last
    // one was delivered.
    auto receiver = [&](const std::string& topic, int qos) {
      return bench::start_mosquitto_sub(port, topic, qos, mqtt_count);
    };
    auto publisher = [&](const std::string& topic, int qos) {
      const std::string command = bench::peer_command_prefix() + "/usr/bin/mosquitto_pub -h 127.0.0.1 -p " +
                                  std::to_string(port) + " -t " + topic + " -q " + std::to_string(qos) + " -l < '" +
                                  (dir / "lines.txt").string() + "'";
      // The input redirect needs a shell. The pid returned is the shell's, which ends once
      // `mosquitto_pub` has.
      return bench::spawn_quiet({"/bin/sh", "-c", command});
    };
    // Counts the tab's entries of one direction on its channel.
    auto count_entries_on = [&](const nlohmann::json& frame, const char* direction, int channel) {
      int n = 0;
      if (const auto* m = channel_message(frame, channel); m && m->value("type", "") == "entries") {
        // Each comparison adds 0 or 1. Entries of other kinds are left out, and a frame from
        // elsewhere yields 0, so callers can add the result for each frame they see.
        for (const auto& e : (*m)["entries"]) n += e.value("direction", "") == direction && e.value("kind", "") == "publish";
      }
      return n;
    };
    auto count_entries = [&](const nlohmann::json& frame, const char* direction) {
      return count_entries_on(frame, direction, ch);
    };
    // Each QoS has topics of its own, so a late message of one cannot be counted in the other's
    // rounds.
    for (const int qos : {0, 1}) {
      const std::string out_topic = "bench/out/q" + std::to_string(qos);
      auto tab_publish_on = [&](bench::BridgeConnection& bridge, const bench::ServeProcess& server,
                                const std::string& session, int channel) -> double {
        // Started before the clock and before the first publish, so that its start is not timed.
        const pid_t counter = receiver(out_topic, qos);
        const long long serve_before = bench::cpu_ns_of_all_threads(server.pid);
        // This program writes the calls and parses the frames, so its own CPU time is printed
        // beside the host's and the broker's.
        const long long self_before = bench::cpu_ns_of_all_threads(::getpid());
        const long long broker_before = bench::cpu_ns_of(broker);
        // The arguments in the page's member order, the same text for every call.
        const std::string args = fmt::format(
            R"({{"sessionId":{},"topic":{},"payload":{},"format":"text","qos":{},"retain":false,"note":null}})",
            nlohmann::json(session).dump(), nlohmann::json(out_topic).dump(), nlohmann::json(message).dump(), qos);
        const auto start = Clock::now();
        std::set<int> waiting;
        // The argument text was built once above, so the loop does not serialize the same object
        // again for each message.
        for (int i = 0; i < mqtt_count; ++i) waiting.insert(bridge.send_call_text("mqtt_publish", args));
        int sent = 0;
        const bool done = read_until(bridge, [&](const nlohmann::json& frame) {
          if (frame.value("t", "") == "ok") waiting.erase(frame.value("id", 0));
          sent += count_entries_on(frame, "sent", channel);
          // A reply and a "sent" entry are separate signals for one publish, and the round needs
          // all of both.
          return waiting.empty() && sent >= mqtt_count;
        });
        // The last of the three ends: after the replies and the tab's entries, the subscriber must
        // have received all the messages too.
        if (!done || !wait_exit(counter)) return -1;
        std::fprintf(stderr, "tab publish round: %.1f ms; the host ran %.1f ms, the bench %.1f ms, the broker %.1f ms\n",
                     us_since(start) / 1000.0, (bench::cpu_ns_of_all_threads(server.pid) - serve_before) / 1e6,
                     (bench::cpu_ns_of_all_threads(::getpid()) - self_before) / 1e6,
                     (bench::cpu_ns_of(broker) - broker_before) / 1e6);
        return us_since(start) / mqtt_count;
      };
      auto tab_publish = [&]() -> double { return tab_publish_on(bridge, server, "bench-mqtt", ch); };
      auto mosquitto_publish = [&]() -> double {
        const pid_t counter = receiver(out_topic, qos);
        // The clock also covers starting the shell and `mosquitto_pub`; 5 ms of that over 10000
        // messages would add 0.5 us to each.
        const auto start = Clock::now();
        // Operands run left to right: the publisher is started and waited for, then the
        // subscriber.
        if (!wait_exit(publisher(out_topic, qos)) || !wait_exit(counter)) return -1;
        return us_since(start) / mqtt_count;
      };
      std::vector<bench::Side> publish_sides{{"Corvanite tab over the bridge (mqtt_publish)", tab_publish},
                                             {"mosquitto_pub -l", mosquitto_publish}};
      if (other_bridge) {
        publish_sides.push_back({"the other build's tab (mqtt_publish)", [&] {
                                   return tab_publish_on(*other_bridge, other_server, "bench-mqtt-other", other_ch);
                                 }});
      }
      auto result = bench::compare_interleaved(
          fmt::format("MQTT QoS {} publishes over the bridge, {} messages of 64 bytes", qos, mqtt_count),
          "us per message", rounds, publish_sides);
      ok = ok && result.ok;

      // The two sides receive on separate topics. On a shared one, the tab would also record the
      // messages meant for `mosquitto_sub`, and its next round would count them.
      const std::string tab_topic = "bench/tab-in/q" + std::to_string(qos);
      const std::string sub_topic = "bench/sub-in/q" + std::to_string(qos);
      auto tab_receive = [&]() -> double {
        // The tab is already subscribed, so only the publisher starts inside the timed part, as on
        // the `mosquitto_sub` side.
        const auto start = Clock::now();
        const pid_t pub = publisher(tab_topic, qos);
        int received = 0;
        const bool done = read_until(bridge, [&](const nlohmann::json& frame) {
          // Entries come in batches, so the count builds up over frames: 4000, 4000 and 2000 reach
          // 10000.
          received += count_entries(frame, "received");
          return received >= mqtt_count;
        });
        // The publisher is waited for first, so it is reaped even when the reading failed.
        if (!wait_exit(pub) || !done) return -1;
        return us_since(start) / mqtt_count;
      };
      auto mosquitto_receive = [&]() -> double {
        const pid_t counter = receiver(sub_topic, qos);
        const auto start = Clock::now();
        if (!wait_exit(publisher(sub_topic, qos)) || !wait_exit(counter)) return -1;
        return us_since(start) / mqtt_count;
      };
      result = bench::compare_interleaved(
          fmt::format("MQTT QoS {} receives over the bridge, {} messages of 64 bytes from mosquitto_pub -l", qos,
                      mqtt_count),
          "us per message", rounds,
          {{"Corvanite tab over the bridge (entries)", tab_receive}, {"mosquitto_sub -C N", mosquitto_receive}});
      ok = ok && result.ok;
    }
    if (other_bridge) (void)other_bridge->call("mqtt_disconnect", {{"sessionId", "bench-mqtt-other"}});
    (void)bridge.call("mqtt_disconnect", {{"sessionId", "bench-mqtt"}});
    ::kill(broker, SIGTERM);
    ::waitpid(broker, nullptr, 0);
  }

  // gRPC server stream.
#if defined(CORVANITE_GRPC_TEST_SERVER) && defined(CORVANITE_GRPC_STREAM_CLIENT)
  if (grpc_count > 0) {
    const std::uint16_t port = bench::free_port();
    const pid_t peer = bench::spawn_quiet({CORVANITE_GRPC_TEST_SERVER, std::to_string(port)});
    bench::pin_peer(peer);
    if (!bench::wait_for_port(port)) return 1;
    // The request itself asks for `grpc_count` messages, the number the round later checks.
    const RequestTabState tab = bench::grpc_test_service_tab(new_request_tab("bench-grpc", "bench"), port,
                                                             "StreamingOutputCall",
                                                             bench::small_stream_request(grpc_count));
    // Built once, so turning the tab into JSON is not part of a round.
    const nlohmann::json tab_args = tab_json(tab);
    auto tab_round = [&]() -> double {
      // Each round is a call of its own with a new channel, so an event left over from an earlier
      // round does not match `ch`.
      const std::string channel = bridge.channel();
      const int ch = channel_number(channel);
      const auto start = Clock::now();
      // Sent without waiting, so the stream's events are read while the call runs; the id picks
      // its reply out from among them.
      const int id = bridge.send_call("grpc_invoke", {{"tab", tab_args}, {"onEvent", channel}});
      bool replied = false;
      bool closed = false;
      int received = 0;
      const bool done = read_until(bridge, [&](const nlohmann::json& frame) {
        if (frame.value("t", "") == "ok" && frame.value("id", 0) == id) replied = true;
        if (const auto* m = channel_message(frame, ch)) {
          if (m->value("type", "") == "messages") {
            for (const auto& e : (*m)["messages"]) received += e.value("direction", "") == "received";
          } else if (m->value("type", "") == "closed") {
            closed = true;
          }
        }
        // The reply and the "closed" event may come in either order. The message count is no part
        // of this test, so a stream that ends short stops here and not at the deadline.
        return replied && closed;
      });
      // The count must match exactly: one message too few or too many fails the round.
      if (!done || received != grpc_count) return -1;
      // Microseconds to nanoseconds, then per message: 50 ms for 100000 messages is 500 ns each.
      return us_since(start) * 1000.0 / grpc_count;
    };
    auto client_round = [&]() -> double {
      const std::string command =
          std::string(CORVANITE_GRPC_STREAM_CLIENT) + " stream " + std::to_string(port) + " " + std::to_string(grpc_count);
      FILE* pipe = ::popen(command.c_str(), "r");
      if (!pipe) return -1;
      char line[256];
      // Each line read replaces the figure, so the last one counts. A last line that is not a
      // number gives 0, which the test below turns into a failure.
      double figure = -1;
      while (std::fgets(line, sizeof line, pipe)) figure = std::strtod(line, nullptr);
      // A non-zero exit status discards the figure even when one was printed.
      if (::pclose(pipe) != 0) return -1;
      // Already per message in nanoseconds, so it is not divided by the count.
      return figure > 0 ? figure : -1;
    };
    const auto result = bench::compare_interleaved(
        fmt::format("gRPC server stream over the bridge, {} messages of 16 bytes", grpc_count), "ns per message", rounds,
        {{"Corvanite tab over the bridge (grpc_invoke)", tab_round}, {"gRPC++ 1.51 client", client_round}});
    ok = ok && result.ok;
    // This serve process also carried the earlier rows, so the peak is that of the whole run and
    // not of the streams alone.
    std::printf("  corvanite --serve: RSS %ld KiB after the streams, peak %ld KiB\n", server.status_kb("VmRSS:"),
                server.status_kb("VmHWM:"));
    ::kill(peer, SIGTERM);
    ::waitpid(peer, nullptr, 0);
  }
#else
  (void)grpc_count;
  // A row that was not built is only reported; it does not change the exit code.
  std::printf("(gRPC server stream: the gRPC++ test server and stream client are built with the bench preset)\n");
#endif

  // The broker has been stopped and waited for by now, so it no longer uses the directory.
  std::filesystem::remove_all(dir);
  return ok ? 0 : 1;
}
