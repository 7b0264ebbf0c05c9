#include "core/loadtest/client/load_client.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include "core/loadtest/client/load_connect.h"
#include "core/loadtest/client/load_http1.h"
#include "core/loadtest/client/load_http2.h"

namespace corvanite {

namespace asio = boost::asio;

LoadConnectionSlots::LoadConnectionSlots(std::size_t endpoints) : entries_(endpoints) {}
LoadConnectionSlots::~LoadConnectionSlots() = default;
LoadConnectionSlots::LoadConnectionSlots(LoadConnectionSlots&&) noexcept = default;
LoadConnectionSlots& LoadConnectionSlots::operator=(LoadConnectionSlots&&) noexcept = default;

void LoadConnectionSlots::empty(std::size_t endpoint) {
  if (endpoint < entries_.size()) entries_[endpoint].reset();
}

void LoadConnectionSlots::empty_all() {
  for (auto& entry : entries_) entry.reset();
}

namespace {

asio::awaitable<LoadSendResult> send_http1(const LoadRequestTemplate& request, LoadEndpoint& endpoint,
                                           LoadConnectionSlots& slots, const std::shared_ptr<LoadStatsShard>& shard,
                                           const LoadSampleState& samples) {
  std::unique_ptr<LoadHttp1Connection>& slot = slots.entries()[request.endpoint];
  // A connection the server ended since the last request is replaced without a failure.
  if (slot && !slot->ready()) slot.reset();
  if (!slot) {
    auto opened = co_await load_client_connect(endpoint, shard, endpoint.connect_limit);
    if (!opened) co_return std::unexpected(std::move(opened).error());
    slot = std::make_unique<LoadHttp1Connection>(std::move(*opened));
  }
  auto exchanged = co_await slot->exchange(request, samples);
  if (!exchanged) {
    slot.reset();
    co_return std::unexpected(std::move(exchanged).error());
  }
  if (exchanged->close_after) slot.reset();
  co_return std::move(exchanged->response);
}

//! Ends an opening of the slot's connection however it ends (done, failed, dropped):
//! the next waiters, in arrival order, look at the slot again.
struct LoadSlotOpening {
  LoadHttp2Slot& slot;
  ~LoadSlotOpening() {
    std::deque<std::function<void()>> waiters;
    {
      std::lock_guard hold(slot.lock);
      slot.opening = false;
      waiters.swap(slot.waiters);
    }
    for (auto& wake : waiters) wake();
  }
};

using LoadSlotTurn = asio::experimental::concurrent_channel<void(boost::system::error_code)>;
using LoadSenderResult = std::expected<std::shared_ptr<LoadH2Sender>, LoadClientFailure>;

//! What a user finds in the slot, under one short hold of its mutex.
enum class LoadSlotFinding : std::uint8_t { Live, OpenIt, WaitForOpening };

LoadSlotFinding look_into_slot(LoadHttp2Slot& slot, std::shared_ptr<LoadH2Sender>& live,
                               const std::shared_ptr<LoadSlotTurn>& turn) {
  std::lock_guard hold(slot.lock);
  if (slot.sender && !slot.sender->connection().closed()) {
    live = slot.sender;
    return LoadSlotFinding::Live;
  }
  if (!slot.opening) {
    slot.opening = true;
    return LoadSlotFinding::OpenIt;
  }
  slot.waiters.emplace_back([turn] { turn->try_send(boost::system::error_code{}); });
  return LoadSlotFinding::WaitForOpening;
}

//! Opens the slot's next connection; the user that found the slot empty or closed does
//! this while the others wait.
asio::awaitable<LoadSenderResult> open_slot_connection(LoadEndpoint& endpoint, LoadHttp2Slot& slot,
                                                       std::shared_ptr<LoadStatsShard> shard) {
  LoadSlotOpening opening{slot};
  auto opened = co_await load_client_connect(endpoint, std::move(shard), endpoint.connect_limit);
  if (!opened) co_return std::unexpected(std::move(opened).error());
  auto connection = co_await LoadH2Connection::open(std::move(*opened));
  if (!connection) co_return std::unexpected(std::move(connection).error());
  auto sender = std::make_shared<LoadH2Sender>(std::move(*connection));
  std::shared_ptr<LoadH2Sender> replaced;
  {
    std::lock_guard hold(slot.lock);
    replaced = slot.sender;
    slot.sender = sender;
  }
  co_return LoadSenderResult(std::move(sender));
}

//! A handle onto the slot's live connection, opening one when the slot has none.
asio::awaitable<LoadSenderResult> http2_slot_sender(LoadEndpoint& endpoint, LoadHttp2Slot& slot,
                                                    const std::shared_ptr<LoadStatsShard>& shard) {
  const auto executor = co_await asio::this_coro::executor;
  std::shared_ptr<LoadH2Sender> live;
  for (;;) {
    auto turn = std::make_shared<LoadSlotTurn>(executor, 1);
    const LoadSlotFinding finding = look_into_slot(slot, live, turn);
    if (finding == LoadSlotFinding::Live) break;
    if (finding == LoadSlotFinding::OpenIt) {
      LoadSenderResult opened = co_await open_slot_connection(endpoint, slot, shard);
      co_return opened;
    }
    // Another user is opening the connection: wait for it in arrival order (a user that
    // gives up meanwhile leaves the wait).
    auto [ec] = co_await turn->async_receive(asio::as_tuple(asio::use_awaitable));
    if (ec) {
      co_return std::unexpected(
          classify_load_error(LoadExchangeError{LoadExchangeCategory::Canceled, {}, {}, false}));
    }
  }
  co_return LoadSenderResult(std::move(live));
}

//! Tells the connection that the user gave up, unless the outcome arrived.
struct LoadH2Abandon {
  std::shared_ptr<LoadH2Sender> clone;
  std::shared_ptr<LoadH2Exchange> exchange;
  bool settled = false;
  ~LoadH2Abandon() {
    if (settled) return;
    auto connection = clone->shared();
    asio::post(connection->strand(), [connection, exchange = std::move(exchange)] { connection->abandon(exchange); });
  }
};

asio::awaitable<LoadSendResult> send_http2(const LoadRequestTemplate& request, LoadEndpoint& endpoint,
                                           const std::shared_ptr<LoadStatsShard>& shard,
                                           const LoadSampleState& samples, std::uint32_t vu_index) {
  LoadHttp2Slot& slot = *endpoint.http2_pool[vu_index % endpoint.http2_pool.size()];
  LoadSenderResult sender = co_await http2_slot_sender(endpoint, slot, shard);
  if (!sender) co_return std::unexpected(std::move(sender).error());
  const auto user = co_await asio::this_coro::executor;
  auto exchange = std::make_shared<LoadH2Exchange>(user, request.http2_head);
  exchange->kept_body_bytes = request.kept_body_bytes;
  std::shared_ptr<LoadH2Connection> connection = (*sender)->shared();
  LoadH2Abandon abandon{std::move(*sender), exchange};
  // The clone goes with the exchange too, so that the connection lasts as long as it.
  asio::co_spawn(connection->strand(), connection->exchange(exchange), asio::detached);
  auto [ec, result] = co_await exchange->done.async_receive(asio::as_tuple(asio::use_awaitable));
  if (ec) co_return std::unexpected(classify_load_error(LoadExchangeError{LoadExchangeCategory::Canceled, {}, {}, false}));
  abandon.settled = true;
  if (result && result->body && !samples.keeps_body(result->status)) result->body.reset();
  co_return std::move(result);
}

}  // namespace

// Hands over the protocol's own exchange (no coroutine frame of its own a request); the
// arguments are the caller's, alive while it waits.
asio::awaitable<LoadSendResult> load_client_send(const LoadRequestTemplate& request, LoadEndpoint& endpoint,
                                                 LoadConnectionSlots& slots,
                                                 const std::shared_ptr<LoadStatsShard>& shard,
                                                 const LoadSampleState& samples, std::uint32_t vu_index) {
  if (!endpoint.http2_pool.empty()) return send_http2(request, endpoint, shard, samples, vu_index);
  return send_http1(request, endpoint, slots, shard, samples);
}

}  // namespace corvanite
