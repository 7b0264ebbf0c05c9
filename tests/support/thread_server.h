#pragma once
// A blocking test server on a loopback address (port 0 unless given), served by one thread of its own.
// A derived server starts its serving loop with `start` and calls `stop` first in its
// destructor, before the members its loop uses go away: stop wakes every wait, unblocks
// the accept with one last connection of its own and joins the thread.

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace corvanite::testing {

class ThreadServer {
 public:
  //! On `port` of the address (0: a free one), as another address's server may use the same.
  explicit ThreadServer(const char* address = "127.0.0.1", std::uint16_t port = 0) : acceptor_(io_) {
    using boost::asio::ip::tcp;
    const tcp::endpoint endpoint(boost::asio::ip::make_address(address), port);
    acceptor_.open(endpoint.protocol());
    if (endpoint.address().is_v6()) acceptor_.set_option(boost::asio::ip::v6_only(true));
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
  }
  ThreadServer(const ThreadServer&) = delete;
  ThreadServer& operator=(const ThreadServer&) = delete;
  ~ThreadServer() { stop(); }

  std::uint16_t port() const { return port_; }

 protected:
  void start(std::function<void()> serve) { thread_ = std::thread(std::move(serve)); }

  void stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    boost::system::error_code ignored;
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket poke(io);
    poke.connect(acceptor_.local_endpoint(), ignored);
    thread_.join();
  }

  //! Waits for the next connection; false once the server is stopping (the accepted
  //! connection is then the server's own poke). `ec` tells a failed accept.
  bool accept(boost::asio::ip::tcp::socket& socket, boost::system::error_code& ec) {
    acceptor_.accept(socket, ec);
    std::lock_guard lock(mutex_);
    return !stopping_;
  }

  //! Runs `change` under the lock, then wakes every wait.
  template <class F>
  void update(F change) {
    {
      std::lock_guard lock(mutex_);
      change();
    }
    wake_.notify_all();
  }

  //! Waits (at most `limit`) until `ready` holds, checked under the lock.
  template <class P>
  bool wait_until(P ready, std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, limit, ready);
  }

  //! Holds the serving thread (at most 30 s) until the server stops.
  void hold_until_stopped() { wait_until([&] { return stopping_; }, std::chrono::seconds(30)); }

  boost::asio::io_context io_;

 private:
  boost::asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
};

}  // namespace corvanite::testing
