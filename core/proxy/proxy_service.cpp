#include "core/proxy/proxy_service.h"

#include <optional>
#include <string>
#include <utility>

#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http.hpp>
#include <fmt/core.h>

#include "core/http/dns.h"
#include "core/proxy/byte_splice.h"
#include "core/proxy/ca/host_certificates.h"
#include "core/proxy/ca/root_ca.h"
#include "core/proxy/filter/connect_target.h"
#include "core/proxy/interception.h"
#include "core/proxy/own_answers.h"
#include "core/proxy/proxy_server.h"
#include "core/proxy/proxy_settings.h"
#include "core/proxy/request_framing.h"
#include "core/proxy/request_handler.h"
#include "core/proxy/request_target.h"
#include "core/proxy/root_ca_loading.h"
#include "core/proxy/stop_signal.h"
#include "core/proxy/store/exchange_store.h"
#include "core/proxy/upstream.h"
#include "core/runtime/awaitable_tuple.h"
#include "core/runtime/runtime.h"

namespace corvanite {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

//! The answer that opens a tunnel: 200, no headers of its own, no body.
constexpr std::string_view kTunnelOpened = "HTTP/1.1 200 OK\r\n\r\n";

//! Readies an answer of the proxy's own for writing: its date, the request's keep-alive,
//! its length.
Http1Answer ready_own_answer(const Http1Request& request, Http1Answer answer) {
  answer.set(http::field::date, http_date());
  answer.keep_alive(request.keep_alive());
  answer.prepare_payload();
  return answer;
}

tcp::endpoint client_endpoint(const tcp::socket& socket) {
  boost::system::error_code ec;
  auto endpoint = socket.remote_endpoint(ec);
  return ec ? tcp::endpoint() : endpoint;
}

class ProxyHttpService final : public Http1Service {
 public:
  ProxyHttpService(std::shared_ptr<ProxyServer> server, Runtime& runtime, std::shared_ptr<ProxyStopSignal> stop,
                   Http1Options options, ProxyConnectionCount& count)
      : server_(std::move(server)), runtime_(runtime), stop_(std::move(stop)), options_(options), count_(count) {}

  Http1Answer refusal(Http1Refusal why, std::string_view detail) override {
    Http1Answer answer = [&] {
      switch (why) {
        case Http1Refusal::HeadTooLarge:
          return proxy_error_response(431, kProxyHeadTooLargeText);
        case Http1Refusal::HostNotOne:
          return proxy_error_response(400, "Corvanite proxy: an HTTP/1.1 request needs exactly one Host header");
        case Http1Refusal::BodyTooLarge:
          return proxy_error_response(413, "Corvanite proxy: the request body is too large");
        case Http1Refusal::MalformedBody:
          return proxy_error_response(400, "Corvanite proxy: the request body is malformed: " + std::string(detail));
        case Http1Refusal::MalformedHead:
          break;
      }
      return proxy_error_response(400, "Corvanite proxy: the request head is malformed: " + std::string(detail));
    }();
    answer.set(http::field::date, http_date());
    answer.keep_alive(false);
    return answer;
  }

  Http1Answer field_refusal() override {
    Http1Answer answer = proxy_error_response(431, kProxyFieldTooLargeText);
    answer.set(http::field::date, http_date());
    answer.keep_alive(false);
    return answer;
  }

  //! A body framing that an origin could read otherwise than the proxy is refused before
  //! anything is forwarded.
  std::optional<Http1Answer> check_head(const Http1Request& head) override {
    if (head.method() == http::verb::connect) return std::nullopt;
    const auto unforwardable = unforwardable_framing(head);
    if (!unforwardable) return std::nullopt;
    Http1Answer answer = proxy_error_response(400, *unforwardable);
    answer.set(http::field::date, http_date());
    return answer;
  }

  //! Requests for an origin: their bodies pass on as they come.
  //! The target read here is kept for serve_streaming, which the loop calls next.
  bool streams_body(const Http1Request& head) override {
    streamed_target_.reset();
    if (head.method() == http::verb::connect) return false;
    auto read = read_proxy_request_target(std::string_view(head.target()));
    if (!read || addressed_to_proxy(*read)) return false;
    streamed_target_ = std::move(read);
    return true;
  }

  //! The refusals; the page, the downloads and CONNECTs are left to `serve`.
  std::optional<Http1Answer> answer_at_once(const Http1Request& request) override {
    const std::string_view target(request.target());
    if (request.method() == http::verb::connect) {
      const auto connect = parse_connect_target(target);
      if (!connect) return ready_own_answer(request, proxy_error_response(400, "CONNECT needs a host:port target"));
      if (is_proxy_self_request(*server_, connect->host, connect->port)) {
        return ready_own_answer(request, proxy_error_response(508, "The proxy cannot tunnel to itself"));
      }
      return std::nullopt;
    }
    if (!read_proxy_request_target(target)) {
      return ready_own_answer(request,
                              proxy_error_response(400, "Corvanite proxy: the request target cannot be read"));
    }
    return std::nullopt;
  }

