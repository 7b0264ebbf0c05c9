#include "core/http/dns_servers.h"

#include <ares.h>
#include <arpa/inet.h>
#include <netdb.h>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace corvanite {

namespace asio = boost::asio;
using asio::ip::address;

namespace {

using Answer = std::expected<std::vector<address>, NameServerFailure>;
using AnyExecutor = asio::any_io_executor;

// One resolution: the channel, the descriptors Asio watches for it, its timer and the
// waiting caller. Everything of c-ares runs on the lookup's own strand, whatever executor
// the caller runs on; the handlers hold it by shared pointer and after `closed` they
// touch nothing of c-ares.
struct Lookup : std::enable_shared_from_this<Lookup> {
  explicit Lookup(AnyExecutor ex) : strand(asio::make_strand(ex)), timer(strand) {}
  Lookup(const Lookup&) = delete;
  Lookup& operator=(const Lookup&) = delete;
  ~Lookup() { close(); }  // an executor shut down while c-ares still waited

  struct Watch {
    std::unique_ptr<asio::posix::stream_descriptor> descriptor;
    bool want_read = false, want_write = false;
    bool reading = false, writing = false;
  };

  asio::strand<AnyExecutor> strand;
  ares_channel channel = nullptr;
  std::map<ares_socket_t, Watch> watches;
  asio::steady_timer timer;
  std::move_only_function<void(Answer)> waiting;  //!< the caller, until answered
  AnyExecutor caller;                             //!< where `waiting` runs
  bool closed = false;

  void arm(ares_socket_t fd) {
    auto it = watches.find(fd);
    if (it == watches.end()) return;
    Watch& w = it->second;
    auto self = shared_from_this();
    if (w.want_read && !w.reading) {
      w.reading = true;
      w.descriptor->async_wait(asio::posix::descriptor_base::wait_read, [self, fd](boost::system::error_code ec) {
        self->ready(fd, ec, true);
      });
    }
    if (w.want_write && !w.writing) {
      w.writing = true;
      w.descriptor->async_wait(asio::posix::descriptor_base::wait_write, [self, fd](boost::system::error_code ec) {
        self->ready(fd, ec, false);
      });
    }
  }

  void ready(ares_socket_t fd, boost::system::error_code ec, bool read) {
    auto it = watches.find(fd);
    if (it != watches.end()) (read ? it->second.reading : it->second.writing) = false;
    if (closed || ec == asio::error::operation_aborted || it == watches.end()) return;
    ares_process_fd(channel, read ? fd : ARES_SOCKET_BAD, read ? ARES_SOCKET_BAD : fd);
    arm(fd);
    arm_timer();
  }

