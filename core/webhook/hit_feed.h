#pragma once
// The webhook feed: captured hits go from the capture into one unbounded queue (a put
// never waits), and one long-lived task, the hit feed, takes them out in batches, has
// each batch stored and then tells the subscribers the stored hits in one `hits` event.
// There is no timer: a hit that meets an idle feed is stored and told at once, and the
// hits that arrive while a batch is being stored form the next batch. The subscribers
// also hear the receiver's status changes.

#include <cstddef>
#include <cstdint>

#include "core/webhook/hit_store.h"
#include "core/webhook/receiver.h"
#include "core/webhook/webhook_event.h"

namespace corvanite {

class Runtime;

//! The most hits stored (and told) together.
inline constexpr std::size_t kHitBatchSize = 500;

//! Hands every subscriber its copy of the event; those whose channel refuses are dropped.
void broadcast_webhook_event(WebhookServer& server, WebhookEvent event);

//! Adds a subscriber at the end of the list; its id (from 1, never reused).
std::uint64_t subscribe_webhook_events(WebhookServer& server, SubscriberList<WebhookEvent>::Callback callback);

//! Removes the subscriber with that id; an unknown id changes nothing.
void unsubscribe_webhook_events(WebhookServer& server, std::uint64_t id);

//! Creates the hit queue and starts the hit feed, unless they exist: the first
//! successful start of the receiver makes them, and they live on across stops and
//! restarts until the engine shuts down.
void start_hit_feed(WebhookServer& server, Runtime& runtime);

//! Puts a captured hit into the queue without waiting. False (the hit dropped) when
//! there is no queue yet or its feed has ended.
bool queue_captured_hit(WebhookServer& server, CapturedHit hit);

//! Batches the feed has handed to the store so far (a batch stored hit by hit after a
//! failure counts once).
std::uint64_t hit_batches_started(WebhookServer& server);

//! Stops the feed and waits up to `wait` for it to end (the engine's shutdown).
void stop_hit_feed(WebhookServer& server, std::chrono::milliseconds wait);

}  // namespace corvanite
