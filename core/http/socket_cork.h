#pragma once
// Holding back a writer's small writes while more are on their way: with the cork set
// (TCP_CORK), the kernel sends only full segments, and lifting it sends what is held at
// once. A writer (a live session) sets it while further messages wait in its
// queue, so that a burst of small messages leaves in as few segments as the socket allows
// and the peer reads them in one go, and lifts it as soon as the queue is empty. (The
// kernel lets held bytes go on its own after 200 ms at the latest.)

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/socket_base.hpp>

namespace corvanite {

class SocketCork {
 public:
  explicit SocketCork(boost::asio::ip::tcp::socket& socket) : socket_(socket) {}
  SocketCork(const SocketCork&) = delete;
  SocketCork& operator=(const SocketCork&) = delete;

  //! Sets or lifts the cork; nothing when it is already so. A socket that refuses the
  //! option (closed, or not TCP) just writes as before.
  void hold(bool on) {
    if (on == held_) return;
    held_ = on;
    boost::system::error_code ignored;
    socket_.set_option(Option(on), ignored);
  }
  bool held() const { return held_; }

 private:
  using Option = boost::asio::detail::socket_option::boolean<IPPROTO_TCP, TCP_CORK>;
  boost::asio::ip::tcp::socket& socket_;
  bool held_ = false;
};

}  // namespace corvanite
