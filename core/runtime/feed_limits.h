#pragma once
// The flush period and the caps of every feed that reaches the UI in batches, in one
// place: the live sessions' entry batches, the streaming progress batches and the local
// servers' feeds (FeedBatcher, core/runtime/feed_batcher.h) all read theirs from here.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace corvanite {

struct FeedLimits {
  //! How long a batch's first entry waits for others before the batch leaves; 0 means the
  //! batch is not on a timer: it leaves as soon as its feed runs, with whatever was queued.
  std::chrono::milliseconds period;
  //! A batch never holds more entries than this...
  std::size_t max_entries;
  //! ...nor more counted bytes than this, except an entry bigger on its own, which goes
  //! alone in its batch.
  std::uint64_t max_bytes;
};

//! The live sessions (WebSocket, MQTT, Socket.IO, GraphQL subscriptions, gRPC calls):
//! one event at most every 50 ms, at once when 2,000 entries are held or their kept text
//! would pass 4 MiB.
inline constexpr FeedLimits kLiveFeedLimits{std::chrono::milliseconds{50}, 2000, 4ull * 1024 * 1024};

//! The streaming progress batches: the live sessions' period and entry cap, and 2 MiB of
//! event data. A stream's batch counts the events beyond either cap as dropped instead of
//! sending early, so that a fast stream cannot flood the UI.
inline constexpr FeedLimits kStreamFeedLimits{kLiveFeedLimits.period, kLiveFeedLimits.max_entries,
                                              2ull * 1024 * 1024};

//! The capture proxy's exchange updates and the chaos log's rows: a row waits 60 ms for
//! the rows that follow it. They are bounded by bytes, one bridge event of 4 MiB like the
//! live sessions; the entry cap only keeps a batch of rows that count next to nothing
//! finite. An update or a row carries at least its id, state and times, some 64 bytes of
//! JSON, so 4 MiB holds at most 65,536 of them and the byte cap binds first for every
//! row that counts its real size.
inline constexpr FeedLimits kCaptureFeedLimits{std::chrono::milliseconds{60}, 65536, 4ull * 1024 * 1024};

//! The webhook receiver's hits: not on a timer. Each hit leaves as soon as it arrives,
//! together with the hits queued behind it, at most 500 in one batch and the bytes of
//! one bridge event.
inline constexpr FeedLimits kWebhookHitFeedLimits{std::chrono::milliseconds{0}, 500, 4ull * 1024 * 1024};

}  // namespace corvanite
