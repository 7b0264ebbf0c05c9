#include "core/storage/store_retry.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include <SQLiteCpp/Exception.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include "core/runtime/task_group.h"
#include "core/storage/database.h"
#include "core/storage/db_lane.h"
#include "core/storage/history.h"

namespace corvanite {

bool is_worth_trying_again(const std::exception& error) noexcept {
  if (is_database_busy(error)) return true;
  const auto* sqlite_error = dynamic_cast<const SQLite::Exception*>(&error);
  return sqlite_error != nullptr && (sqlite_error->getErrorCode() & 0xff) == SQLITE_FULL;
}

bool is_worth_trying_again(const CoreError& error) noexcept {
  if (is_database_held(error)) return true;
  return error.kind == CoreErrorKind::StorageError && (error.storage_code & 0xff) == SQLITE_FULL;
}

CoreError database_held_error() {
  return CoreError{CoreErrorKind::StorageError,
                   fmt::format("{}: another program holds the database", sqlite3_errstr(SQLITE_BUSY)), SQLITE_BUSY};
}

std::optional<std::chrono::milliseconds> HeldWriteTries::next_pause(const DbHandle& db,
                                                                    std::chrono::steady_clock::time_point first,
                                                                    std::chrono::steady_clock::time_point now,
                                                                    const CoreError& failure) const noexcept {
  if (!tries_again(failure) || db.busy_waits_stopped()) return std::nullopt;
  if (!within) return pause;
  const auto left = first + *within - now;
  if (left <= std::chrono::steady_clock::duration::zero()) return std::nullopt;
  // The last try begins as the time runs out, so that a holder letting go just before
  // is still seen.
  return std::min(pause, std::chrono::ceil<std::chrono::milliseconds>(left));
}

boost::asio::awaitable<bool> pause_before_next_try(std::chrono::milliseconds delay) {
  // A cancel that came while a try ran (no wait to end then) ends the tries here.
  if (co_await task_cancelled()) co_return false;
  boost::asio::steady_timer pause(co_await boost::asio::this_coro::executor, delay);
  auto [paused] = co_await pause.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  co_return !paused;
}

WaitingWrites::Place WaitingWrites::take(const std::shared_ptr<WaitingWrites>& writes, std::uint64_t bytes) {
  if (!writes) return {};
  const auto kept_entries = static_cast<std::uint64_t>(kHistoryEntriesKept);
  std::uint64_t count = writes->count_.load(std::memory_order_relaxed);
  do {
    if (count >= kept_entries) return {};
  } while (!writes->count_.compare_exchange_weak(count, count + 1, std::memory_order_relaxed));
  std::uint64_t held = writes->bytes_.load(std::memory_order_relaxed);
  do {
    if (bytes > kHistoryOffloadBudget || held > kHistoryOffloadBudget - bytes) {
      writes->count_.fetch_sub(1, std::memory_order_relaxed);
      return {};
    }
  } while (!writes->bytes_.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
  return Place(writes, bytes);
}

bool WaitingWrites::add(WaitingWrite write) {
  // A place that does not own this (its queue holds it): no cycle.
  std::shared_ptr<WaitingWrites> self(std::shared_ptr<WaitingWrites>(), this);
  Place place = take(self, write.bytes);
  if (!place) {
    spdlog::warn("A {} was given up: more writes wait for the database than the history keeps", write.what);
    return false;
  }
  const std::lock_guard lock(queue_mutex_);
  queue_.emplace_back(std::move(write), std::move(place));
  return true;
}

WaitingWrites::~WaitingWrites() {
  if (queue_.empty()) return;
  spdlog::error("{} write(s) waiting for the database were dropped: the first a {}", queue_.size(),
                queue_.front().first.what);
}

bool WaitingWrites::queued() const {
  const std::lock_guard lock(queue_mutex_);
  return !queue_.empty() || trying_;
}

bool WaitingWrites::try_queued() {
  std::vector<std::pair<WaitingWrite, Place>> written_now;
  bool more = false;
  for (;;) {
    std::pair<WaitingWrite, Place> front;
    {
      const std::lock_guard lock(queue_mutex_);
      if (queue_.empty()) break;
      front = std::move(queue_.front());
      queue_.pop_front();
      trying_ = true;
    }
    // Out of the queue while it is tried: a send lane or an io thread that adds a write
    // meanwhile does not wait for this one.
    Status written = try_at_once(front.first.write);
    const bool again = !written && HeldWriteTries::until_written().tries_again(written.error());
    if (!again && written) written_now.push_back(std::move(front));
    if (!again && !written) spdlog::warn("A {} was given up: {}", front.first.what, written.error().display());
    {
      const std::lock_guard lock(queue_mutex_);
      // Back at the front, ahead of any that came meanwhile: the order stays.
      if (again) queue_.push_front(std::move(front));
      trying_ = false;
    }
    tried_.notify_all();
    if (again) {
      more = true;
      break;
    }
  }
  if (written_now.empty()) return more;
  // Inside a batch of the lane the batch's one commit decides: what it did not keep waits
  // again, at the front, in its order.
  DbLane::when_batch_done([this, written_now = std::move(written_now)](const Status& batch) mutable {
    if (batch) return;
    const std::lock_guard lock(queue_mutex_);
    for (auto it = written_now.rbegin(); it != written_now.rend(); ++it) {
      if (is_worth_trying_again(batch.error())) {
        queue_.push_front(std::move(*it));
      } else {
        spdlog::warn("A {} was given up: {}", it->first.what, batch.error().display());
      }
    }
  });
  return more || queued();
}

std::vector<WaitingWrite> WaitingWrites::take_queued() {
  std::unique_lock lock(queue_mutex_);
  // A try on its way ends at once (it does not wait for the database): its write is either
  // back in the queue or written.
  tried_.wait(lock, [this] { return !trying_; });
  std::vector<WaitingWrite> taken;
  for (auto& [write, place] : queue_) taken.push_back(std::move(write));
  queue_.clear();
  return taken;
}

WaitingWrites::Place::Place(Place&& other) noexcept
    : writes_(std::exchange(other.writes_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

WaitingWrites::Place& WaitingWrites::Place::operator=(Place&& other) noexcept {
  if (this != &other) {
    give_back();
    writes_ = std::exchange(other.writes_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

WaitingWrites::Place::~Place() { give_back(); }

void WaitingWrites::Place::give_back() noexcept {
  if (!writes_) return;
  writes_->bytes_.fetch_sub(bytes_, std::memory_order_relaxed);
  writes_->count_.fetch_sub(1, std::memory_order_relaxed);
  writes_.reset();
}

}  // namespace corvanite
