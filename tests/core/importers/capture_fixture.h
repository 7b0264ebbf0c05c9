#pragma once
// A loopback HTTP capture peer for the importer tests: every request it receives is kept
// as one JSON line (method, target, headers in order, body), and the engine sends an
// imported request to it with the scheme and authority replaced.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/pipeline/chain_run.h"
#include "tests/core/http/peer_process.h"
#include "tests/core/http/run_sync.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"

namespace corvanite::importers::test {

//! Appends one JSON line per request (version, method, target, headers in order, body) to
//! the file named second, before answering; binds port 0 and writes the port to the file
//! named first. Given a certificate and key file third and fourth, it also listens for TLS
//! (ALPN http/1.1 only) on a second port, written after the first.
inline constexpr const char* kCapturePeer = R"PY(
import http.server, json, ssl, sys, threading
class Capture(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def handle_any(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            body = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0], 16)
                if size == 0:
                    self.rfile.readline()
                    break
                body += self.rfile.read(size)
                self.rfile.readline()
        else:
            body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        with open(sys.argv[2], "a") as f:
            f.write(json.dumps({"version": self.request_version, "method": self.command, "target": self.path,
                                "headers": [[k, v] for k, v in self.headers.items()],
                                "body": body.decode("utf-8", "replace")}) + "\n")
        self.send_response(200)
        self.send_header("Content-Length", "2")
        self.end_headers()
        if self.command != "HEAD": self.wfile.write(b"ok")
    def __getattr__(self, name):
        if name.startswith("do_"): return self.handle_any
        raise AttributeError(name)
    def log_message(self, *args): pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Capture)
ports = [server.server_address[1]]
if len(sys.argv) > 4:
    tls = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Capture)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[3], sys.argv[4])
    context.set_alpn_protocols(["http/1.1"])
    tls.socket = context.wrap_socket(tls.socket, server_side=True)
    ports.append(tls.server_address[1])
    threading.Thread(target=tls.serve_forever, daemon=True).start()
with open(sys.argv[1], "w") as f: f.write(" ".join(map(str, ports)))
server.serve_forever()
)PY";

//! A file's bytes.
inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

//! Every `from` in the text replaced by `to`.
inline void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

//! The parts (method, target, headers, body) in which two comparable requests differ, one
//! line pair each; empty when they agree.
inline std::string describe_differences(const nlohmann::json& ours, const nlohmann::json& theirs,
                                        std::string_view tool) {
  std::string what;
  for (const char* key : {"method", "target", "headers", "body"}) {
    if (ours[key] == theirs[key]) continue;
    what += fmt::format("\n  {}: ours {}\n  {}  {} {}", key, ours[key].dump().substr(0, 400),
                        std::string(std::string_view(key).size(), ' '), tool, theirs[key].dump().substr(0, 400));
  }
  return what;
}

//! A multipart Content-Type value and its body with the boundary written as BOUNDARY.
inline void mask_multipart_boundary(std::string& content_type, std::string& body) {
  const std::size_t at = content_type.find("boundary=");
  if (at == std::string::npos) return;
  std::string boundary = content_type.substr(at + 9);
  if (boundary.size() >= 2 && boundary.starts_with('"')) boundary = boundary.substr(1, boundary.size() - 2);
  replace_all(body, boundary, "BOUNDARY");
  content_type = content_type.substr(0, at + 9) + "BOUNDARY";
}

using DifferenceTable = std::map<std::string, std::string, std::less<>>;

//! Every case that differs is listed with its rule, and every listed case still differs.
inline void expect_known_differences(const DifferenceTable& found, const DifferenceTable& listed) {
  for (const auto& [id, what] : found) {
    EXPECT_TRUE(listed.contains(id)) << "new difference " << id << ": " << what;
  }
  for (const auto& [id, rule] : listed) {
    EXPECT_TRUE(found.contains(id)) << id << " no longer differs (" << rule << ")";
  }
}

class CaptureFixture : public corvanite::testing::EngineFixture {
 protected:
  void SetUp() override {
    if (corvanite::testing::find_program("python3").empty()) GTEST_SKIP() << "python3 is not installed";
    std::ofstream(dir / "capture.py") << kCapturePeer;
    const auto port_file = dir / "capture.port";
    std::vector<std::string> command{corvanite::testing::find_program("python3"), (dir / "capture.py").string(),
                                     port_file.string(), (dir / "captured.jsonl").string()};
    if (tls_files_) command.insert(command.end(), {tls_files_->first, tls_files_->second});
    peer_ = std::make_unique<corvanite::testing::PeerProcess>(std::move(command), (dir / "capture.log").string());
    corvanite::testing::poll_until(
        [&] {
          std::ifstream in(port_file);
          if ((in >> port_) && (!tls_files_ || (in >> tls_port_))) return true;
          port_ = 0;
          return false;
        },
        std::chrono::seconds(5), std::chrono::milliseconds(25));
    ASSERT_NE(port_, 0) << "the capture peer did not start: " << slurp(dir / "capture.log");
  }

  //! The requests captured since the last call.
  std::vector<nlohmann::json> take_captured() {
    std::vector<nlohmann::json> out;
    std::ifstream in(dir / "captured.jsonl");
    std::string line;
    for (std::size_t i = 0; std::getline(in, line); ++i) {
      if (i >= seen_) out.push_back(nlohmann::json::parse(line));
    }
    seen_ += out.size();
    return out;
  }

  //! The request sent to the capture peer: scheme and authority replaced; no proxy, no
  //! cookie jar, no redirects, no TLS files; the HTTP version as imported.
  Result<HttpExecutionResult> send(RequestTabState request) {
    const std::size_t scheme = request.url.find("://");
    const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t end = request.url.find_first_of("/?#", start);
    std::string rest = end == std::string::npos ? std::string() : request.url.substr(end);
    if (!rest.starts_with('/')) rest.insert(0, "/");
    request.url = fmt::format("http://127.0.0.1:{}{}", port_, rest);
    request.network_inherit = false;
    request.network.proxy_mode = ProxyMode::None;
    request.network.use_cookie_jar = false;
    request.network.follow_redirects = false;
    request.network.resolve_overrides.clear();
    request.network.dns_servers.clear();
    request.network.timeout_ms = 10000;
    request.network.allow_insecure_tls = false;
    request.network.ca_bundle_path.clear();
    request.network.client_cert_path.clear();
    request.network.client_key_path.clear();
    return corvanite::testing::run_sync(*engine.runtime,
                                        run_chained_request(engine, default_exec_scope(), std::move(request), {}));
  }

  //! Certificate and key files (PEM) for the TLS port; set before SetUp.
  std::optional<std::pair<std::string, std::string>> tls_files_;
  std::unique_ptr<corvanite::testing::PeerProcess> peer_;
  std::uint16_t port_ = 0;
  std::uint16_t tls_port_ = 0;  //!< with tls_files_ only
  std::size_t seen_ = 0;
};

}  // namespace corvanite::importers::test