  boost::asio::awaitable<Http1Next> serve(Http1Request request, Http1Exchange& exchange) override {
    if (request.method() == http::verb::connect) co_return co_await serve_connect(request, exchange);
    const auto read = read_proxy_request_target(std::string_view(request.target()));
    const std::string path = read ? read->path : std::string("/");
    Http1Answer own = co_await serve_ca_download_page(*server_, runtime_.blocking_pool(), path);
    Http1Answer answer = ready_own_answer(request, std::move(own));
    const bool head_only = request.method() == http::verb::head;
    const auto failed = co_await write_http1_answer(exchange.socket, answer, head_only, exchange.answer_head);
    co_return !failed && answer.keep_alive() ? Http1Next::KeepAlive : Http1Next::Close;
  }

  boost::asio::awaitable<Http1Next> serve_streaming(Http1RequestParser& parser, Http1Exchange& exchange) override {
    std::optional<ProxyRequestTarget> read = std::exchange(streamed_target_, std::nullopt);
    if (!read) read = read_proxy_request_target(std::string_view(parser.get().target()));
    if (!read) co_return Http1Next::Close;  // streams_body let only readable targets through
    ForwardTarget target;
    target.host = std::move(read->host);
    target.scheme = read->scheme == "https" ? "https" : "http";
    target.port = read->effective_port();
    target.path = read->path_and_query.empty() ? std::string("/") : std::move(read->path_and_query);
    // Once the settings are loaded they are read without a wait.
    std::optional<ProxyRequestSettings> settings = loaded_proxy_request_settings(*server_, target.host);
    if (!settings) {
      auto reading = proxy_request_settings(*server_, runtime_.blocking_pool(), target.host);
      settings = co_await std::move(reading);
    }
    target.capture = settings->capture;
    tcp::socket& socket = exchange.socket;
    // Taken over only for the splice of a protocol switch, which the count does not follow.
    auto take_over = [this, &socket] {
      count_.hand_over();
      return HopStream(std::move(socket));
    };
    ProxyClientSide<tcp::socket> client{socket,    exchange.buffer, exchange.deadline, options_.body_timeout,
                                        client_address(socket), take_over, true, client_ip_text(socket)};
    // Named, not temporaries of the co_await expression: GCC 12 destroys those twice.
    const ProxyForwarding forwarding{*server_, runtime_, stop_};
    auto handled = proxy_handle_request(forwarding, parser, target, std::move(client));
    co_return co_await std::move(handled);
  }

 private:
  //! The client's address, asked of the socket once: the service serves one connection.
  const tcp::endpoint& client_address(const tcp::socket& socket) {
    if (!client_) client_ = client_endpoint(socket);
    return *client_;
  }

  //! The client's IP address as text, written once.
  const std::string& client_ip_text(const tcp::socket& socket) {
    if (!client_ip_) client_ip_ = ip_text(client_address(socket).address());
    return *client_ip_;
  }

  bool addressed_to_proxy(const ProxyRequestTarget& target) const {
    return !target.has_host() || is_proxy_self_request(*server_, target.host, target.effective_port());
  }

  //! An own answer to a CONNECT that opens nothing; the connection goes on as the
  //! request asked.
  static boost::asio::awaitable<Http1Next> answer_connect(const Http1Request& request, Http1Exchange& exchange,
                                                          unsigned status, std::string_view text) {
    Http1Answer answer = ready_own_answer(request, proxy_error_response(status, text));
    const auto failed = co_await write_http1_answer(exchange.socket, answer, false, exchange.answer_head);
    co_return !failed && answer.keep_alive() ? Http1Next::KeepAlive : Http1Next::Close;
  }

