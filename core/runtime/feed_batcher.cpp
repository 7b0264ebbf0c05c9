/*
 * Puts an asio strand and one timer bound to it behind a private struct, so posted jobs and
 * expired waits run one at a time.
 */
#include "core/runtime/feed_batcher.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

namespace corvanite {

namespace asio = boost::asio;

struct FeedStrand::Impl {
  explicit Impl(asio::io_context& io) : strand(asio::make_strand(io)), timer(strand) {}

  asio::strand<asio::io_context::executor_type> strand;
  //! Runs its waits' jobs on `strand`.
  asio::steady_timer timer;
};

FeedStrand::FeedStrand(asio::io_context& io) : impl_(std::make_unique<Impl>(io)) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
FeedStrand::~FeedStrand() = default;

void FeedStrand::post(std::move_only_function<void()> job) { asio::post(impl_->strand, std::move(job)); }

void FeedStrand::wait_until(Clock::time_point at, std::move_only_function<void()> job) {
  // Setting the time cancels a wait still pending; its job is destroyed without running.
  impl_->timer.expires_at(at);
  impl_->timer.async_wait([job = std::move(job)](const boost::system::error_code& error) mutable {
    if (!error) job();
  });
}

void FeedStrand::cancel_wait() { impl_->timer.cancel(); }

}  // namespace corvanite
