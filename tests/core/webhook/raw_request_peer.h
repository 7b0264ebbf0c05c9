#pragma once
// A loopback HTTP/1.1 peer that keeps every request as it arrived (method, target,
// version, header lines in order with their names as sent, body) and answers 200, plus
// the hit a capture would store for such a request to /wh/<inbox>. Lets the tests take
// real requests from curl and see what a sent draft put on the wire.

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "core/models/rows.h"
#include "core/capture/body_kind.h"
#include "core/webhook/hit_store.h"
#include "tests/support/shell_output.h"
#include "tests/support/thread_server.h"

namespace corvanite::testing {

struct RawRequest {
  std::string method;
  std::string target;
  std::string version;  //!< "HTTP/1.1"
  std::vector<KeyValueRow> headers;
  std::string body;

  std::string header(std::string_view name) const {
    for (const auto& row : headers) {
      if (row.key.size() == name.size() &&
          std::equal(row.key.begin(), row.key.end(), name.begin(),
                     [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); })) {
        return row.value;
      }
    }
    return {};
  }
};

class RawRequestPeer : public ThreadServer {
 public:
  using Response = boost::beast::http::response<boost::beast::http::string_body>;
  //! Shapes the answer to a request (200 "ok" when it does nothing).
  using Answer = std::function<void(const RawRequest&, Response&)>;

  explicit RawRequestPeer(Answer answer = {}) : answer_(std::move(answer)) { start([this] { serve(); }); }
  ~RawRequestPeer() { stop(); }

  std::vector<RawRequest> requests() {
    std::vector<RawRequest> out;
    update([&] { out = requests_; });
    return out;
  }

  //! Waits for the `n`th request (1-based) and returns it; an empty one after 10 s.
  RawRequest request_number(std::size_t n) {
    RawRequest out;
    wait_until([&] { return requests_.size() >= n; });
    update([&] {
      if (requests_.size() >= n) out = requests_[n - 1];
    });
    return out;
  }

 private:
  void serve() {
    namespace http = boost::beast::http;
    using boost::asio::ip::tcp;
    for (;;) {
      tcp::socket socket(io_);
      boost::system::error_code ec;
      if (!accept(socket, ec)) return;
      if (ec) continue;
      boost::beast::flat_buffer buffer;
      http::request_parser<http::string_body> parser;
      parser.body_limit(std::uint64_t{64} << 20);
      http::read(socket, buffer, parser, ec);
      if (ec) continue;
      const auto& message = parser.get();
      RawRequest request;
      request.method = std::string(message.method_string());
      request.target = std::string(message.target());
      request.version = fmt::format("HTTP/{}.{}", message.version() / 10, message.version() % 10);
      for (const auto& field : message) {
        request.headers.push_back(KeyValueRow{"", std::string(field.name_string()), std::string(field.value()), "", true});
      }
      request.body = message.body();
      Response answer{http::status::ok, 11};
      answer.body() = "ok";
      if (answer_) answer_(request, answer);
      answer.set(http::field::connection, "close");
      answer.prepare_payload();
      update([&] { requests_.push_back(std::move(request)); });
      http::write(socket, answer, ec);
      socket.shutdown(tcp::socket::shutdown_send, ec);
    }
  }

  Answer answer_;
  std::vector<RawRequest> requests_;
};

//! The hit a capture of `request` (sent to /wh/<inbox>… on `port`) stores, with every
//! body byte kept.
inline CapturedHit captured_from_raw(const RawRequest& request, const std::string& hit_id, const std::string& inbox_id,
                                     std::uint16_t port) {
  CapturedHit captured;
  StoredHit& hit = captured.hit;
  const std::string prefix = "/wh/" + inbox_id;
  std::string target = request.target;
  std::string query;
  if (const auto mark = target.find('?'); mark != std::string::npos) {
    query = target.substr(mark + 1);
    target.resize(mark);
  }
  std::string path = target.rfind(prefix, 0) == 0 ? target.substr(prefix.size()) : target;
  if (path.empty()) path = "/";
  hit.summary.id = hit_id;
  hit.summary.inbox_id = inbox_id;
  hit.summary.received_at = "2026-12-28T06:00:00.000Z";
  hit.summary.method = request.method;
  hit.summary.path = path;
  hit.summary.query = query;
  hit.summary.client_ip = "127.0.0.1";
  hit.summary.content_type = request.header("content-type");
  hit.summary.body_size = static_cast<std::uint32_t>(request.body.size());
  hit.summary.body_kind = classify_body_kind(hit.summary.content_type, request.body);
  hit.summary.response_status = 200;
  hit.summary.header_count = static_cast<std::uint32_t>(request.headers.size());
  hit.url = fmt::format("http://127.0.0.1:{}{}", port, request.target);
  hit.http_version = request.version;
  hit.headers = request.headers;
  captured.body = std::make_shared<const std::string>(request.body);
  return captured;
}

//! Runs curl with `arguments` against `url` and returns the request `peer` received.
inline RawRequest curl_request(RawRequestPeer& peer, const std::string& arguments, const std::string& path) {
  const std::size_t before = peer.requests().size();
  shell_output(fmt::format("curl -sS -o /dev/null -H 'Expect:' {} 'http://127.0.0.1:{}{}'", arguments, peer.port(), path));
  return peer.request_number(before + 1);
}

}  // namespace corvanite::testing
