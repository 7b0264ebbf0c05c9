#include "core/chaos/probe.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "core/http/http1_response_parser.h"
#include "core/reader/record_table.h"
#include "core/runtime/runtime.h"
#include "core/runtime/task_deadline.h"
#include "core/util/json_check.h"
#include "core/util/text.h"

namespace corvanite {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using reader::Presence;

const reader::RecordSpec<ChaosProbeHit>& describe_record(reader::tag<ChaosProbeHit>) {
  static constexpr std::array kFields{
      CORV_FIELD(ChaosProbeHit, status, Presence::Required, "`None` when the connection was dropped or timed out."),
      CORV_FIELD(ChaosProbeHit, duration_ms, Presence::Required),
      CORV_FIELD(ChaosProbeHit, chaos, Presence::Required,
                 "The `X-Corvanite-Chaos` header (empty = chaos left it alone)."),
      CORV_FIELD(ChaosProbeHit, error, Presence::Required, "Connection error / timeout, in words."),
      CORV_FIELD(ChaosProbeHit, broken_body, Presence::Required,
                 "The body is not valid JSON although it was sent as JSON."),
  };
  static constexpr reader::RecordSpec<ChaosProbeHit> kSpec{"ChaosProbeHit", kFields,
                                                           "One request of a chaos test run against a mock server."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ChaosProbeHit)

const reader::RecordSpec<ChaosProbeResult>& describe_record(reader::tag<ChaosProbeResult>) {
  static constexpr std::array kFields{
      CORV_FIELD(ChaosProbeResult, url, Presence::Required),
      CORV_FIELD(ChaosProbeResult, hits, Presence::Required),
  };
  static constexpr reader::RecordSpec<ChaosProbeResult> kSpec{
      "ChaosProbeResult", kFields, "A chaos test run: `count` requests sent at once to a mock server route."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ChaosProbeResult)

std::string normalize_probe_path(std::string_view path) {
  const std::string_view trimmed = trim_unicode_whitespace(path);
  if (trimmed.empty()) return "/";
  if (trimmed.starts_with('/')) return std::string(trimmed);
  return "/" + std::string(trimmed);
}

std::uint32_t probe_request_count(std::uint32_t count) { return std::clamp<std::uint32_t>(count, 1, kMostProbeRequests); }

namespace {

//! The largest answer body a probe request reads; a longer one ends the request as a
//! body that could not be read.
constexpr std::uint64_t kProbeBodyLimit = 64ull * 1024 * 1024;

//! A header value as the hit shows it: visible ASCII text and tabs, else empty.
std::string probe_header_text(std::string_view value) {
  const bool visible = std::all_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 32 && b <= 126);
  });
  return visible ? std::string(value) : std::string();
}

ChaosProbeHit failed_probe_hit(std::string error) {
  ChaosProbeHit hit;
  hit.error = std::move(error);
  return hit;
}

}  // namespace

std::optional<std::string> start_probe_connection(asio::ip::tcp::socket& socket) {
  boost::system::error_code ec;
  socket.remote_endpoint(ec);
  if (ec) return "Connection failed: " + ec.message();
  return std::nullopt;
}

