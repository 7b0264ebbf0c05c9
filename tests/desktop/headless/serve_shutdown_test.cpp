// `corvanite --serve` ended by SIGTERM while every local server it runs is in use: the
// built-in test server (with its WebSocket ticker, GraphQL and Socket.IO demos), the
// demo gRPC server and the demo MQTT broker, each with a live session opened through the
// bridge, the script host's processes, an HTTP stream in flight, and an idle raw
// connection to every listening port.
// The process is the built binary, driven as the browser drives it.

#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/models/request_tab.h"
#include "tests/core/http/loopback_server.h"
#include "tests/desktop/headless/serve_process.h"
#include "tests/support/temp_dir.h"

namespace corvanite::desktop {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::BridgeClient;
using testing::RunningBridge;
using testing::ServeProcess;

//! How long the process is watched after SIGTERM (a hang, not a figure).
constexpr auto kServeExitWatch = 40s;

json tab_json(RequestTabState tab) {
  tab.auth.type = AuthType::None;
  return json::parse(reader::to_json(tab).dump());
}

RequestTabState tab_of(std::string id, RequestProtocol protocol, std::string url) {
  RequestTabState tab = new_request_tab(std::move(id), "Shutdown check");
  tab.protocol = protocol;
  tab.url = std::move(url);
  return tab;
}

std::uint16_t port_of(const std::string& url) {
  return static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
}

struct DemoPorts {
  std::uint16_t grpc = 0;
  std::uint16_t mqtt = 0;
};

//! Opens a session with `cmd` (`tab` and a fresh `onEvent` channel, added to `channels`).
asio::awaitable<void> open_session(BridgeClient& bridge, std::vector<int>& channels, std::string cmd, RequestTabState tab) {
  const int ch = bridge.channel();
  channels.push_back(ch);
  json args = json::object();
  args["tab"] = tab_json(std::move(tab));
  args["onEvent"] = BridgeClient::channel_arg(ch);
  (void)co_await bridge.call(cmd, std::move(args));
}

//! Starts the demo gRPC server and the demo MQTT broker and opens one session on each
//! server: an MQTT connection subscribed to the demo sensors, a WebSocket on the test
//! server's ticker, a Socket.IO connection and a GraphQL subscription to the test
//! server's demos, a bidirectional gRPC call to the demo server; then a send with scripts
//! (which leaves the script host running), and with `http_stream` an HTTP send of an
//! endless event stream. Returns once every session has
//! delivered something; fails at `deadline`.
asio::awaitable<DemoPorts> open_every_session(BridgeClient& bridge, std::uint16_t test_server_port,
                                              bool http_stream, Clock::time_point deadline) {
  co_await bridge.open(deadline);
  DemoPorts ports;
  const std::string grpc_url = (co_await bridge.call("grpc_start_demo_server")).get<std::string>();
  const std::string mqtt_url = (co_await bridge.call("mqtt_start_demo_broker")).get<std::string>();
  ports.grpc = port_of(grpc_url);
  ports.mqtt = port_of(mqtt_url);

  std::vector<int> channels;

  RequestTabState mqtt = tab_of("tab-mqtt", RequestProtocol::Mqtt, mqtt_url);
  mqtt.mqtt.subscriptions.push_back(MqttSubscription{.id = "s1", .topic = "corvanite/demo/#", .qos = 1});
  co_await open_session(bridge, channels, "mqtt_connect", std::move(mqtt));

  co_await open_session(bridge, channels, "ws_connect",
                   tab_of("tab-ws", RequestProtocol::Websocket, "corvanite://debug/ws-ticker?interval_ms=100"));

  co_await open_session(bridge, channels, "socketio_connect",
                   tab_of("tab-sio", RequestProtocol::Socketio, fmt::format("http://127.0.0.1:{}", test_server_port)));

  RequestTabState graphql = tab_of("tab-gql", RequestProtocol::Graphql, "corvanite://debug/graphql");
  graphql.body = "subscription { ticker { seq } }";
  co_await open_session(bridge, channels, "graphql_subscribe", std::move(graphql));

  RequestTabState grpc = tab_of("tab-grpc", RequestProtocol::Grpc, grpc_url);
  grpc.grpc.service = "hello.HelloService";
  grpc.grpc.method = "BidiHello";
  co_await open_session(bridge, channels, "grpc_invoke", std::move(grpc));
  json greeting = json::object();
  greeting["sessionId"] = "tab-grpc";
  greeting["message"] = R"({"greeting": "a"})";
  (void)co_await bridge.call("grpc_send", std::move(greeting));

  // A send with scripts, answered: the script host's processes stay for the next run.
  RequestTabState scripted = tab_of("tab-js", RequestProtocol::Http, "corvanite://debug/fast-ok");
  scripted.pre_request_script = "console.log('before');";
  scripted.test_script = "pm.test('answered', () => pm.response.to.have.status(200));";
  json send = json::object();
  send["tab"] = tab_json(std::move(scripted));
  send["onEvent"] = BridgeClient::channel_arg(bridge.channel());
  send["onStream"] = BridgeClient::channel_arg(bridge.channel());
  (void)co_await bridge.call("execute_http_request", std::move(send));

  if (http_stream) {
    const int events = bridge.channel();
    const int stream = bridge.channel();
    channels.push_back(stream);
    json sse = json::object();
    sse["tab"] = tab_json(tab_of("tab-sse", RequestProtocol::Http, "corvanite://debug/sse?interval_ms=100&count=0"));
    sse["onEvent"] = BridgeClient::channel_arg(events);
    sse["onStream"] = BridgeClient::channel_arg(stream);
    co_await bridge.call_without_waiting("execute_http_request", std::move(sse));
  }

  co_await bridge.until_frames_on(channels);
  co_return ports;
}

//! Starts the process, opens every session (and the HTTP stream when asked), connects
//! idly to every port, sends SIGTERM and checks that the process ends by itself with
//! status 0.
void expect_prompt_exit_on_sigterm(bool http_stream) {
  testing::TempDir data;
  ServeProcess process(data.path());
  const auto address = process.announced_address();
  ASSERT_TRUE(address);
  const std::uint16_t test_server_port = address->test_server_port;
  const std::uint16_t bridge_port = address->port;

  RunningBridge running(*address);
  asio::io_context& io = running.io;
  BridgeClient& bridge = running.bridge;
  auto opened = asio::co_spawn(io, open_every_session(bridge, test_server_port, http_stream, Clock::now() + 30s),
                               asio::use_future);

  DemoPorts ports;
  try {
    ASSERT_EQ(opened.wait_for(40s), std::future_status::ready) << "the session scenario did not end";
    ports = opened.get();
  } catch (const std::exception& e) {
    FAIL() << e.what() << "\noutput:\n" << process.output();
  }
  // The page stays connected and reading while the process ends.
  asio::co_spawn(io, bridge.drain(), asio::detached);

  // An idle connection to every listening port: nothing is ever sent on them.
  asio::io_context idle_io;
  std::vector<tcp::socket> idle;
  for (const std::uint16_t port : {bridge_port, test_server_port, ports.grpc, ports.mqtt}) {
    idle.emplace_back(idle_io).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  }

  const ServeProcess::SignalledExit exit = process.signal_and_wait(SIGTERM, kServeExitWatch);
  EXPECT_TRUE(exit.clean()) << exit.describe() << "; frames by channel:" << bridge.channel_summary()
                            << "\noutput:\n" << process.output();
}

TEST(ServeShutdown, SigtermEndsTheProcessAtOnceWithEveryLocalServerInUse) {
  // Without and with a command that is still running when the signal comes: a send of
  // a stream that never ends.
  for (const bool http_stream : {false, true}) {
    SCOPED_TRACE(http_stream ? "with an HTTP stream in flight" : "live sessions only");
    expect_prompt_exit_on_sigterm(http_stream);
  }
}

//! Sixteen sends whose CA bundle is a FIFO, sixteen previews of a Bruno folder whose request
//! file is a FIFO and a send whose client certificate is /dev/zero: each is answered with
//! its error at once, a plain send is answered after them, and SIGTERM still ends the
//! process.
asio::awaitable<std::vector<json>> send_files_that_cannot_be_read(BridgeClient& bridge, std::uint16_t port,
                                                                 const std::filesystem::path& dir,
                                                                 Clock::time_point deadline) {
  co_await bridge.open(deadline);
  std::vector<json> replies;
  auto send_args = [&bridge](RequestTabState tab) {
    json args = json::object();
    args["tab"] = tab_json(std::move(tab));
    args["onEvent"] = BridgeClient::channel_arg(bridge.channel());
    args["onStream"] = BridgeClient::channel_arg(bridge.channel());
    return args;
  };
  for (int i = 0; i < 16; ++i) {
    RequestTabState tab = tab_of(fmt::format("tab-bundle-{}", i), RequestProtocol::Http,
                                 fmt::format("https://127.0.0.1:{}/", port));
    tab.network_inherit = false;
    tab.network.ca_bundle_path = (dir / "bundle.pem").string();
    replies.push_back(co_await bridge.reply("execute_http_request", send_args(std::move(tab))));
    json preview = json::object();
    preview["paths"] = json::array({(dir / "bruno").string()});
    replies.push_back(co_await bridge.reply("import_collections_preview", std::move(preview)));
  }
  RequestTabState zero = tab_of("tab-zero", RequestProtocol::Http, fmt::format("https://127.0.0.1:{}/", port));
  zero.network_inherit = false;
  zero.network.client_cert_path = "/dev/zero";
  replies.push_back(co_await bridge.reply("execute_http_request", send_args(std::move(zero))));
  replies.push_back(co_await bridge.reply(
      "execute_http_request", send_args(tab_of("tab-plain", RequestProtocol::Http, "corvanite://debug/fast-ok"))));
  co_return replies;
}

TEST(ServeShutdown, FilesThatCannotBeReadAreAnsweredAtOnceAndSigtermStillEndsTheProcess) {
  testing::TempDir data;
  const std::filesystem::path files = data / "files";
  std::filesystem::create_directories(files / "bruno");
  ASSERT_EQ(::mkfifo((files / "bundle.pem").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((files / "bruno" / "piped.bru").c_str(), 0600), 0);
  { std::ofstream(files / "bruno" / "bruno.json") << R"({"name": "Piped"})"; }
  ServeProcess process(data / "data");
  const auto address = process.announced_address();
  ASSERT_TRUE(address);
  const std::uint16_t test_server_port = address->test_server_port;

  RunningBridge running(*address);
  asio::io_context& io = running.io;
  BridgeClient& bridge = running.bridge;
  const auto sent_at = Clock::now();
  auto answered = asio::co_spawn(io, send_files_that_cannot_be_read(bridge, test_server_port, files, sent_at + 30s),
                                 asio::use_future);

  std::vector<json> replies;
  try {
    ASSERT_EQ(answered.wait_for(40s), std::future_status::ready) << "the calls were not all answered";
    replies = answered.get();
  } catch (const std::exception& e) {
    FAIL() << e.what() << "\noutput:\n" << process.output();
  }
  // Thirty-four calls one after the other, each refused before anything waits: far less
  // than one file-read time-out (10 s) for all of them.
  EXPECT_LT(Clock::now() - sent_at, 10s);
  ASSERT_EQ(replies.size(), 34u);
  const std::string fifo = "it is a FIFO, not a regular file";
  for (std::size_t i = 0; i < 32; i += 2) {
    EXPECT_EQ(replies[i].value("t", ""), "err") << replies[i].dump();
    EXPECT_NE(replies[i].dump().find("Cannot read CA bundle"), std::string::npos) << replies[i].dump();
    EXPECT_NE(replies[i].dump().find(fifo), std::string::npos) << replies[i].dump();
    EXPECT_EQ(replies[i + 1].value("t", ""), "ok") << replies[i + 1].dump();  // the preview reports its source
    EXPECT_NE(replies[i + 1].dump().find(fifo), std::string::npos) << replies[i + 1].dump();
  }
  EXPECT_NE(replies[32].dump().find("Cannot read client certificate '/dev/zero'"), std::string::npos)
      << replies[32].dump();
  EXPECT_EQ(replies[33].value("t", ""), "ok") << replies[33].dump();

  const ServeProcess::SignalledExit exit = process.signal_and_wait(SIGTERM, kServeExitWatch);
  EXPECT_TRUE(exit.clean()) << exit.describe() << "\noutput:\n" << process.output();
}

//! Runs `work` on the scenario's io thread and waits for it (at most 40 s).
template <class T>
T on_bridge(asio::io_context& io, asio::awaitable<T> work) {
  auto done = asio::co_spawn(io, std::move(work), asio::use_future);
  if (done.wait_for(40s) != std::future_status::ready) throw std::runtime_error("the bridge calls did not end");
  return done.get();
}

//! Starts a send of `id` whose pre-request script sends to `peer` in a loop; returns the
//! call's id. The peer never answers, so the phase runs until it is ended.
asio::awaitable<int> start_looping_send(BridgeClient& bridge, std::string id, const testing::LoopbackServer& peer) {
  RequestTabState tab = tab_of(std::move(id), RequestProtocol::Http, "corvanite://debug/fast-ok");
  tab.pre_request_script = fmt::format("for (;;) await pm.sendRequest('http://127.0.0.1:{}/');", peer.port());
  json args = json::object();
  args["tab"] = tab_json(std::move(tab));
  args["onEvent"] = BridgeClient::channel_arg(bridge.channel());
  args["onStream"] = BridgeClient::channel_arg(bridge.channel());
  co_return co_await bridge.call_without_waiting("execute_http_request", std::move(args));
}

//! cancel_http_request of the tab, then the reply of the send it cancelled.
asio::awaitable<std::pair<json, json>> cancel_send(BridgeClient& bridge, std::string tab_id, int send_call) {
  json args = json::object();
  args["requestId"] = std::move(tab_id);
  json cancelled = co_await bridge.call("cancel_http_request", std::move(args));
  json reply = co_await bridge.reply_to(send_call);
  co_return std::pair{std::move(cancelled), std::move(reply)};
}

//! A GraphQL schema fetch from `peer`; returns the call's id.
asio::awaitable<int> start_schema_fetch(BridgeClient& bridge, const testing::LoopbackServer& peer) {
  json args = json::object();
  const std::string endpoint = fmt::format("http://127.0.0.1:{}/graphql", peer.port());
  args["tab"] = tab_json(tab_of("tab-schema", RequestProtocol::Graphql, endpoint));
  co_return co_await bridge.call_without_waiting("graphql_fetch_schema", std::move(args));
}

//! A send whose pre-request script sends in a loop to a peer that never answers:
//! cancel_http_request answers true, the send fails as cancelled and its script's send is
//! closed. A second such send and a GraphQL schema fetch whose peer never answers are
//! still running when SIGTERM comes, and the process ends by itself.
TEST(ServeShutdown, ARunningScriptPhaseEndsOnCancelAndOnSigterm) {
  testing::TempDir data;
  testing::LoopbackServer first_peer(testing::ServerMode::ReadThenHold);
  testing::LoopbackServer second_peer(testing::ServerMode::ReadThenHold);
  testing::LoopbackServer schema_peer(testing::ServerMode::ReadThenHang);
  ServeProcess process(data.path());
  const auto address = process.announced_address();
  ASSERT_TRUE(address);

  RunningBridge running(*address);
  asio::io_context& io = running.io;
  BridgeClient& bridge = running.bridge;

  try {
    on_bridge(io, bridge.open(Clock::now() + 60s));
    const int first = on_bridge(io, start_looping_send(bridge, "tab-loop-1", first_peer));
    ASSERT_TRUE(first_peer.wait_for_requests(1)) << "the script's send did not arrive; output:\n" << process.output();
    const auto [cancelled, reply] = on_bridge(io, cancel_send(bridge, "tab-loop-1", first));
    EXPECT_EQ(cancelled, json(true));
    EXPECT_EQ(reply.value("t", ""), "err") << reply.dump();
    EXPECT_EQ(reply.value("error", json::object()).value("kind", ""), "Cancelled") << reply.dump();
    EXPECT_TRUE(first_peer.wait_for_closes(1));
    EXPECT_EQ(first_peer.requests().size(), 1u);

    (void)on_bridge(io, start_looping_send(bridge, "tab-loop-2", second_peer));
    ASSERT_TRUE(second_peer.wait_for_requests(1)) << "the script's send did not arrive; output:\n" << process.output();
    (void)on_bridge(io, start_schema_fetch(bridge, schema_peer));
    ASSERT_TRUE(schema_peer.wait_for_requests(1)) << "the introspection did not arrive; output:\n" << process.output();
  } catch (const std::exception& e) {
    FAIL() << e.what() << "\noutput:\n" << process.output();
  }
  // The page stays connected and reading while the process ends.
  asio::co_spawn(io, bridge.drain(), asio::detached);

  const ServeProcess::SignalledExit exit = process.signal_and_wait(SIGTERM, kServeExitWatch);
  EXPECT_TRUE(exit.clean()) << exit.describe() << "\noutput:\n" << process.output();
}

}  // namespace
}  // namespace corvanite::desktop
