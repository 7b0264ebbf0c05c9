#pragma once
// The capture log's live feed: every change of a stored exchange queues a copy of its
// summary; the feed gathers them for 60 ms after the first one and pushes them to the
// proxy's subscribers as one `exchanges` event, each exchange once with its newest copy,
// in the order each first appeared in the window. It rides the servers' feed batcher
// (core/runtime/feed_batcher.h), so recorders on any thread never wait for the
// interface. Started once, it runs for the rest of the application's life: stopping the
// proxy does not stop it.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/proxy/proxy_types.h"
#include "core/proxy/store/exchange_records.h"
#include "core/runtime/feed_limits.h"
#include "core/runtime/subscriber_list.h"

namespace corvanite {

class Runtime;
struct ProxyServer;

//! Starts the feed on `runtime` unless it was started before (the first start of the
//! listener and the first subscription both call it); `limits` are the capture feeds'
//! unless a test sets others. Summaries queued before it starts are dropped: nobody
//! could have received them.
void start_exchange_notifier(ProxyServer& server, std::shared_ptr<Runtime> runtime,
                             FeedLimits limits = kCaptureFeedLimits);

//! Queues a summary for the next `exchanges` event. Never blocks, never fails; dropped
//! while the feed has not started.
void notify_exchange(ProxyServer& server, ProxyExchangeSummary summary);

//! One batch as it leaves: the newest copy of each exchange, in the order of each
//! exchange's first copy.
std::vector<ProxyExchangeSummary> newest_summary_per_exchange(std::vector<ProxyExchangeSummary> batch);

//! Adds a subscriber of the proxy's events (starting the feed on `runtime`) and returns
//! its id: 1 for the first of the run, never reused. It receives nothing before the next
//! event; a callback that answers false is dropped.
std::uint64_t subscribe_proxy_events(ProxyServer& server, std::shared_ptr<Runtime> runtime,
                                     SubscriberList<ProxyEvent>::Callback callback);

//! Removes the subscriber with that id; an id nobody holds changes nothing.
void unsubscribe_proxy_events(ProxyServer& server, std::uint64_t id);

}  // namespace corvanite
