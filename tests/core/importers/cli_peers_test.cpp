// WebSocket and MQTT command lines checked against the real tools: wscat (npm, from
// ui/node_modules) opens its handshake to a python3-websockets loopback peer that records
// the upgrade request, and mosquitto_pub publishes to a loopback mosquitto broker watched
// by mosquitto_sub. The imported tab must hold what the tool actually sent.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/importers/common/ascii_text.h"
#include "core/util/text.h"
#include "core/importers/paste/paste_dispatch.h"
#include "core/url/url.h"
#include "core/util/base64.h"
#include "tests/core/http/peer_process.h"
#include "tests/core/importers/capture_fixture.h"
#include "tests/support/poll_until.h"
#include "tests/support/temp_dir.h"

namespace corvanite::importers {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test::replace_all;
using corvanite::testing::find_program;
using corvanite::testing::PeerProcess;
using corvanite::testing::run_shell;

std::vector<std::string> read_lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

//! Waits (bounded) for a file to hold at least `count` lines.
std::vector<std::string> wait_for_lines(const fs::path& path, std::size_t count) {
  std::vector<std::string> lines;
  corvanite::testing::poll_until([&] { return (lines = read_lines(path)).size() >= count; }, std::chrono::seconds(5),
                      std::chrono::milliseconds(25));
  return lines;
}

//! Records each upgrade request (path and headers in order) as one JSON line in the file
//! named second, then closes the connection; writes its port to the file named first.
constexpr const char* kUpgradePeer = R"PY(
import asyncio, json, sys, websockets
async def handler(ws, path=None):
    await ws.close()
def record(path, headers):
    with open(sys.argv[2], "a") as f:
        f.write(json.dumps({"path": path, "headers": [[k, v] for k, v in headers.raw_items()]}) + "\n")
    return None
async def main():
    async with websockets.serve(handler, "127.0.0.1", 0, process_request=record, subprotocols=["chat", "json"]) as server:
        with open(sys.argv[1], "w") as f: f.write(str(server.sockets[0].getsockname()[1]))
        await asyncio.Future()
asyncio.run(main())
)PY";