  boost::asio::awaitable<Http1Next> serve_connect(const Http1Request& request, Http1Exchange& exchange) {
    const auto connect = parse_connect_target(std::string_view(request.target()));
    if (!connect) co_return Http1Next::Close;  // answer_at_once refused it already
    const std::string& host = connect->host;
    const std::uint16_t port = connect->port;
    const tcp::endpoint client = client_address(exchange.socket);
    const std::string client_ip = ip_text(client.address());
    const ProxyRequestSettings settings = co_await proxy_request_settings(*server_, runtime_.blocking_pool(), host);
    const bool captured = settings.capture;
    if (captured && settings.https_decrypt) {
      auto ca = co_await load_root_ca(*server_, runtime_.blocking_pool());
      Result<HostTlsContext> context =
          ca ? issue_leaf_certificate(**ca, host, server_->ca_clock()) : std::unexpected(std::move(ca).error());
      if (!context) {
        const std::string why = context.error().display();
        const std::string id = begin_connect_exchange(*server_, host, port, client_ip);
        fail_exchange(*server_, id, why, std::chrono::steady_clock::now());
        const std::string text = fmt::format("Corvanite could not intercept {}: {}", host, why);
        co_return co_await answer_connect(request, exchange, 502, text);
      }
      tcp::socket& socket = exchange.socket;
      auto [wec, wn] = co_await asio::async_write(socket, asio::buffer(kTunnelOpened), kTuple);
      if (wec) co_return Http1Next::Close;
      std::string first = boost::beast::buffers_to_string(exchange.buffer.data());
      exchange.buffer.consume(exchange.buffer.size());
      count_.hand_over();
      // Named, not a temporary of the co_await expression: GCC 12 destroys those twice.
      InterceptedConnect intercepted{*server_, runtime_, stop_, std::move(socket), std::move(first),
                                     std::move(*context), host, port, client, options_.body_timeout};
      auto interception = proxy_intercept_tls(std::move(intercepted));
      co_await std::move(interception);
      co_return Http1Next::TakenOver;
    }

    const auto started = std::chrono::steady_clock::now();
    std::optional<std::string> id;
    if (captured) id = begin_connect_exchange(*server_, host, port, client_ip);
    const auto executor = co_await asio::this_coro::executor;
    auto dialed = co_await dial_origin(runtime_, executor, host, port, client.address().is_loopback(),
                                       server_->origin_limit.load());
    if (!dialed) {
      unsigned status = 502;
      std::string text;
      switch (dialed.error().kind) {
        case OriginDialFailure::TimedOut:
          status = 504;
          text = fmt::format("Timed out connecting to {}:{}", host, port);
          break;
        case OriginDialFailure::Failed:
          text = fmt::format("Could not connect to {}:{}: {}", host, port, dialed.error().detail);
          break;
        case OriginDialFailure::OnThisComputer:
          status = 403;
          text = on_this_computer_text(host, port);
          break;
      }
      if (id) fail_exchange(*server_, *id, text, started);
      const std::string body = status == 403 ? "Corvanite proxy: " + text : text;
      co_return co_await answer_connect(request, exchange, status, body);
    }

    tcp::socket& socket = exchange.socket;
    auto [wec, wn] = co_await asio::async_write(socket, asio::buffer(kTunnelOpened), kTuple);
    // A client gone before the tunnel opened leaves its exchange as it was begun.
    if (wec) co_return Http1Next::Close;
    std::string client_first = boost::beast::buffers_to_string(exchange.buffer.data());
    exchange.buffer.consume(exchange.buffer.size());
    SpliceEnds ends{HopStream(std::move(socket)), HopStream(std::move(*dialed)), std::move(client_first), {}};
    count_.hand_over();
    SpliceOutcome outcome = co_await splice_both_ways(std::move(ends), stop_);
    if (id) {
      if (outcome.stopped) outcome.error = "the proxy stopped";
      update_exchange(*server_, *id, [&outcome, started](ProxyExchangeRecord& record) {
        ProxyExchangeSummary& s = record.summary;
        s.duration_ms = exchange_elapsed_ms(started);
        s.state = ProxyExchangeState::Tunnel;
        record.timing.total_ms = exchange_elapsed_ms(started);
        if (outcome.error) {
          s.error = std::move(outcome.error);
        } else {
          s.request_size = saturated_u32(outcome.a_to_b);
          s.response_size = saturated_u32(outcome.b_to_a);
        }
      });
    }
    co_return Http1Next::TakenOver;
  }

  std::shared_ptr<ProxyServer> server_;
  Runtime& runtime_;
  std::shared_ptr<ProxyStopSignal> stop_;
  Http1Options options_;
  ProxyConnectionCount& count_;
  std::optional<tcp::endpoint> client_;
  std::optional<std::string> client_ip_;
  //! The target of the request streams_body has just let through.
  std::optional<ProxyRequestTarget> streamed_target_;
};

}  // namespace

Http1Options proxy_http1_options(const ServerLimits& limits) {
  Http1Options options;
  options.header_limit = 408 * 1024;
  options.idle_timeout = std::chrono::milliseconds(0);
  options.head_timeout = limits.head_timeout;
  options.body_timeout = limits.body_timeout;
  return options;
}

std::shared_ptr<Http1Service> new_proxy_http_service(std::shared_ptr<ProxyServer> server, Runtime& runtime,
                                                     std::shared_ptr<ProxyStopSignal> stop, Http1Options options,
                                                     ProxyConnectionCount& count) {
  return std::make_shared<ProxyHttpService>(std::move(server), runtime, std::move(stop), options, count);
}

}  // namespace corvanite
