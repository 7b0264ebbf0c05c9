#pragma once
// Debian's lighttpd as a Digest peer: started from a config of its own in a temporary
// folder, on a port that was free a moment ago, with one plain-text user and a page.

#include <fstream>
#include <memory>
#include <string>

#include "tests/core/http/peer_process.h"
#include "tests/support/temp_dir.h"

namespace corvanite::testing {

class LighttpdDigestPeer {
 public:
  //! `algorithms` is lighttpd's own list, e.g. "SHA-256|MD5".
  LighttpdDigestPeer(const std::string& user, const std::string& password, const std::string& algorithms,
                     const std::string& realm = "testrealm") {
    const std::string program = find_program("lighttpd");
    if (program.empty()) return;
    std::filesystem::create_directories(dir_ / "root");
    std::ofstream(dir_ / "root/index.html") << "digest ok\n";
    std::ofstream(dir_ / "users") << user << ":" << password << "\n";
    port_ = free_tcp_port();
    const std::string base = dir_.path().string();
    std::ofstream(dir_ / "lighttpd.conf")
        << "server.document-root = \"" << base << "/root\"\n"
        << "server.bind = \"127.0.0.1\"\n"
        << "server.port = " << port_ << "\n"
        << "server.modules = (\"mod_auth\", \"mod_authn_file\")\n"
        << "server.errorlog = \"" << base << "/error.log\"\n"
        << "index-file.names = (\"index.html\")\n"
        << "auth.backend = \"plain\"\n"
        << "auth.backend.plain.userfile = \"" << base << "/users\"\n"
        << "auth.require = (\"/\" => (\"method\" => \"digest\", \"realm\" => \"" << realm
        << "\", \"require\" => \"valid-user\", \"algorithm\" => \"" << algorithms << "\"))\n";
    process_ = std::make_unique<PeerProcess>(
        std::vector<std::string>{program, "-D", "-f", (dir_ / "lighttpd.conf").string()}, base + "/out.log");
    ready_ = process_->started() && PeerProcess::wait_for_tcp(port_);
  }

  bool ready() const { return ready_; }
  std::uint16_t port() const { return port_; }
  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  TempDir dir_;
  std::uint16_t port_ = 0;
  std::unique_ptr<PeerProcess> process_;
  bool ready_ = false;
};

}  // namespace corvanite::testing
