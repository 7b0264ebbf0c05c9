#pragma once
// The npm peer `oauth2-mock-server` on 127.0.0.1 (started with node from ui/node_modules),
// on a port of its own choosing read from its log.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/core/http/peer_process.h"
#include "tests/support/poll_until.h"

namespace corvanite::testing {

inline std::string read_log_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class MockAuthorizationServer {
 public:
  explicit MockAuthorizationServer(const std::filesystem::path& log) {
    const std::string node = find_program("node");
    const std::string cli =
        std::string(CORVANITE_SOURCE_DIR) + "/ui/node_modules/oauth2-mock-server/dist/oauth2-mock-server.mjs";
    if (node.empty() || !std::filesystem::exists(cli)) {
      missing_ = "node or ui/node_modules/oauth2-mock-server is not installed (npm install in ui/)";
      return;
    }
    process_ = std::make_unique<PeerProcess>(std::vector<std::string>{node, cli, "-a", "127.0.0.1", "-p", "0"},
                                             log.string());
    const std::regex listening("listening on http://127\\.0\\.0\\.1:([0-9]+)");
    poll_until(
        [&] {
          std::smatch match;
          const std::string text = read_log_text(log);
          if (std::regex_search(text, match, listening)) port_ = static_cast<std::uint16_t>(std::stoi(match[1]));
          return port_ != 0;
        },
        std::chrono::seconds(20), std::chrono::milliseconds(100));
    if (port_ == 0) missing_ = "oauth2-mock-server did not start: " + read_log_text(log);
  }
  const std::string& missing() const { return missing_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string token_url() const { return base_url() + "/token"; }
  std::string authorize_url() const { return base_url() + "/authorize"; }

 private:
  std::unique_ptr<PeerProcess> process_;
  std::uint16_t port_ = 0;
  std::string missing_;
};

}  // namespace corvanite::testing
