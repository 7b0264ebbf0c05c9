#include "core/proxy/byte_splice.h"

#include <sys/socket.h>

#include <memory>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>

#include "core/proxy/joinable_task.h"
#include "core/proxy/stop_signal.h"
#include "core/runtime/awaitable_tuple.h"

namespace corvanite {

namespace asio = boost::asio;

namespace {

struct SpliceRun {
  explicit SpliceRun(SpliceEnds e) : ends(std::move(e)) {}
  SpliceEnds ends;
  SpliceOutcome outcome;

  //! The first error ends both directions: every wait on either socket ends at once.
  void fail(const boost::system::error_code& ec) {
    if (!outcome.error) outcome.error = ec.message();
    boost::system::error_code ignored;
    ends.a.lowest_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    ends.b.lowest_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    ends.a.lowest_layer().cancel(ignored);
    ends.b.lowest_layer().cancel(ignored);
  }
};

bool is_stream_end(const boost::system::error_code& ec) {
  return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
}

//! One direction: `from`'s bytes to `to` until `from` ends (then `to`'s sending half is
//! shut down) or either fails. Each turn of the copy moves bytes or ends it.
asio::awaitable<void> copy_one_direction(std::shared_ptr<SpliceRun> run, bool a_to_b) {
  HopStream& from = a_to_b ? run->ends.a : run->ends.b;
  HopStream& to = a_to_b ? run->ends.b : run->ends.a;
  std::string& first = a_to_b ? run->ends.a_first : run->ends.b_first;
  std::uint64_t& count = a_to_b ? run->outcome.a_to_b : run->outcome.b_to_a;
  if (!first.empty()) {
    auto [ec, n] = co_await asio::async_write(to, asio::buffer(first), kTuple);
    if (ec) {
      run->fail(ec);
      co_return;
    }
    count += n;
  }
  std::vector<char> buffer(kSpliceBufferSize, '\0');
  while (!run->outcome.error) {
    auto [ec, n] = co_await from.async_read_some(asio::buffer(buffer), kTuple);
    if (is_stream_end(ec) && n == 0) {
      boost::system::error_code ignored;
      to.lowest_layer().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
      co_return;
    }
    if (ec) {
      run->fail(ec);
      co_return;
    }
    auto [wec, written] = co_await asio::async_write(to, asio::buffer(buffer.data(), n), kTuple);
    count += written;
    if (wec) {
      run->fail(wec);
      co_return;
    }
  }
}

}  // namespace

asio::awaitable<SpliceOutcome> splice_both_ways(SpliceEnds ends, std::shared_ptr<ProxyStopSignal> stop) {
  auto run = std::make_shared<SpliceRun>(std::move(ends));
  // The stop shuts both sockets down: every wait on them ends at once. The registration
  // ends before the sockets close, so that no raise touches a closed descriptor.
  ProxyStopSignal::Registration registered;
  if (stop) {
    const int a_fd = run->ends.a.lowest_layer().native_handle();
    const int b_fd = run->ends.b.lowest_layer().native_handle();
    registered = stop->on_raise([a_fd, b_fd] {
      ::shutdown(a_fd, SHUT_RDWR);
      ::shutdown(b_fd, SHUT_RDWR);
    });
  }
  const auto executor = co_await asio::this_coro::executor;
  JoinableTask back(executor, copy_one_direction(run, false));
  co_await copy_one_direction(run, true);
  co_await back.join();
  if (!back.ended()) run->fail(asio::error::operation_aborted);
  registered.reset();
  run->outcome.stopped = stop && stop->is_raised();
  run->ends.a.close();
  run->ends.b.close();
  co_return run->outcome;
}

}  // namespace corvanite
