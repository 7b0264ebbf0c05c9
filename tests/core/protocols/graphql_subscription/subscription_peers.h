#pragma once
// Shared pieces of the GraphQL subscription tests: the node peers of
// tests/oracles/graphql_subscription_peer.mjs (graphql-ws, subscriptions-transport-ws and
// scripted ws servers) on free loopback ports and the messages they received. Every wait
// is bounded.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/models/request_tab.h"
#include "core/protocols/live/live_types.h"
#include "tests/core/protocols/live/live_event_log.h"
#include "tests/core/http/peer_process.h"
#include "tests/support/poll_until.h"
#include "tests/support/temp_dir.h"

namespace corvanite::testing {

//! node and the oracle packages are there.
inline bool subscription_peers_present() {
  const auto modules = std::filesystem::path(CORVANITE_SOURCE_DIR) / "tests/oracles/node_modules";
  return !find_program("node").empty() && std::filesystem::exists(modules / "graphql-ws/package.json") &&
         std::filesystem::exists(modules / "subscriptions-transport-ws/package.json");
}

//! One peer process on a free loopback port.
class GraphqlPeer {
 public:
  //! `mode` and its further arguments, as the script's header describes them.
  GraphqlPeer(std::string mode, std::vector<std::string> extra = {}) : port_(free_tcp_port()) {
    received_path_ = dir_.path() / "received.log";
    std::vector<std::string> argv{find_program("node"),
                                  std::string(CORVANITE_SOURCE_DIR) + "/tests/oracles/graphql_subscription_peer.mjs",
                                  std::move(mode), std::to_string(port_), received_path_.string()};
    for (auto& arg : extra) argv.push_back(std::move(arg));
    process_.emplace(std::move(argv), (dir_.path() / "peer.log").string());
    ready_ = PeerProcess::wait_for_tcp(port_);
  }
  static GraphqlPeer scripted(const std::string& script) { return GraphqlPeer("scripted", {script}); }

  bool ready() const { return ready_; }
  std::uint16_t port() const { return port_; }
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/graphql"; }

  //! The text messages the server received so far, in order.
  std::vector<std::string> received() const {
    std::vector<std::string> lines;
    std::ifstream in(received_path_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  //! Waits (at most 10 s) until the server has received `text`; the messages then.
  std::vector<std::string> wait_received(const std::string& text) const {
    std::vector<std::string> lines;
    corvanite::testing::poll_until(
        [&] {
          lines = received();
          return std::ranges::find(lines, text) != lines.end();
        },
        std::chrono::seconds(10), std::chrono::milliseconds(50));
    return lines;
  }

 private:
  TempDir dir_;
  std::uint16_t port_;
  std::filesystem::path received_path_;
  std::optional<PeerProcess> process_;
  bool ready_ = false;
};

//! A GraphQL tab subscribing at `url`.
inline RequestTabState subscription_tab(std::string id, std::string url, std::string body) {
  RequestTabState tab;
  tab.id = std::move(id);
  tab.url = std::move(url);
  tab.body = std::move(body);
  tab.protocol = RequestProtocol::Graphql;
  return tab;
}

}  // namespace corvanite::testing
