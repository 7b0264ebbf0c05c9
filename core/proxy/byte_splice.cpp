#include "core/proxy/byte_splice.h"

#include <sys/socket.h>

#include <exception>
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

//! Where the splice reaches its `a` side: a stream it owns, or one its caller keeps.
HopStream& splice_side(HopStream& stream) { return stream; }
InterceptedTlsStream& splice_side(InterceptedTlsStream* stream) { return *stream; }

//! What both directions share; `ASide` is HopStream or InterceptedTlsStream*.
template <class ASide>
struct SpliceRun {
  SpliceRun(ASide a_side, HopStream b_side, std::string a_bytes, std::string b_bytes)
      : a_held(std::move(a_side)), b(std::move(b_side)), a_first(std::move(a_bytes)), b_first(std::move(b_bytes)) {}
  ASide a_held;
  HopStream b;
  std::string a_first;  //!< read from `a` already: goes to `b` first
  std::string b_first;  //!< read from `b` already: goes to `a` first
  SpliceOutcome outcome;

  auto& a() { return splice_side(a_held); }

  //! The first error ends both directions: every wait on either socket ends at once.
  void fail(const boost::system::error_code& ec) {
    if (!outcome.error) outcome.error = ec.message();
    boost::system::error_code ignored;
    a().lowest_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    b.lowest_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    a().lowest_layer().cancel(ignored);
    b.lowest_layer().cancel(ignored);
  }
};

bool is_stream_end(const boost::system::error_code& ec) {
  return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
}

//! One direction: `from`'s bytes to `to` until `from` ends (then `to`'s sending half is
//! shut down) or either fails. Each turn of the copy moves bytes or ends it.
template <class Run, class From, class To>
asio::awaitable<void> copy_one_direction(std::shared_ptr<Run> run, From& from, To& to, std::string& first,
                                         std::uint64_t& count) {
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

//! Both directions until they end; the caller closes the streams afterwards.
template <class ASide>
asio::awaitable<SpliceOutcome> splice_run(std::shared_ptr<SpliceRun<ASide>> run,
                                          std::shared_ptr<ProxyStopSignal> stop) {
  // The stop shuts both sockets down: every wait on them ends at once. The registration
  // ends before the sockets close, so that no raise touches a closed descriptor.
  ProxyStopSignal::Registration registered;
  if (stop) {
    const int a_fd = run->a().lowest_layer().native_handle();
    const int b_fd = run->b.lowest_layer().native_handle();
    registered = stop->on_raise([a_fd, b_fd] {
      ::shutdown(a_fd, SHUT_RDWR);
      ::shutdown(b_fd, SHUT_RDWR);
    });
  }
  const auto executor = co_await asio::this_coro::executor;
  JoinableTask back(executor, copy_one_direction(run, run->b, run->a(), run->b_first, run->outcome.b_to_a));
  // An unexpected exception still waits for the other direction, which may use a stream
  // of the caller's, before it leaves.
  std::exception_ptr escaped;
  try {
    co_await copy_one_direction(run, run->a(), run->b, run->a_first, run->outcome.a_to_b);
  } catch (...) {
    escaped = std::current_exception();
    run->fail(asio::error::operation_aborted);
  }
  co_await back.join();
  if (escaped) std::rethrow_exception(escaped);
  registered.reset();
  run->outcome.stopped = stop && stop->is_raised();
  co_return run->outcome;
}

}  // namespace

asio::awaitable<SpliceOutcome> splice_both_ways(SpliceEnds ends, std::shared_ptr<ProxyStopSignal> stop) {
  auto run = std::make_shared<SpliceRun<HopStream>>(std::move(ends.a), std::move(ends.b), std::move(ends.a_first),
                                                    std::move(ends.b_first));
  // Named, not a temporary of the co_await expression: GCC 12 destroys those twice.
  auto splicing = splice_run(run, std::move(stop));
  SpliceOutcome outcome = co_await std::move(splicing);
  run->a_held.close();
  run->b.close();
  co_return outcome;
}

asio::awaitable<SpliceOutcome> splice_both_ways(InterceptedTlsStream& a, std::string a_first, HopStream b,
                                                std::string b_first, std::shared_ptr<ProxyStopSignal> stop) {
  auto run = std::make_shared<SpliceRun<InterceptedTlsStream*>>(&a, std::move(b), std::move(a_first),
                                                                std::move(b_first));
  auto splicing = splice_run(run, std::move(stop));
  SpliceOutcome outcome = co_await std::move(splicing);
  boost::system::error_code ignored;
  a.lowest_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  run->b.close();
  co_return outcome;
}

}  // namespace corvanite
