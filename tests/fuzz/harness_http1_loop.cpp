// Requests as the local servers read them: the bytes a client sends on one connection,
// through the spine's HTTP/1.1 loop (serve_http1_stream) over an in-memory stream, with a
// service that answers each request and lets the connection go on while the client
// keeps it alive.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/stream.hpp>

#include <array>
#include <atomic>
#include <exception>
#include <memory>
#include <string>

#include "core/runtime/task_group.h"
#include "core/servers/http1/http1_connection_loop.h"
#include "core/servers/limits/connection_limiter.h"
#include "tests/fuzz/fuzz_target.h"

namespace corvanite::fuzz {

namespace {

namespace asio = boost::asio;

//! A client's connection held in memory: what the client sent is read, then its end;
//! answers go to a peer that nobody reads. It acts as a TCP socket does to the loop.
class MemoryConnection : public boost::beast::test::stream {
 public:
  using boost::beast::test::stream::stream;
  void cancel(boost::system::error_code& ec) {
    ec = {};
    close();
  }
  void shutdown(asio::socket_base::shutdown_type, boost::system::error_code& ec) {
    ec = {};
    close();
  }
  bool is_open() const { return true; }
};

//! The first byte of an input: how the connection is set up.
struct LoopSetup {
  bool host_required_for_http10;
  bool continue_expected_bodies;
  bool answer_in_serve;  //!< the service answers in `serve`, not at once
  bool streams_body;     //!< the service reads each body itself (`serve_streaming`)
  bool small_limits;     //!< a small head and body limit, so that both refusals are reached
  std::size_t read_size;  //!< bytes a read of the stream gives at most

  static LoopSetup from(unsigned char bits) {
    static constexpr std::array<std::size_t, 4> kReadSizes{65536, 1024, 61, 5};
    return {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0, (bits & 16) != 0,
            kReadSizes[(bits >> 5) & 3]};
  }
};

//! The answer a request gets: its body's size, kept alive as the request asks.
Http1Answer loop_answer(const Http1Request& request) {
  Http1Answer answer{http::status::ok, request.version()};
  answer.body() = std::to_string(request.body().size());
  answer.keep_alive(request.keep_alive());
  prepare_answer_payload(answer);
  return answer;
}

class LoopService final : public BasicHttp1Service<MemoryConnection> {
 public:
  explicit LoopService(LoopSetup setup) : setup_(setup) {}

  Http1Answer refusal(Http1Refusal why, std::string_view detail) override {
    const auto status = why == Http1Refusal::HeadTooLarge   ? http::status::request_header_fields_too_large
                        : why == Http1Refusal::BodyTooLarge ? http::status::payload_too_large
                                                            : http::status::bad_request;
    Http1Answer answer{status, 11};
    answer.body() = detail;
    return answer;
  }
  std::optional<Http1Answer> answer_at_once(const Http1Request& request) override {
    if (setup_.answer_in_serve) return std::nullopt;
    return loop_answer(request);
  }
  asio::awaitable<Http1Next> serve(Http1Request request, BasicHttp1Exchange<MemoryConnection>& exchange) override {
    Http1Answer answer = loop_answer(request);
    auto [ec, n] = co_await http::async_write(exchange.socket, answer, kTuple);
    co_return !ec && answer.keep_alive() ? Http1Next::KeepAlive : Http1Next::Close;
  }
  bool streams_body(const Http1Request&) override { return setup_.streams_body; }
  asio::awaitable<Http1Next> serve_streaming(Http1RequestParser& parser,
                                             BasicHttp1Exchange<MemoryConnection>& exchange) override {
    if (!parser.is_done()) {
      auto [ec, n] = co_await http::async_read(exchange.socket, exchange.buffer, parser, kTuple);
      if (ec) co_return Http1Next::Close;
    }
    co_return co_await serve(parser.release(), exchange);
  }

 private:
  LoopSetup setup_;
};

//! An answer on an in-memory stream goes whole through Beast's serializer: such a stream
//! has no send that does not wait.
Http1AnswerWrite start_http1_answer(MemoryConnection&, const Http1Answer& answer, bool head_only, std::string&) {
  Http1AnswerWrite write;
  write.head_only = head_only;
  write.chunked = &answer;
  return write;
}

asio::awaitable<boost::system::error_code> finish_http1_answer(MemoryConnection& stream, Http1AnswerWrite write) {
  boost::system::error_code ec;
  http::response_serializer<http::string_body> serializer{*write.chunked};
  if (write.head_only) std::tie(ec, std::ignore) = co_await http::async_write_header(stream, serializer, kTuple);
  else std::tie(ec, std::ignore) = co_await http::async_write(stream, serializer, kTuple);
  co_return ec;
}

}  // namespace

}  // namespace corvanite::fuzz

// Up to 128 KiB: a header field longer than Beast can hold (64 KiB) is one of the loop's
// refusals.
CORVANITE_FUZZ_TARGET(http1_server, 1 << 17) {
  using namespace corvanite;
  using corvanite::fuzz::MemoryConnection;
  if (input.empty()) return;
  const auto setup = fuzz::LoopSetup::from(static_cast<unsigned char>(input[0]));
  static const auto limiter = std::make_shared<ConnectionLimiter>(1);
  static const auto ticket = limiter->admit(3, [] {});
  static const auto tasks = TaskGroup::create();
  if (!ticket) return;
  std::atomic<std::uint64_t> handled{0};
  ServerConnection connection{*ticket, *tasks, handled, 80};
  Http1Options options;
  options.host_required_for_http10 = setup.host_required_for_http10;
  options.continue_expected_bodies = setup.continue_expected_bodies;
  if (setup.small_limits) {
    options.header_limit = 1024;
    options.body_limit = 256;
  }

  boost::asio::io_context io;
  MemoryConnection server(io), client(io);
  server.connect(client);
  server.read_size(setup.read_size);
  server.append(input.substr(1));
  server.close_remote();  // the client has sent everything
  std::shared_ptr<BasicHttp1Service<MemoryConnection>> service = std::make_shared<fuzz::LoopService>(setup);
  // An exception out of the loop is a finding: the product would drop the connection.
  boost::asio::co_spawn(io, serve_http1_stream(std::move(server), connection, std::move(service), options),
                        [](std::exception_ptr escaped) {
                          if (escaped) std::rethrow_exception(escaped);
                        });
  io.run();
}