TEST(CliPeers, WscatHandshakeMatchesTheImportedTab) {
  const fs::path wscat = fs::path(CORVANITE_SOURCE_DIR) / "ui/node_modules/wscat/bin/wscat";
  const std::string node = find_program("node");
  const std::string python = find_program("python3");
  if (node.empty() || python.empty() || !fs::exists(wscat)) GTEST_SKIP() << "node, python3 or wscat is missing";
  if (!run_shell("'" + python + "' -c 'import websockets' 2>/dev/null")) GTEST_SKIP() << "python3-websockets is missing";
  corvanite::testing::TempDir dir;
  std::ofstream(dir / "peer.py") << kUpgradePeer;
  PeerProcess peer({python, (dir / "peer.py").string(), (dir / "port").string(), (dir / "upgrades.jsonl").string()},
                   (dir / "peer.log").string());
  const std::uint16_t port = corvanite::testing::wait_for_port_file(dir / "port");
  ASSERT_NE(port, 0) << "the WebSocket peer did not start";

  const std::vector<std::string> commands = {
      "wscat -c 'ws://127.0.0.1:PORT/ws?room=1' -H 'X-Id: 7' -s chat -o http://localhost:3000",
      "wscat -c ws://127.0.0.1:PORT/a --auth ann:p:w -H 'X-A:1' -H 'X-B:  two'",
      "wscat --subprotocol chat -s json --origin=https://app.test -c ws://127.0.0.1:PORT/",
      "wscat --no-color -P -c 'ws://127.0.0.1:PORT/p?x=%20y&z'",
      "wscat -c 127.0.0.1:PORT/noscheme -H 'Authorization: Bearer tok'",
      "wscat -c 'ws://ann:p%40w%20x@127.0.0.1:PORT/credentials'",
      "wscat -c ws://ann@127.0.0.1:PORT/user",
      "wscat -c ws://ann:x@127.0.0.1:PORT/both --auth bob:pw",
      "wscat -c ws://ann:x@127.0.0.1:PORT/header -H 'Authorization: Bearer tok'",
  };
  for (std::size_t i = 0; i < commands.size(); ++i) {
    std::string command = commands[i];
    replace_all(command, "PORT", std::to_string(port));
    SCOPED_TRACE(command);
    // wscat ends when its standard input closes: the input stays open until the peer has
    // recorded the upgrade (at most 10 s), and the peer's close then ends wscat.
    const std::string hold = fmt::format(
        "for n in $(seq 200); do [ \"$(cat '{0}' 2>/dev/null | wc -l)\" -gt {1} ] && break; sleep 0.05; done",
        (dir / "upgrades.jsonl").string(), i);
    ASSERT_TRUE(run_shell(fmt::format("({}) | timeout 30 '{}' '{}' {} > '{}' 2>&1", hold, node, wscat.string(),
                                      command.substr(6), (dir / "wscat.log").string())));
    const auto lines = wait_for_lines(dir / "upgrades.jsonl", i + 1);
    ASSERT_EQ(lines.size(), i + 1);
    const Json upgrade = Json::parse(lines[i]);
    std::vector<std::pair<std::string, std::string>> sent;
    for (const auto& pair : upgrade["headers"]) sent.emplace_back(pair[0], pair[1]);
    auto sent_value = [&](std::string_view name) -> std::optional<std::string> {
      for (const auto& [key, value] : sent)
        if (equals_ascii_ci(key, name)) return value;
      return std::nullopt;
    };

    const auto answer = tokenize_pasted_command(command);
    ASSERT_TRUE(answer && *answer) << (answer ? "no result" : answer.error().message);
    const RequestTabState& tab = (*answer)->request;
    const auto url = url::parse_url(tab.url);
    ASSERT_TRUE(url.has_value()) << tab.url;
    EXPECT_EQ(url->path_and_query(), upgrade["path"].get<std::string>());
    EXPECT_EQ(url->host_text(), sent_value("host"));
    std::size_t headers_given = 0;
    for (const auto& row : tab.headers) {
      ++headers_given;
      EXPECT_EQ(sent_value(row.key), row.value) << row.key;
    }
    const std::set<std::string> own = {"host", "sec-websocket-version", "sec-websocket-key", "connection", "upgrade",
                                       "sec-websocket-extensions", "sec-websocket-protocol", "authorization"};
    std::size_t headers_sent = 0;
    for (const auto& [key, value] : sent) headers_sent += own.contains(ascii_lower(key)) ? 0 : 1;
    EXPECT_EQ(headers_given, headers_sent);
    std::string protocols;
    for (const auto& p : tab.websocket.subprotocols) protocols += (protocols.empty() ? "" : ",") + p;
    std::string sent_protocols = sent_value("sec-websocket-protocol").value_or("");
    replace_all(sent_protocols, " ", "");
    EXPECT_EQ(protocols, sent_protocols);
    switch (tab.auth.type) {
      case AuthType::Basic:
        EXPECT_EQ(sent_value("authorization"),
                  "Basic " + base64_encode(tab.auth.basic.username + ":" + tab.auth.basic.password));
        break;
      case AuthType::Bearer: EXPECT_EQ(sent_value("authorization"), "Bearer " + tab.auth.bearer.token); break;
      default: EXPECT_EQ(sent_value("authorization"), std::nullopt);
    }
  }
}

