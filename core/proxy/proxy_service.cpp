#include "core/proxy/proxy_service.h"

#include <string>

#include <boost/beast/http.hpp>

#include "core/proxy/filter/connect_target.h"
#include "core/proxy/own_answers.h"
#include "core/proxy/proxy_server.h"
#include "core/proxy/request_target.h"

namespace corvanite {

namespace {

constexpr std::string_view kForwardingUnavailable = "Corvanite proxy: forwarding is not available in this build";

//! Readies an answer of the proxy's own for writing: its date, the request's keep-alive,
//! its length.
Http1Answer ready_own_answer(const Http1Request& request, Http1Answer answer) {
  answer.set(http::field::date, http_date());
  answer.keep_alive(request.keep_alive());
  answer.prepare_payload();
  return answer;
}

class ProxyHttpService final : public Http1Service {
 public:
  ProxyHttpService(std::shared_ptr<ProxyServer> server, boost::asio::thread_pool& pool)
      : server_(std::move(server)), pool_(pool) {}

  Http1Answer refusal(Http1Refusal why, std::string_view detail) override {
    Http1Answer answer = [&] {
      switch (why) {
        case Http1Refusal::HeadTooLarge:
          return proxy_error_response(431, "Corvanite proxy: the request head is larger than 408 KiB");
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

  //! Everything but the page and the downloads is answered without waiting.
  std::optional<Http1Answer> answer_at_once(const Http1Request& request) override {
    const std::string_view target(request.target());
    if (request.method() == http::verb::connect) {
      const auto connect = parse_connect_target(target);
      if (!connect) return ready_own_answer(request, proxy_error_response(400, "CONNECT needs a host:port target"));
      if (is_proxy_self_request(*server_, connect->host, connect->port)) {
        return ready_own_answer(request, proxy_error_response(508, "The proxy cannot tunnel to itself"));
      }
      return ready_own_answer(request, proxy_error_response(502, kForwardingUnavailable));
    }
    const auto read = read_proxy_request_target(target);
    if (!read) {
      return ready_own_answer(request,
                              proxy_error_response(400, "Corvanite proxy: the request target cannot be read"));
    }
    if (addressed_to_proxy(*read)) return std::nullopt;
    return ready_own_answer(request, proxy_error_response(502, kForwardingUnavailable));
  }

  //! The page or a download: what answer_at_once left.
  boost::asio::awaitable<Http1Next> serve(Http1Request request, Http1Exchange& exchange) override {
    const auto read = read_proxy_request_target(std::string_view(request.target()));
    const std::string path = read ? read->path : std::string("/");
    Http1Answer own = co_await serve_ca_download_page(*server_, pool_, path);
    Http1Answer answer = ready_own_answer(request, std::move(own));
    const bool head_only = request.method() == http::verb::head;
    const auto failed = co_await write_http1_answer(exchange.socket, answer, head_only, exchange.answer_head);
    co_return !failed && answer.keep_alive() ? Http1Next::KeepAlive : Http1Next::Close;
  }

 private:
  bool addressed_to_proxy(const ProxyRequestTarget& target) const {
    return !target.has_host() || is_proxy_self_request(*server_, target.host, target.effective_port());
  }

  std::shared_ptr<ProxyServer> server_;
  boost::asio::thread_pool& pool_;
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

std::shared_ptr<Http1Service> new_proxy_http_service(std::shared_ptr<ProxyServer> server,
                                                     boost::asio::thread_pool& pool) {
  return std::make_shared<ProxyHttpService>(std::move(server), pool);
}

}  // namespace corvanite
