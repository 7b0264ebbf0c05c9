#include "core/proxy/store/exchange_feed.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/proxy/proxy_server.h"
#include "core/runtime/feed_batcher.h"
#include "core/runtime/runtime.h"

namespace corvanite {

//! The feed of one proxy. The runtime is held so that its io_context outlives the
//! batcher, which is closed first when the proxy goes.
struct ProxyExchangeNotifier {
  ProxyExchangeNotifier(std::shared_ptr<Runtime> shared_runtime, FeedLimits limits,
                        FeedBatcher<ProxyExchangeSummary>::Sink sink)
      : runtime(std::move(shared_runtime)), batcher(runtime->io(), limits, std::move(sink)) {}

  std::shared_ptr<Runtime> runtime;
  FeedBatcher<ProxyExchangeSummary> batcher;
};

namespace {

//! What a summary counts against the feed's byte cap: about its JSON text.
std::uint64_t summary_feed_bytes(const ProxyExchangeSummary& s) {
  return 320 + s.id.size() + s.started_at.size() + s.method.size() + s.host.size() + s.path.size() + s.url.size() +
         s.request_content_type.size() + s.response_content_type.size() + s.client_ip.size() +
         (s.error ? s.error->size() : 0) + (s.chaos ? s.chaos->size() : 0);
}

std::shared_ptr<ProxyExchangeNotifier> notifier_of(ProxyServer& server) {
  std::lock_guard lock(server.exchanges.notifier_mutex);
  return server.exchanges.notifier;
}

}  // namespace

void start_exchange_notifier(ProxyServer& server, std::shared_ptr<Runtime> runtime, FeedLimits limits) {
  std::lock_guard lock(server.exchanges.notifier_mutex);
  if (server.exchanges.notifier || !runtime) return;
  // The sink holds the proxy weakly: the proxy owns the feed.
  auto sink = [weak = server.weak_from_this()](std::vector<ProxyExchangeSummary> batch) {
    auto proxy = weak.lock();
    if (!proxy) return;
    broadcast_proxy_event(*proxy, ProxyExchangesEvent{newest_summary_per_exchange(std::move(batch))});
  };
  server.exchanges.notifier = std::make_shared<ProxyExchangeNotifier>(std::move(runtime), limits, std::move(sink));
}

void notify_exchange(ProxyServer& server, ProxyExchangeSummary summary) {
  const auto notifier = notifier_of(server);
  if (!notifier) return;
  const std::uint64_t bytes = summary_feed_bytes(summary);
  (void)notifier->batcher.push(std::move(summary), bytes);
}

std::vector<ProxyExchangeSummary> newest_summary_per_exchange(std::vector<ProxyExchangeSummary> batch) {
  // First the place of each exchange's newest copy, in the order of its first copy (the
  // ids looked at where they stand in the batch), then those copies moved out.
  std::vector<std::size_t> newest;  // index in `batch` of each exchange's newest copy
  newest.reserve(batch.size());
  std::unordered_map<std::string_view, std::size_t> position;  // id -> index in `newest`
  position.reserve(batch.size());
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const auto [at, fresh] = position.try_emplace(batch[i].id, newest.size());
    if (fresh) newest.push_back(i);
    else newest[at->second] = i;
  }
  std::vector<ProxyExchangeSummary> out;
  out.reserve(newest.size());
  for (const std::size_t i : newest) out.push_back(std::move(batch[i]));
  return out;
}

std::uint64_t subscribe_proxy_events(ProxyServer& server, std::shared_ptr<Runtime> runtime,
                                     SubscriberList<ProxyEvent>::Callback callback) {
  start_exchange_notifier(server, std::move(runtime));
  return server.subscribers.add(std::move(callback));
}

void unsubscribe_proxy_events(ProxyServer& server, std::uint64_t id) { (void)server.subscribers.remove(id); }

}  // namespace corvanite