TEST(CliPeers, MosquittoPublishMatchesTheImportedTab) {
  for (const char* program : {"mosquitto", "mosquitto_pub", "mosquitto_sub", "mosquitto_passwd"}) {
    if (find_program(program).empty()) GTEST_SKIP() << program << " is not installed";
  }
  corvanite::testing::TempDir dir;
  const std::uint16_t port = corvanite::testing::free_tcp_port();
  ASSERT_TRUE(run_shell(fmt::format("'{}' -b -c '{}' ann 'p w' 2>/dev/null", find_program("mosquitto_passwd"),
                                    (dir / "passwd").string())));
  // "user root" keeps a broker started by root able to read the password file in the
  // private temporary folder; it is ignored when the tests do not run as root.
  std::ofstream(dir / "broker.conf") << fmt::format(
      "user root\nlistener {} 127.0.0.1\nallow_anonymous false\npassword_file {}\npersistence false\n", port,
      (dir / "passwd").string());
  PeerProcess broker({find_program("mosquitto"), "-c", (dir / "broker.conf").string()}, (dir / "broker.log").string());
  const std::string sub = find_program("mosquitto_sub");
  const std::string pub = find_program("mosquitto_pub");
  const std::string login = fmt::format("-h 127.0.0.1 -p {} -u ann -P 'p w'", port);
  // The broker listens once a publish goes through (bounded wait).
  const auto probe = [&](std::string_view message) {
    return run_shell(fmt::format("'{}' {} -t probe -m {} > /dev/null 2>&1", pub, login, message));
  };
  ASSERT_TRUE(corvanite::testing::poll_until([&] { return probe("start"); }, std::chrono::seconds(10),
                                             std::chrono::milliseconds(50)))
      << "the broker did not start";
  const fs::path live = dir / "live.txt";
  // The watcher prints one line per message: topic, QoS, retain flag and payload.
  PeerProcess watcher({"/bin/sh", "-c",
                       fmt::format("exec '{}' {} -q 2 -t '#' -v -F '%t %q %r %p' > '{}'", sub, login, live.string())},
                      (dir / "watcher.log").string());
  const auto received_lines = [&] { return read_lines(live).size(); };
  ASSERT_TRUE(corvanite::testing::poll_until([&] { return probe("ready") && received_lines() > 0; },
                                             std::chrono::seconds(5), std::chrono::milliseconds(50)))
      << "the watcher did not start";
  // Every probe has arrived once a last one, published after them, has.
  ASSERT_TRUE(probe("settled"));
  ASSERT_TRUE(corvanite::testing::poll_until(
      [&] {
        const auto lines = read_lines(live);
        return !lines.empty() && lines.back() == "probe 0 0 settled";
      },
      std::chrono::seconds(5), std::chrono::milliseconds(25)))
      << "the last probe did not arrive";
  std::size_t seen = received_lines();

  const std::vector<std::string> commands = {
      "mosquitto_pub -h 127.0.0.1 -p PORT -u ann -P 'p w' -t sensors/temp -m '{\"t\":21.5}' -q 1 -r",
      "mosquitto_pub -L 'mqtt://ann@127.0.0.1:PORT/room/1' -P 'p w' -m hello -q 2",
      "mosquitto_pub --host 127.0.0.1 --port PORT --username ann --pw 'p w' --topic a/b --message 'x y' --qos 0",
      "mosquitto_pub -h 127.0.0.1 -p PORT -u ann -P 'p w' -t n/empty -n",
      "mosquitto_pub -p PORT -h 127.0.0.1 -u ann -P 'p w' -t t5 -m 1 -q +1 -V mqttv5 -D PUBLISH user-property k v",
      "mosquitto_pub -L mqtt://ann@127.0.0.1:PORT/x -P 'p w' -m 'retained one' -r -q 2",
  };
  std::set<std::string> retained_expected;
  for (const std::string& text : commands) {
    std::string command = text;
    replace_all(command, "PORT", std::to_string(port));
    SCOPED_TRACE(command);
    ASSERT_TRUE(run_shell(fmt::format("{}/{} > '{}' 2>&1", fs::path(pub).parent_path().string(), command,
                                      (dir / "pub.log").string())));
    const auto lines = wait_for_lines(live, seen + 1);
    ASSERT_EQ(lines.size(), seen + 1);
    const std::string received = lines[seen++];

    const auto answer = tokenize_pasted_command(command);
    ASSERT_TRUE(answer && *answer) << (answer ? "no result" : answer.error().message);
    const RequestTabState& tab = (*answer)->request;
    EXPECT_EQ(tab.url, fmt::format("mqtt://127.0.0.1:{}", port));
    EXPECT_EQ(tab.auth.type, AuthType::Basic);
    EXPECT_EQ(tab.auth.basic.username, "ann");
    EXPECT_EQ(tab.auth.basic.password, "p w");
    const MqttSettings& m = tab.mqtt;
    // A live subscriber of MQTT 3.1.1 sees the retain flag cleared; retained messages
    // are checked below with a fresh subscriber.
    EXPECT_EQ(received, fmt::format("{} {} 0 {}", m.publish_topic, m.publish_qos, m.publish_payload));
    if (m.publish_retain) retained_expected.insert(fmt::format("{} 1 {}", m.publish_topic, m.publish_payload));
  }
  ASSERT_EQ(retained_expected.size(), 2u);
  const fs::path stored = dir / "retained.txt";
  ASSERT_TRUE(run_shell(fmt::format("'{}' {} -t '#' -C {} -W 20 -F '%t %r %p' > '{}'", sub, login,
                                    retained_expected.size(), stored.string())));
  const auto lines = read_lines(stored);
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), retained_expected);
}

}  // namespace
}  // namespace corvanite::importers
