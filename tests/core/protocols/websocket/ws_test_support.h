#pragma once
// Shared pieces of the WebSocket tests: running a coroutine on the engine's runtime with a
// bound, the python3-websockets peer, a listener that never answers, and a sink that
// collects a session's messages.

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "core/protocols/websocket/ws_types.h"
#include "core/runtime/runtime.h"
#include "tests/core/http/peer_process.h"
#include "tests/support/temp_dir.h"

namespace corvanite::testing {

//! Runs the coroutine on the runtime and waits for it, at most 30 s.
template <class T>
T run_on(Runtime& runtime, boost::asio::awaitable<T> body) {
  auto future = boost::asio::co_spawn(runtime.io(), std::move(body), boost::asio::use_future);
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    throw std::runtime_error("the coroutine did not finish within 30 s");
  }
  return future.get();
}

//! tests/core/protocols/websocket/ws_peer.py on a free loopback port, stopped with the test.
class WsPeer {
 public:
  explicit WsPeer(std::vector<std::string> options, const char* host = "127.0.0.1")
      : port_(free_tcp_port(host)) {
    std::vector<std::string> argv{"/usr/bin/python3", std::string(CORVANITE_SOURCE_DIR) + "/tests/core/protocols/websocket/ws_peer.py",
                                  "--host", host, "--port", std::to_string(port_)};
    for (auto& option : options) argv.push_back(std::move(option));
    process_.emplace(std::move(argv), (log_dir_.path() / "peer.log").string());
    ready_ = PeerProcess::wait_for_tcp(port_, host);
  }
  std::uint16_t port() const { return port_; }
  bool ready() const { return ready_; }

 private:
  TempDir log_dir_;
  std::uint16_t port_;
  std::optional<PeerProcess> process_;
  bool ready_ = false;
};

//! A loopback listener that accepts nothing and answers nothing; it tells whether a client
//! connected.
class SilentListener {
 public:
  SilentListener() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) { acceptor_.non_blocking(true); }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  bool someone_connected() {
    boost::asio::ip::tcp::socket socket(io_);
    boost::system::error_code ec;
    acceptor_.accept(socket, ec);
    return !ec;
  }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
};

//! Collects a session's messages; waits are bounded.
class MessageLog {
 public:
  WsEventSink sink() {
    return [this](WsMessage message) {
      std::lock_guard lock(mutex_);
      messages_.push_back(std::move(message));
      changed_.notify_all();
    };
  }
  //! Waits (at most 20 s) for the closed message and returns it.
  std::optional<WsClosedMessage> wait_closed() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] {
      return !messages_.empty() && std::holds_alternative<WsClosedMessage>(messages_.back());
    });
    if (messages_.empty() || !std::holds_alternative<WsClosedMessage>(messages_.back())) return std::nullopt;
    return std::get<WsClosedMessage>(messages_.back());
  }
  //! Waits (at most 20 s) until a recorded frame matches.
  template <class Pred>
  std::optional<WsFrame> wait_frame(Pred pred) {
    std::unique_lock lock(mutex_);
    std::optional<WsFrame> found;
    changed_.wait_for(lock, std::chrono::seconds(20), [&] {
      for (const auto& message : messages_) {
        if (const auto* batch = std::get_if<WsFramesMessage>(&message)) {
          for (const auto& frame : batch->frames) {
            if (pred(frame)) {
              found = frame;
              return true;
            }
          }
        }
      }
      return false;
    });
    return found;
  }
  std::vector<WsMessage> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<WsMessage> messages_;
};

}  // namespace corvanite::testing
