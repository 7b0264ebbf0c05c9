#pragma once
// A small scripted HTTP server on a loopback address (port 0), one connection at a
// time on its own thread. It records every request it read, byte for byte.

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvanite::testing {

enum class ServerMode {
  Respond,          //!< read the request, write the scripted answer, close
  CloseAtOnce,      //!< close each connection right after accepting it
  ReadThenHang,     //!< read the request and never answer (until the server stops)
};

class LoopbackServer {
 public:
  explicit LoopbackServer(ServerMode mode, std::string answer = {}, const char* address = "127.0.0.1")
      : mode_(mode), answer_(std::move(answer)), acceptor_(io_) {
    using boost::asio::ip::tcp;
    const tcp::endpoint endpoint(boost::asio::ip::make_address(address), 0);
    acceptor_.open(endpoint.protocol());
    if (endpoint.address().is_v6()) acceptor_.set_option(boost::asio::ip::v6_only(true));
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { serve(); });
  }

  ~LoopbackServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    boost::system::error_code ignored;
    // Unblock the accept with one last connection of our own.
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket poke(io);
    poke.connect(acceptor_.local_endpoint(), ignored);
    thread_.join();
  }

  std::uint16_t port() const { return port_; }

  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  //! Waits (at most 10 s) until `count` requests have been read.
  bool wait_for_requests(std::size_t count) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, std::chrono::seconds(10), [&] { return requests_.size() >= count; });
  }

 private:
  void serve() {
    using boost::asio::ip::tcp;
    for (;;) {
      tcp::socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
      }
      if (ec) continue;
      if (mode_ == ServerMode::CloseAtOnce) {
        socket.close(ec);
        continue;
      }
      std::string request = read_request(socket);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      wake_.notify_all();
      if (mode_ == ServerMode::ReadThenHang) {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, std::chrono::seconds(30), [&] { return stopping_; });
        return;
      }
      boost::asio::write(socket, boost::asio::buffer(answer_), ec);
      socket.shutdown(tcp::socket::shutdown_send, ec);
      // Let the client read everything before the socket goes.
      char sink[256];
      while (socket.read_some(boost::asio::buffer(sink), ec) > 0 && !ec) {
      }
      socket.close(ec);
    }
  }

  static std::string read_request(boost::asio::ip::tcp::socket& socket) {
    std::string data;
    boost::system::error_code ec;
    const std::size_t head_end = boost::asio::read_until(socket, boost::asio::dynamic_buffer(data), "\r\n\r\n", ec);
    if (ec) return data;
    std::size_t length = 0;
    const std::string head = data.substr(0, head_end);
    if (head.find("transfer-encoding: chunked") != std::string::npos) {
      // A chunked body ends with the last chunk (trailers are not used here).
      if (data.find("0\r\n\r\n", head_end) == std::string::npos) {
        std::string rest = data.substr(head_end);
        boost::asio::read_until(socket, boost::asio::dynamic_buffer(rest), "0\r\n\r\n", ec);
        data = head + rest;
      }
      return data;
    }
    if (auto at = head.find("content-length: "); at != std::string::npos) length = std::stoul(head.substr(at + 16));
    if (data.size() < head_end + length) {
      boost::asio::read(socket, boost::asio::dynamic_buffer(data), boost::asio::transfer_exactly(head_end + length - data.size()), ec);
    }
    return data;
  }

  ServerMode mode_;
  std::string answer_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<std::string> requests_;
};

}  // namespace corvanite::testing
