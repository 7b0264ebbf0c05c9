#include "core/webhook/hit_feed.h"

#include <memory>
#include <utility>
#include <vector>

#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include "core/protocols/live/live_queue.h"
#include "core/runtime/blocking.h"
#include "core/runtime/runtime.h"
#include "core/storage/database.h"
#include "core/storage/history.h"
#include "core/storage/kept_writes.h"
#include "core/storage/store_retry.h"
#include "core/webhook/kept_hits.h"

namespace corvanite {

namespace asio = boost::asio;

//! The queue's sending end, shared by every capture.
struct WebhookHitQueue {
  LiveSender<CapturedHit> sender;
};

namespace {

//! What a hit holds in memory while it waits to be stored: its body, its head's text, its
//! summary's texts and its rendered answer, with the rows and the hit itself at their own
//! size, so that a flood of hits without bodies is bounded like one with them.
std::uint64_t queued_hit_bytes(const CapturedHit& hit) {
  const StoredHit& stored = hit.hit;
  const WebhookHitSummary& summary = stored.summary;
  std::uint64_t bytes = sizeof(CapturedHit) + (hit.body ? hit.body->size() : 0) + stored.url.size() +
                        stored.http_version.size() + stored.response_body.size();
  for (const std::string* text : {&summary.id, &summary.inbox_id, &summary.received_at, &summary.method, &summary.path,
                                  &summary.query, &summary.client_ip, &summary.content_type}) {
    bytes += text->size();
  }
  bytes += summary.event.value_or("").size() + summary.source.value_or("").size();
  for (const auto* rows : {&stored.headers, &stored.response_headers}) {
    for (const KeyValueRow& row : *rows) {
      bytes += sizeof(KeyValueRow) + row.id.size() + row.key.size() + row.value.size() + row.description.size();
    }
  }
  return bytes;
}

//! The hits of `hits` that waited are done with (stored, or lost): their places go, and
//! their body files to the sweep (which leaves one that a row or a waiting write names).
//! Hits moved out of `hits` (to be tried again) are passed over.
void let_go_of_body_files(WebhookServer& server, std::vector<CapturedHit>& hits) {
  std::vector<std::string> paths;
  for (auto& hit : hits) {
    if (!hit.waiting) continue;
    if (hit.waiting->body_file) paths.push_back(hit.waiting->body_file->path);
    hit.waiting.reset();
  }
  if (!paths.empty()) sweep_offloaded_files(server.storage, std::move(paths));
}

//! What became of a batch handed to the store: the summaries of the hits stored, and the
//! hits to try again (those the database could not take for now).
struct HitBatchOutcome {
  std::vector<WebhookHitSummary> stored;
  std::vector<CapturedHit> again;
};

//! One batch stored: in one transaction, or, when that fails for a reason of the batch's
//! own, hit by hit, so that one hit the database refuses loses only itself (a failed store
//! leaves its hits as they were, so the batch is not copied for the second try). A batch,
//! or a hit, that meets the database held by another connection (or its disk full) is kept
//! for the next try.
HitBatchOutcome store_hit_batch(WebhookServer& server, std::vector<CapturedHit> batch) {
  HitBatchOutcome outcome;
  bool try_later = false;
  auto stored = server.hit_writer.store(batch, &try_later);
  if (stored) {
    outcome.stored = std::move(*stored);
    let_go_of_body_files(server, batch);
    return outcome;
  }
  if (try_later) {
    outcome.again = std::move(batch);
    return outcome;
  }
  std::size_t lost = 0;
  for (auto& hit : batch) {
    auto single = server.hit_writer.store(std::span<CapturedHit>(&hit, 1), &try_later);
    if (single) {
      for (auto& summary : *single) outcome.stored.push_back(std::move(summary));
    } else if (try_later) {
      outcome.again.push_back(std::move(hit));
    } else {
      ++lost;
    }
  }
  if (lost > 0) {
    spdlog::warn("webhook receiver: {} captured hit(s) could not be stored: {}", lost, stored.error().message);
  }
  let_go_of_body_files(server, batch);
  return outcome;
}

//! Keeps hits that the database did not take before the receiver stopped in the file of
//! writes kept aside; only those that even that cannot keep are dropped, counted in the log.
void keep_hits_aside(const WebhookServer& server, std::vector<CapturedHit> hits) {
  if (hits.empty()) return;
  const std::size_t count = hits.size();
  Result<KeptWritesKept> kept = std::unexpected(CoreError{CoreErrorKind::StorageError, "no file for writes kept aside"});
  if (server.kept_writes) {
    // One entry built at a time, each body in its file first.
    std::vector<KeptWriteMaker> makers;
    makers.reserve(count);
    for (auto& hit : hits) {
      makers.push_back([storage = server.storage, hit = std::move(hit)]() mutable {
        (void)put_hit_body_in_file(storage, hit);
        return kept_hit_entry(hit);
      });
    }
    hits.clear();
    kept = server.kept_writes->keep(std::move(makers));
  }
  if (!kept) {
    spdlog::error("webhook receiver: {} captured hit(s) not stored before the receiver stopped: {}", count,
                  kept.error().display());
    return;
  }
  if (kept->kept > 0) spdlog::info("webhook receiver: {} captured hit(s) kept aside for the next start", kept->kept);
  if (kept->dropped > 0) {
    spdlog::error("webhook receiver: {} captured hit(s) not stored before the receiver stopped: past the bound of {}",
                  kept->dropped, file_limit_text(kKeptWritesFile));
  }
}

asio::awaitable<void> run_webhook_hit_feed(std::shared_ptr<WebhookServer> server, LiveReceiver<CapturedHit> hits,
                                           asio::thread_pool& pool) {
  for (;;) {
    std::optional<CapturedHit> first = co_await hits.receive();
    if (!first) {
      std::vector<CapturedHit> left;
      while (auto queued = hits.try_receive()) left.push_back(std::move(*queued));
      keep_hits_aside(*server, std::move(left));
      co_return;
    }
    std::vector<CapturedHit> batch;
    batch.push_back(std::move(*first));
    while (batch.size() < kHitBatchSize) {
      std::optional<CapturedHit> next = hits.try_receive();
      if (!next) break;
      batch.push_back(std::move(*next));
    }
    server->hit_batches.fetch_add(1, std::memory_order_relaxed);
    // The hits count as held until they are stored or refused, so that hits kept for
    // another try still bound what the receiver takes in.
    std::uint64_t batch_bytes = 0;
    for (const auto& hit : batch) batch_bytes += queued_hit_bytes(hit);
    // The hits are tried as every write kept until written is (store_retry.h): each try
    // fails at once while the database is held, holding the connection's lock only while
    // it runs, and the pause between tries holds no thread. The hits were answered
    // already; the pause is their wait. A try stores what it can and keeps the rest.
    auto pending = std::make_shared<std::vector<CapturedHit>>(std::move(batch));
    auto store = [server, pending]() -> Status {
      HitBatchOutcome outcome = store_hit_batch(*server, std::exchange(*pending, {}));
      if (!outcome.stored.empty()) {
        server->hits_stored.fetch_add(outcome.stored.size(), std::memory_order_relaxed);
        broadcast_webhook_event(*server, WebhookHitsEvent{std::move(outcome.stored)});
      }
      if (outcome.again.empty()) return {};
      // They wait: each body in its file, which their entries name should the engine stop.
      for (auto& hit : outcome.again) (void)put_hit_body_in_file(server->storage, hit);
      *pending = std::move(outcome.again);
      server->store_retries.fetch_add(1, std::memory_order_relaxed);
      return std::unexpected(database_held_error());
    };
    HeldWriteTries tries = HeldWriteTries::until_written();
    tries.pause = server->store_retry_delay;
    auto storing = write_while_held(pool, server->storage.db, tries, std::move(store));
    (void)co_await std::move(storing);
    if (!pending->empty()) {
      // The engine stops: the hits answered and not stored yet, these and those still
      // queued, are kept aside for the next start.
      while (auto queued = hits.try_receive()) pending->push_back(std::move(*queued));
      keep_hits_aside(*server, std::move(*pending));
      co_return;
    }
    server->queued_hit_bytes.fetch_sub(batch_bytes, std::memory_order_relaxed);
  }
}

}  // namespace

void broadcast_webhook_event(WebhookServer& server, WebhookEvent event) {
  server.subscribers.broadcast(std::move(event));
}

std::uint64_t subscribe_webhook_events(WebhookServer& server, SubscriberList<WebhookEvent>::Callback callback) {
  return server.subscribers.add(std::move(callback));
}

void unsubscribe_webhook_events(WebhookServer& server, std::uint64_t id) { (void)server.subscribers.remove(id); }

void start_hit_feed(WebhookServer& server, Runtime& runtime) {
  std::lock_guard lock(server.hit_queue_mutex);
  if (server.hit_queue) return;
  auto strand = asio::make_strand(runtime.io());
  auto [sender, receiver] = make_live_queue<CapturedHit>(std::make_shared<LiveWaker>(strand));
  server.hit_queue = std::make_shared<WebhookHitQueue>(WebhookHitQueue{std::move(sender)});
  auto feed = run_webhook_hit_feed(server.shared_from_this(), std::move(receiver), runtime.blocking_pool());
  server.feed_tasks->spawn(strand, std::move(feed));
}

bool queue_captured_hit(WebhookServer& server, CapturedHit hit) {
  std::shared_ptr<WebhookHitQueue> queue;
  {
    std::lock_guard lock(server.hit_queue_mutex);
    queue = server.hit_queue;
  }
  const std::uint64_t bytes = queued_hit_bytes(hit);
  server.queued_hit_bytes.fetch_add(bytes, std::memory_order_relaxed);
  if (queue && queue->sender.send(std::move(hit))) return true;
  server.queued_hit_bytes.fetch_sub(bytes, std::memory_order_relaxed);
  return false;
}

std::uint64_t hit_batches_started(WebhookServer& server) { return server.hit_batches.load(std::memory_order_relaxed); }

void stop_hit_feed(WebhookServer& server, std::chrono::milliseconds wait) {
  server.feed_tasks->stop();
  (void)server.feed_tasks->wait_empty(wait);
}

}  // namespace corvanite
