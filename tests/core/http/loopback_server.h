#pragma once
// A small scripted HTTP server on a loopback address (port 0), one connection at a
// time on its own thread. It records every request it read, byte for byte.

#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/thread_server.h"

namespace corvanite::testing {

enum class ServerMode {
  Respond,          //!< read the request, write the scripted answer, close
  Echo,             //!< read the request, answer 200 with it (head and body) as text/plain, close
  CloseAtOnce,      //!< close each connection right after accepting it
  ReadThenHang,     //!< read the request and never answer (until the server stops)
  ReadThenHold,     //!< read the request, never answer, and serve the next connection once
                    //!< the client has closed this one (counted by closes())
  Answer,           //!< read the request, write what the server's answer function makes of it, close
};

//! The whole answer (head and body) to one request, made from the request as read; called
//! on the server's thread, one request at a time.
using LoopbackAnswer = std::function<std::string(const std::string& request)>;

class LoopbackServer : public ThreadServer {
 public:
  explicit LoopbackServer(ServerMode mode, std::string answer = {}, const char* address = "127.0.0.1",
                          std::uint16_t port = 0)
      : ThreadServer(address, port), mode_(mode), answer_(std::move(answer)) {
    start([this] { serve(); });
  }
  //! An Answer server: each request is answered with what `answer` makes of it.
  explicit LoopbackServer(LoopbackAnswer answer) : mode_(ServerMode::Answer), answer_of_(std::move(answer)) {
    start([this] { serve(); });
  }
  ~LoopbackServer() {
    // A connection still held is shut down, so that its read ends.
    update([&] {
      boost::system::error_code ec;
      if (held_ != nullptr) held_->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
    });
    stop();
  }

  std::vector<std::string> requests() {
    std::vector<std::string> out;
    update([&] { out = requests_; });
    return out;
  }

  //! Waits (at most 10 s) until `count` requests have been read.
  bool wait_for_requests(std::size_t count) {
    return wait_until([&] { return requests_.size() >= count; });
  }

  //! ReadThenHold: how many held connections their clients have closed.
  std::size_t closes() {
    std::size_t out = 0;
    update([&] { out = closes_; });
    return out;
  }

  //! Waits (at most 10 s) until clients have closed `count` held connections.
  bool wait_for_closes(std::size_t count) {
    return wait_until([&] { return closes_ >= count; });
  }

 private:
  void serve() {
    using boost::asio::ip::tcp;
    for (;;) {
      tcp::socket socket(io_);
      boost::system::error_code ec;
      if (!accept(socket, ec)) return;
      if (ec) continue;
      if (mode_ == ServerMode::CloseAtOnce) {
        socket.close(ec);
        continue;
      }
      std::string request = read_request(socket);
      update([&] { requests_.push_back(request); });
      if (mode_ == ServerMode::ReadThenHang) {
        hold_until_stopped();
        return;
      }
      if (mode_ == ServerMode::ReadThenHold) {
        update([&] { held_ = &socket; });
        char sink[256];
        while (socket.read_some(boost::asio::buffer(sink), ec) > 0 && !ec) {
        }
        update([&] {
          held_ = nullptr;
          ++closes_;
        });
        continue;
      }
      std::string answer;
      if (mode_ == ServerMode::Echo) {
        answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(request.size()) +
                 "\r\nConnection: close\r\n\r\n" + request;
      } else if (mode_ == ServerMode::Answer) {
        answer = answer_of_(request);
      }
      boost::asio::write(socket, boost::asio::buffer(answer.empty() ? answer_ : answer), ec);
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
  LoopbackAnswer answer_of_;
  std::vector<std::string> requests_;
  boost::asio::ip::tcp::socket* held_ = nullptr;  //!< the connection ReadThenHold holds now
  std::size_t closes_ = 0;
};

}  // namespace corvanite::testing