  void arm_timer() {
    if (closed) return;
    timeval tv{};
    timeval* next = ares_timeout(channel, nullptr, &tv);
    if (!next) return;
    timer.expires_after(std::chrono::seconds(next->tv_sec) + std::chrono::microseconds(next->tv_usec));
    auto self = shared_from_this();
    timer.async_wait([self](boost::system::error_code ec) {
      if (ec || self->closed) return;
      ares_process_fd(self->channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
      self->arm_timer();
    });
  }

  static void on_socket_state(void* data, ares_socket_t fd, int readable, int writable) {
    auto* self = static_cast<Lookup*>(data);
    if (!readable && !writable) {
      auto it = self->watches.find(fd);
      if (it != self->watches.end()) {
        // c-ares closes the descriptor itself: Asio must let go of it first.
        boost::system::error_code ignored;
        it->second.descriptor->cancel(ignored);
        (void)it->second.descriptor->release();
        self->watches.erase(it);
      }
      return;
    }
    auto& w = self->watches[fd];
    if (!w.descriptor) w.descriptor = std::make_unique<asio::posix::stream_descriptor>(self->strand, fd);
    w.want_read = readable != 0;
    w.want_write = writable != 0;
    if (!self->closed) self->arm(fd);
  }

  // Runs inside c-ares (which must not be destroyed from its own callback): the answer is
  // handed on through the strand.
  static void on_answer(void* data, int status, int /*timeouts*/, ares_addrinfo* result) {
    auto* self = static_cast<Lookup*>(data);
    Answer answer;
    if (status != ARES_SUCCESS) {
      answer = std::unexpected(NameServerFailure{false, ares_strerror(status)});
    } else {
      std::vector<address> addresses;
      for (auto* node = result ? result->nodes : nullptr; node; node = node->ai_next) {
        if (node->ai_family == AF_INET) {
          asio::ip::address_v4::bytes_type b;
          std::memcpy(b.data(), &reinterpret_cast<sockaddr_in*>(node->ai_addr)->sin_addr, 4);
          addresses.emplace_back(asio::ip::address_v4(b));
        } else if (node->ai_family == AF_INET6) {
          asio::ip::address_v6::bytes_type b;
          std::memcpy(b.data(), &reinterpret_cast<sockaddr_in6*>(node->ai_addr)->sin6_addr, 16);
          addresses.emplace_back(asio::ip::address_v6(b));
        }
      }
      answer = std::move(addresses);
    }
    if (result) ares_freeaddrinfo(result);
    if (status == ARES_EDESTRUCTION) return;
    asio::post(self->strand, [self = self->shared_from_this(), answer = std::move(answer)]() mutable {
      self->finish(std::move(answer));
    });
  }

  //! On the strand: sets c-ares up and asks for both address families.
  void start(const std::string& host, const std::vector<address>& servers, NameServerTiming timing) {
    if (closed) return;  // cancelled before it began
    ares_options options{};
    options.flags = ARES_FLAG_NOSEARCH | ARES_FLAG_NOCHECKRESP;
    options.timeout = static_cast<int>(timing.per_query.count());
    options.tries = timing.attempts;
    char lookups[] = "b";
    options.lookups = lookups;
    options.sock_state_cb = &Lookup::on_socket_state;
    options.sock_state_cb_data = this;
    const int mask = ARES_OPT_FLAGS | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_LOOKUPS | ARES_OPT_SOCK_STATE_CB;
    if (int rc = ares_init_options(&channel, &options, mask); rc != ARES_SUCCESS) {
      channel = nullptr;
      finish(std::unexpected(NameServerFailure{true, ares_strerror(rc)}));
      return;
    }
    std::vector<ares_addr_port_node> nodes(servers.size());
    for (std::size_t i = 0; i < servers.size(); ++i) {
      auto& node = nodes[i];
      node.next = i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
      node.udp_port = 53;
      node.tcp_port = 53;
      if (servers[i].is_v4()) {
        node.family = AF_INET;
        const auto b = servers[i].to_v4().to_bytes();
        std::memcpy(&node.addr.addr4, b.data(), 4);
      } else {
        node.family = AF_INET6;
        const auto b = servers[i].to_v6().to_bytes();
        std::memcpy(&node.addr.addr6, b.data(), 16);
      }
    }
    if (int rc = ares_set_servers_ports(channel, nodes.empty() ? nullptr : nodes.data()); rc != ARES_SUCCESS) {
      finish(std::unexpected(NameServerFailure{true, ares_strerror(rc)}));
      return;
    }
    ares_addrinfo_hints hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = ARES_AI_NOSORT;
    ares_getaddrinfo(channel, host.c_str(), nullptr, &hints, &Lookup::on_answer, this);
    arm_timer();
  }

  //! On the strand: closes c-ares and hands the answer to the caller on the caller's own
  //! executor (where its cancellation slot is let go of first). Later calls do nothing.
  void finish(Answer answer) {
    close();
    if (!waiting) return;
    asio::dispatch(caller, [handler = std::move(waiting), answer = std::move(answer)]() mutable {
      handler(std::move(answer));
    });
    waiting = nullptr;
  }

  void close() {
    if (closed) return;
    closed = true;
    boost::system::error_code ignored;
    timer.cancel();
    if (channel) ares_destroy(channel);  // runs on_answer with ARES_EDESTRUCTION, releases sockets
    channel = nullptr;
    for (auto& [fd, w] : watches) {
      w.descriptor->cancel(ignored);
      (void)w.descriptor->release();
    }
    watches.clear();
  }
};

// Starts a lookup for a waiting caller. The lookup is made here so that only its pending
// handlers own it (the waiting caller must not hold what holds the caller); the caller is
// stored before a cancellation can reach the strand, and the strand starts c-ares after both.
struct StartLookup {
  AnyExecutor executor;
  std::string host;
  std::vector<address> servers;
  NameServerTiming timing;

  template <class Handler>
  void operator()(Handler handler) {
    auto lookup = std::make_shared<Lookup>(executor);
    auto slot = asio::get_associated_cancellation_slot(handler);
    lookup->caller = asio::get_associated_executor(handler, lookup->strand);
    lookup->waiting = [handler = std::move(handler)](Answer answer) mutable {
      // On the caller's executor: its cancellation slot is let go of before it resumes.
      auto done_slot = asio::get_associated_cancellation_slot(handler);
      if (done_slot.is_connected()) done_slot.clear();
      std::move(handler)(std::move(answer));
    };
    if (slot.is_connected()) {
      slot.assign([weak = std::weak_ptr<Lookup>(lookup)](asio::cancellation_type) {
        if (auto cancelled = weak.lock()) {
          asio::post(cancelled->strand, [cancelled] {
            cancelled->finish(std::unexpected(NameServerFailure{false, "lookup cancelled"}));
          });
        }
      });
    }
    asio::dispatch(lookup->strand, [lookup, host = std::move(host), servers = std::move(servers), timing = timing] {
      lookup->start(host, servers, timing);
    });
  }
};

void library_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
}

}  // namespace

asio::awaitable<Answer> lookup_via_name_servers(std::string host, std::vector<address> servers,
                                                NameServerTiming timing) {
  library_init_once();
  auto executor = co_await asio::this_coro::executor;
  StartLookup start{executor, std::move(host), std::move(servers), timing};
  Answer answer = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Answer)>(std::move(start),
                                                                                              asio::use_awaitable);
  co_return answer;
}

}  // namespace corvanite