namespace {

//! One exchange: connect, send the GET, read the head and the whole body. Failures are
//! hits with their error; the duration is the caller's.
asio::awaitable<Result<ChaosProbeHit>> probe_exchange(std::uint16_t port, std::string path) {
  using asio::ip::tcp;
  const auto token = asio::as_tuple(asio::use_awaitable);
  tcp::socket socket(co_await asio::this_coro::executor);
  auto [connect_ec] = co_await socket.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), token);
  if (connect_ec) co_return failed_probe_hit("Could not connect: " + connect_ec.message());
  if (auto failed = start_probe_connection(socket)) co_return failed_probe_hit(std::move(*failed));
  // An origin-form target holds visible ASCII only.
  const bool target_ok = std::all_of(path.begin(), path.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b > 32 && b < 127;
  });
  if (!target_ok) co_return failed_probe_hit("invalid request target: the path holds a space, a control or a non-ASCII character");

  http::request<http::empty_body> request{http::verb::get, path, 11};
  request.set(http::field::host, fmt::format("127.0.0.1:{}", port));
  request.set(http::field::user_agent, "Corvanite chaos test");
  auto [write_ec, written] = co_await http::async_write(socket, request, token);
  (void)written;
  if (write_ec) co_return failed_probe_hit("Connection dropped without a response");

  boost::beast::flat_buffer buffer;
  // The head is kept in our own list: Beast's field container throws on a field over
  // 64 KiB, which a route's configured answer must not be able to cause.
  Http1ResponseParser parser;
  parser.header_limit(kMaxResponseHeadBytes);
  parser.body_limit(kProbeBodyLimit);
  auto [head_ec, head_bytes] = co_await http::async_read_header(socket, buffer, parser, token);
  (void)head_bytes;
  if (head_ec) co_return failed_probe_hit("Connection dropped without a response");
  const auto first_value = [&parser](std::string_view name) -> std::string_view {
    for (const auto& [key, value] : parser.headers) {
      if (key == name) return value;
    }
    return {};
  };
  ChaosProbeHit hit;
  hit.status = static_cast<std::uint16_t>(parser.status);
  hit.chaos = probe_header_text(first_value("x-corvanite-chaos"));
  const std::string content_type = ascii_lower(probe_header_text(first_value("content-type")));
  auto [body_ec, body_bytes] = co_await http::async_read(socket, buffer, parser, token);
  (void)body_bytes;
  if (body_ec) co_return failed_probe_hit("The connection dropped while reading the body");
  const std::string& body = parser.pending_body;
  hit.broken_body = content_type.find("json") != std::string::npos && !body.empty() && !is_single_json_value(body);
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  co_return hit;
}

//! One request of the burst under its time limit, timed from its start.
asio::awaitable<ChaosProbeHit> probe_request(Runtime& runtime, std::uint16_t port, std::string path,
                                             std::chrono::milliseconds limit) {
  const auto started = std::chrono::steady_clock::now();
  auto outcome = co_await await_task_with_deadline<ChaosProbeHit>(
      runtime, probe_exchange(port, std::move(path)), static_cast<std::uint32_t>(limit.count()),
      "The probe request failed");
  ChaosProbeHit hit;
  if (!outcome) {
    hit = failed_probe_hit(fmt::format("No answer within {} s: the connection hung", limit.count() / 1000));
  } else if (!*outcome) {
    hit = failed_probe_hit(outcome->error().message);
  } else {
    hit = std::move(**outcome);
  }
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  hit.duration_ms = static_cast<std::uint32_t>(std::clamp<std::int64_t>(elapsed, 0, 0xFFFFFFFFll));
  co_return hit;
}

}  // namespace

asio::awaitable<std::vector<ChaosProbeHit>> gather_probe_hits(
    Runtime& runtime, std::uint32_t n, std::function<asio::awaitable<ChaosProbeHit>(std::uint32_t)> request) {
  // Every request reports into the channel, a hit or none for one that ended abnormally;
  // it holds all n, so no report ever waits.
  using Reports = asio::experimental::concurrent_channel<void(boost::system::error_code, std::uint32_t,
                                                              std::optional<ChaosProbeHit>)>;
  auto reports = std::make_shared<Reports>(co_await asio::this_coro::executor, n);
  for (std::uint32_t i = 0; i < n; ++i) {
    asio::co_spawn(runtime.io(), request(i), [reports, i](std::exception_ptr failure, ChaosProbeHit hit) {
      std::optional<ChaosProbeHit> kept;
      if (!failure) kept = std::move(hit);
      reports->try_send(boost::system::error_code{}, i, std::move(kept));
    });
  }
  std::vector<std::optional<ChaosProbeHit>> by_number(n);
  for (std::uint32_t received = 0; received < n; ++received) {
    auto [ec, number, hit] = co_await reports->async_receive(asio::as_tuple(asio::use_awaitable));
    if (ec) break;
    by_number[number] = std::move(hit);
  }
  std::vector<ChaosProbeHit> hits;
  for (auto& hit : by_number) {
    if (hit) hits.push_back(std::move(*hit));
  }
  co_return hits;
}

asio::awaitable<ChaosProbeResult> probe_loopback_port(Runtime& runtime, std::uint16_t port, std::string_view path,
                                                      std::uint32_t count, std::chrono::milliseconds limit) {
  ChaosProbeResult result;
  const std::string target = normalize_probe_path(path);
  result.url = fmt::format("http://127.0.0.1:{}{}", port, target);
  auto one = [&runtime, port, target, limit](std::uint32_t) { return probe_request(runtime, port, target, limit); };
  result.hits = co_await gather_probe_hits(runtime, probe_request_count(count), std::move(one));
  co_return result;
}

}  // namespace corvanite
