#pragma once
// A versioned value with one writer and any number of readers on any threads: each reader
// remembers the version it has seen and waits for a newer one; the latest value wins.
// Closing it (the writer is gone) ends every wait. A reader subscribes once for its life
// and waits on its own one-message channel, so a wait costs no registration and a
// cancelled wait leaves nothing behind. The mutex is held for a few steps, never across
// a wait. Asio-heavy: include only where a wait happens.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace corvanite {

//! A reader's wake-up: at most one pending message, whatever the number of changes.
using WatchSubscription =
    std::shared_ptr<boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>>;

template <class T>
class WatchValue {
 public:
  struct Seen {
    T value{};
    std::uint64_t version = 0;
    bool closed = false;
  };

  explicit WatchValue(T initial = T{}) : value_(std::move(initial)) {}

  //! The writer's side: a new value, and every reader woken.
  void publish(T value) {
    std::lock_guard hold(mutex_);
    value_ = std::move(value);
    ++version_;
    wake_all();
  }
  //! The writer is gone: waits end and none begins.
  void close() {
    std::lock_guard hold(mutex_);
    closed_ = true;
    wake_all();
  }

  Seen read() const {
    std::lock_guard hold(mutex_);
    return {value_, version_, closed_};
  }

  WatchSubscription subscribe(boost::asio::any_io_executor executor) {
    auto subscription = std::make_shared<typename WatchSubscription::element_type>(std::move(executor), 1);
    std::lock_guard hold(mutex_);
    subscribers_.push_back(subscription);
    return subscription;
  }
  void unsubscribe(const WatchSubscription& subscription) {
    std::lock_guard hold(mutex_);
    std::erase(subscribers_, subscription);
  }

  //! Resumes once the version differs from `seen_version` or the value is closed, and
  //! gives what it then holds. A cancelled wait gives the state as it is.
  boost::asio::awaitable<Seen> changed(const WatchSubscription& subscription, std::uint64_t seen_version) {
    for (;;) {
      Seen now = read();
      if (now.version != seen_version || now.closed) co_return now;
      auto [ec] = co_await subscription->async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
      if (ec) co_return read();
    }
  }

 private:
  //! Under `mutex_`; try_send neither blocks nor runs the reader here.
  void wake_all() {
    for (auto& subscriber : subscribers_) subscriber->try_send(boost::system::error_code{});
  }

  mutable std::mutex mutex_;
  T value_;
  std::uint64_t version_ = 0;
  bool closed_ = false;
  std::vector<WatchSubscription> subscribers_;
};

}  // namespace corvanite
