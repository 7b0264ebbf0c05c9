#pragma once
// Limits for a local server's connections: a cap on open connections, descriptors the
// process keeps in reserve for its own work (the database, sends, the other servers),
// and the read deadlines.
//
// An accepted connection asks `admit` for a ticket. Beyond the cap, the connection that
// has waited longest for a request head is closed to make room (idle and half-sent
// requests are what a flood is made of); when none is waiting, or when the accepted
// descriptor is already within the reserve, the new connection is refused.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace corvanite {

//! Descriptors the process never lets a server's connections take: with the usual
//! soft limit of 1024 that is a quarter, at least 128.
std::size_t reserved_descriptors();
//! The process's soft limit of open descriptors.
std::size_t descriptor_limit();

//! The deadlines of the protocols the demo servers speak on their connections. The
//! application runs with these values; tests shorten them, so that a check of a deadline
//! does not wait it out.
struct ProtocolDeadlines {
  //! MQTT: from the accept to the CONNECT packet.
  std::chrono::milliseconds mqtt_connect{10'000};
  //! GraphQL over WebSocket: from the upgrade to "connection_init" (then close 4408).
  std::chrono::milliseconds graphql_init{10'000};
  //! graphql-ws: between the server's "ka" keep-alives.
  std::chrono::milliseconds graphql_keep_alive{15'000};
  //! Socket.IO over Engine.IO 4: the "pingTimeout" of the open packet. A client that
  //! answers no ping for the ping interval and this long is dropped.
  std::chrono::milliseconds socketio_ping_timeout{20'000};
};

struct ServerLimits {
  std::size_t max_connections = 1024;
  std::chrono::milliseconds idle_timeout{60'000};  //!< between requests, before the first byte
  std::chrono::milliseconds head_timeout{30'000};  //!< from the first byte to the end of the head
  std::chrono::milliseconds body_timeout{120'000};  //!< for the request body
  ProtocolDeadlines protocol{};  //!< what the kind's sessions wait for after the accept
};

class ConnectionLimiter : public std::enable_shared_from_this<ConnectionLimiter> {
 public:
  explicit ConnectionLimiter(std::size_t max_connections) : max_connections_(max_connections) {}

  class Ticket {
   public:
    ~Ticket();
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    //! The connection waits for a request head (it may be closed to make room) or not.
    void set_waiting(bool waiting);

   private:
    friend class ConnectionLimiter;
    struct Entry {
      std::function<void()> close;
      //! Set by the connection without the lock (twice a request); read under it.
      std::atomic<bool> waiting = true;
    };
    Ticket(std::shared_ptr<ConnectionLimiter> owner, std::list<Entry>::iterator entry)
        : owner_(std::move(owner)), entry_(entry) {}
    std::shared_ptr<ConnectionLimiter> owner_;
    std::list<Entry>::iterator entry_;
  };

  //! A ticket for a connection whose descriptor is `fd`, or none when it must be
  //! refused. `close` ends the connection from any thread (it posts to its strand).
  std::unique_ptr<Ticket> admit(int fd, std::function<void()> close);

  std::size_t open_connections();

  //! Closes every admitted connection (a server that stops); returns at once.
  void close_all();

 private:
  std::mutex mutex_;
  std::size_t max_connections_;
  std::list<Ticket::Entry> entries_;  //!< oldest first
};

}  // namespace corvanite
