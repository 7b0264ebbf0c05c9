#pragma once
// The webhook receiver listening on a free loopback port, for the tests of its listener
// and captures: its lifecycle run to the end on the engine's runtime, the events its
// subscribers hear, raw HTTP/1.1 exchanges over a plain socket, and curl beside it.

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/servers/local_server.h"
#include "core/util/text.h"
#include "core/webhook/hit_feed.h"
#include "core/webhook/listener.h"
#include "core/webhook/receiver_commands.h"
#include "tests/core/http/run_sync.h"
#include "tests/core/webhook/webhook_fixture.h"
#include "tests/support/poll_until.h"
#include "tests/support/shell_output.h"

namespace corvanite::testing {

//! One answer as read off the socket.
struct RawAnswer {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  //!< in order, names as sent
  std::string body;

  //! The first value of the header, ignoring the name's case; none when absent.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (equal_ignoring_ascii_case(key, name)) return value;
    }
    return std::nullopt;
  }
};

//! A plain TCP connection to 127.0.0.1 whose every wait is bounded.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ADD_FAILURE() << "cannot connect to 127.0.0.1:" << port;
      close();
    }
  }
  ~RawConnection() { close(); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool open() const { return fd_ >= 0; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  bool send(std::string_view bytes) {
    while (!bytes.empty() && fd_ >= 0) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return bytes.empty();
  }

  //! One answer: the head, then the body its Content-Length announces (none for a HEAD
  //! request, an interim, 204 or 304 status, or when `bodyless`), else everything up to
  //! the close.
  std::optional<RawAnswer> read_answer(bool bodyless = false,
                                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t head_end = std::string::npos;
    while ((head_end = pending_.find("\r\n\r\n")) == std::string::npos) {
      if (!read_more(deadline)) return std::nullopt;
    }
    RawAnswer answer;
    const std::string head = pending_.substr(0, head_end);
    pending_.erase(0, head_end + 4);
    std::size_t line_end = head.find("\r\n");
    const std::string status_line = head.substr(0, line_end);
    if (status_line.size() < 12) return std::nullopt;
    answer.status = std::stoi(status_line.substr(9, 3));
    while (line_end != std::string::npos) {
      const std::size_t start = line_end + 2;
      line_end = head.find("\r\n", start);
      const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      answer.headers.emplace_back(line.substr(0, colon), std::string(trim_ascii_whitespace(line.substr(colon + 1))));
    }
    if (bodyless || answer.status < 200 || answer.status == 204 || answer.status == 304) return answer;
    if (const auto length = answer.header("content-length")) {
      const std::size_t want = std::stoul(*length);
      while (pending_.size() < want) {
        if (!read_more(deadline)) return std::nullopt;
      }
      answer.body = pending_.substr(0, want);
      pending_.erase(0, want);
      return answer;
    }
    while (read_more(deadline)) {
    }
    answer.body = std::move(pending_);
    pending_.clear();
    return answer;
  }

  //! True once the peer has closed the connection (a read gives 0 or an error).
  bool closed_by_peer(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const int wait = remaining_ms(deadline);
      if (wait <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, wait) <= 0) continue;
      char sink[4096];
      const ssize_t n = ::recv(fd_, sink, sizeof sink, 0);
      if (n <= 0) return true;
      pending_.append(sink, static_cast<std::size_t>(n));
    }
  }

  //! What has been read but not yet taken by an answer.
  const std::string& pending() const { return pending_; }

 private:
  static int remaining_ms(std::chrono::steady_clock::time_point deadline) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
  }

  bool read_more(std::chrono::steady_clock::time_point deadline) {
    const int wait = remaining_ms(deadline);
    if (fd_ < 0 || wait <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, wait) <= 0) return false;
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    pending_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string pending_;
};

