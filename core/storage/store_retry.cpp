#include "core/storage/store_retry.h"

#include <string_view>
#include <utility>

#include <SQLiteCpp/Exception.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <sqlite3.h>

#include "core/storage/database.h"
#include "core/storage/history.h"

namespace corvanite {

bool is_worth_trying_again(const std::exception& error) noexcept {
  if (is_database_busy(error)) return true;
  const auto* sqlite_error = dynamic_cast<const SQLite::Exception*>(&error);
  return sqlite_error != nullptr && (sqlite_error->getErrorCode() & 0xff) == SQLITE_FULL;
}

bool is_worth_trying_again(const CoreError& error) noexcept {
  if (error.kind != CoreErrorKind::StorageError) return false;
  for (const int code : {SQLITE_BUSY, SQLITE_LOCKED, SQLITE_FULL}) {
    if (error.message == std::string_view(sqlite3_errstr(code))) return true;
  }
  return false;
}

boost::asio::awaitable<bool> pause_before_next_try(std::chrono::milliseconds delay) {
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
