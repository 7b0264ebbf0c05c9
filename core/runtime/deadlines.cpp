/*
 * Keeps callbacks in a map ordered by end time and points one steady_timer at the earliest. Adding
 * an earlier limit moves the timer forward; when it fires, the ended limits are taken out, the
 * timer is set for the rest and the callbacks run. One mutex guards the map, the timer and the
 * flags.
 */
#include "core/runtime/deadlines.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "core/runtime/runtime.h"

namespace corvanite {

namespace asio = boost::asio;

namespace {

class DeadlineService : public asio::io_context::service, public Deadlines {
 public:
  static inline asio::io_context::id id;

  explicit DeadlineService(asio::io_context& io) : asio::io_context::service(io), timer_(io) {}

  Handle add(Clock::time_point at, std::move_only_function<void()> expired) override {
    std::lock_guard lock(mutex_);
    const Handle handle{at, ++last_id_};
    // The id keeps limits with the same end time apart, in the order they were added.
    kept_.emplace(Key{at, handle.id}, std::move(expired));
    if (!stopped_ && (!armed_ || at < armed_at_)) arm(at);
    return handle;
  }

  bool cancel(const Handle& handle) override {
    if (handle.id == 0) return false;
    std::move_only_function<void()> dropped;  // destroyed outside the lock
    std::lock_guard lock(mutex_);
    auto it = kept_.find(Key{handle.at, handle.id});
    if (it == kept_.end()) return false;
    dropped = std::move(it->second);
    // The timer stays set even if this was the earliest limit: it then fires, finds nothing due
    // and is set for the next.
    kept_.erase(it);
    return true;
  }

 private:
  using Key = std::pair<Clock::time_point, std::uint64_t>;

  void shutdown() override {
    std::map<Key, std::move_only_function<void()>> dropped;
    std::lock_guard lock(mutex_);
    stopped_ = true;
    dropped.swap(kept_);
    timer_.cancel();
  }

  // Called with the lock held.
  void arm(Clock::time_point at) {
    armed_ = true;
    armed_at_ = at;
    // expires_at() cancels the pending wait, but a handler already queued still arrives without an
    // error. If a limit at 10 s armed round 1 and one at 5 s round 2, a late round 1 returns from
    // fire() at once.
    const std::uint64_t round = ++round_;
    timer_.expires_at(at);
    timer_.async_wait([this, round](const boost::system::error_code& ec) {
      if (!ec) fire(round);
    });
  }

  void fire(std::uint64_t round) {
    std::vector<std::move_only_function<void()>> due;
    {
      std::lock_guard lock(mutex_);
      if (round != round_ || stopped_) return;  // set again meanwhile: a newer wait serves
      armed_ = false;
      const auto now = Clock::now();
      while (!kept_.empty() && kept_.begin()->first.first <= now) {
        due.push_back(std::move(kept_.begin()->second));
        kept_.erase(kept_.begin());
      }
      if (!kept_.empty()) arm(kept_.begin()->first.first);
    }
    // Run unlocked, so a callback may itself call add() or cancel().
    for (auto& expired : due) expired();
  }

  std::mutex mutex_;
  asio::steady_timer timer_;
  std::map<Key, std::move_only_function<void()>> kept_;
  std::uint64_t last_id_ = 0;
  std::uint64_t round_ = 0;
  Clock::time_point armed_at_{};
  bool armed_ = false;
  bool stopped_ = false;
};

}  // namespace

Deadlines& deadlines_of(asio::io_context& io) { return asio::use_service<DeadlineService>(io); }

Deadlines& deadlines_of(Runtime& runtime) { return deadlines_of(runtime.io()); }

}  // namespace corvanite