class ReceiverFixture : public WebhookFixture {
 protected:
  ReceiverFixture() {
    // The port of an engine built with `webhook_port` 0: a free one at each start.
    {
      std::lock_guard lock(engine.webhook->settings_mutex);
      engine.webhook->settings.port = 0;
    }
    // The hit feed outlives the fixture: the callback shares what it writes to.
    subscribe_webhook_events(*engine.webhook, [heard = heard_](WebhookEvent event) {
      std::lock_guard lock(heard->mutex);
      heard->events.push_back(nlohmann::json::parse(webhook_event_json(event)));
      return true;
    });
  }
  ~ReceiverFixture() override { stop_local_servers(engine, std::chrono::seconds(5)); }

  Result<WebhookServerStatus> start() {
    return run_sync(*engine.runtime, start_webhook_server(*engine.webhook, *engine.runtime));
  }
  Result<WebhookServerStatus> stop() {
    return run_sync(*engine.runtime, stop_webhook_server(*engine.webhook, *engine.runtime));
  }
  WebhookServerStatus autostart() {
    return run_sync(*engine.runtime, autostart_webhook_server(*engine.webhook, *engine.runtime));
  }
  Result<WebhookServerStatus> update_settings(std::uint16_t port, bool listen_all) {
    return run_sync(*engine.runtime, update_webhook_settings(*engine.webhook, *engine.runtime, port, listen_all));
  }
  WebhookServerStatus status() { return webhook_server_status(*engine.webhook); }
  std::shared_ptr<LocalServer> listener_slot() { return local_server(engine, kWebhookServerId); }

  //! Starts the receiver and returns its port; the test fails when it does not listen.
  std::uint16_t started_port() {
    auto started = start();
    EXPECT_TRUE(started.has_value()) << (started ? "" : started.error().message);
    EXPECT_TRUE(started && started->running);
    return started ? started->port : 0;
  }

  //! One request on a fresh connection and its final answer (a "100 Continue" before it,
  //! told to a request that expects one, is passed over).
  std::optional<RawAnswer> exchange(std::uint16_t port, const std::string& request, bool bodyless = false) {
    RawConnection connection(port);
    if (!connection.send(request)) return std::nullopt;
    auto answer = connection.read_answer(bodyless);
    for (int interim = 0; interim < 4 && answer && answer->status == 100; ++interim) {
      answer = connection.read_answer(bodyless);
    }
    return answer;
  }

  //! The events heard so far, as their JSON.
  std::vector<nlohmann::json> events() {
    std::lock_guard lock(heard_->mutex);
    return heard_->events;
  }
  //! The `hits` events heard so far.
  std::vector<nlohmann::json> hit_events() {
    std::vector<nlohmann::json> out;
    for (auto& event : events()) {
      if (event["type"] == "hits") out.push_back(event);
    }
    return out;
  }
  //! Waits until `count` hits have been announced; their summaries in order.
  std::vector<nlohmann::json> announced_hits(std::size_t count) {
    std::vector<nlohmann::json> hits;
    poll_until([&] {
      hits.clear();
      for (auto& event : hit_events()) {
        for (auto& hit : event["hits"]) hits.push_back(hit);
      }
      return hits.size() >= count;
    });
    return hits;
  }

  //! The stored hit with its body length, read back through the store's own reader.
  std::optional<StoredHit> stored_hit(const std::string& id) {
    auto rows = sqlite3_text(fmt::format("SELECT summary_json FROM webhook_hits WHERE id = '{}'", id));
    if (rows.empty()) return std::nullopt;
    auto hit = parse_stored_hit(rows);
    if (!hit) return std::nullopt;
    return *hit;
  }
  std::string sqlite3_text(const std::string& sql) {
    std::string text = shell_output("sqlite3 " + shell_quote((dir.path() / "corvanite.db").string()) + " " +
                                    shell_quote(sql));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

 private:
  struct Heard {
    std::mutex mutex;
    std::vector<nlohmann::json> events;
  };
  std::shared_ptr<Heard> heard_ = std::make_shared<Heard>();
};

}  // namespace corvanite::testing
