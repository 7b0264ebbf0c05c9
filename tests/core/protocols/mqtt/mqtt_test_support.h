#pragma once
// What the MQTT client's tests share: Debian's mosquitto on a free loopback port
// with a generated configuration, the scripted peer mqtt_peer.py, and a log that collects
// a session's events with bounded waits.

#include <pwd.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "tests/core/protocols/live/live_event_log.h"
#include "tests/core/http/peer_process.h"
#include "tests/core/protocols/websocket/ws_test_support.h"
#include "tests/support/temp_dir.h"

namespace corvanite::testing {

//! mosquitto 2 on 127.0.0.1 at a free port. `extra` is appended to the listener's
//! configuration (password_file, acl_file, certificates...); the temporary folder holds
//! the files it names.
class Mosquitto {
 public:
  explicit Mosquitto(const std::string& extra = "allow_anonymous true\n") : port_(free_tcp_port()) {
    const std::string program = find_program("mosquitto");
    if (program.empty()) return;
    const std::string conf =
        fmt::format("{}per_listener_settings false\nlistener {} 127.0.0.1\n{}", same_user(), port_, extra);
    std::ofstream(dir_ / "mosquitto.conf") << conf;
    process_.emplace(std::vector<std::string>{program, "-c", (dir_ / "mosquitto.conf").string()},
                     (dir_ / "mosquitto.log").string());
    ready_ = PeerProcess::wait_for_tcp(port_);
  }
  bool ready() const { return ready_; }
  std::uint16_t port() const { return port_; }
  const TempDir& dir() const { return dir_; }
  std::string url() const { return fmt::format("mqtt://127.0.0.1:{}", port_); }

  //! Makes a CA and a server certificate for localhost in the folder (before a TLS start).
  static bool make_certificates(const TempDir& dir) {
    return run_shell(fmt::format(
        "cd {} && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=TestCA "
        ">/dev/null 2>&1 && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "
        "/CN=localhost >/dev/null 2>&1 && printf 'subjectAltName=DNS:localhost,IP:127.0.0.1' > san.ext && openssl x509 "
        "-req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile san.ext "
        ">/dev/null 2>&1 && chmod 644 server.key",
        dir.path().string()));
  }

 private:
  //! Started as root, mosquitto would switch to its own user, which cannot read the
  //! test's private folders: it stays who started it.
  static std::string same_user() {
    const passwd* user = ::getpwuid(::geteuid());
    return user ? fmt::format("user {}\n", user->pw_name) : std::string();
  }

  TempDir dir_;
  std::uint16_t port_;
  std::optional<PeerProcess> process_;
  bool ready_ = false;

 public:
  //! The TLS form: certificates made first in its own folder.
  struct Tls {};
  Mosquitto(Tls, const std::string& extra) : port_(free_tcp_port()) {
    const std::string program = find_program("mosquitto");
    if (program.empty() || !make_certificates(dir_)) return;
    std::string conf = fmt::format(
        "{3}per_listener_settings false\nlistener {0} 127.0.0.1\ncafile {1}/ca.pem\ncertfile {1}/server.pem\nkeyfile "
        "{1}/server.key\n{2}",
        port_, dir_.path().string(), extra, same_user());
    std::ofstream(dir_ / "mosquitto.conf") << conf;
    process_.emplace(std::vector<std::string>{program, "-c", (dir_ / "mosquitto.conf").string()},
                     (dir_ / "mosquitto.log").string());
    ready_ = PeerProcess::wait_for_tcp(port_);
  }
};

//! tests/core/protocols/mqtt/mqtt_peer.py in one of its modes.
class ScriptedMqttPeer {
 public:
  explicit ScriptedMqttPeer(const std::string& mode) : port_(free_tcp_port()) {
    process_.emplace(std::vector<std::string>{"/usr/bin/python3",
                                              std::string(CORVANITE_SOURCE_DIR) + "/tests/core/protocols/mqtt/mqtt_peer.py",
                                              "--port", std::to_string(port_), "--mode", mode},
                     (dir_ / "peer.log").string());
    ready_ = PeerProcess::wait_for_tcp(port_);
  }
  bool ready() const { return ready_; }
  std::uint16_t port() const { return port_; }
  std::string url() const { return fmt::format("mqtt://127.0.0.1:{}", port_); }

 private:
  TempDir dir_;
  std::uint16_t port_;
  std::optional<PeerProcess> process_;
  bool ready_ = false;
};

}  // namespace corvanite::testing
