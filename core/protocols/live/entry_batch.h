#pragma once
// The batch in front of a session's event channel, one template for every entry kind: the
// live sessions' `LiveEntry` with `LiveStats`, and the WebSocket session's frames with
// their totals. Entries are numbered, timed and counted as they are pushed; the pending
// ones leave as one event on the session's 50 ms tick, at once when 2,000 are held or
// their kept text would pass 4 MiB, and before any event that must follow them.
//
// A batch belongs to one session task, which alone pushes, flushes and closes it: no lock.
//
// `Traits` gives the entry and totals records and the protocol's words:
//   using Entry; using Stats;                        // Stats has `connected_ms` (f64)
//   static void count(Stats&, bool sent, std::uint64_t payload_bytes);
//   static void send_entries(Sink&, std::vector<Entry>, const Stats&);
//   using Sink;                                      // the session's event channel

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/runtime/feed_limits.h"

namespace corvanite {

//! The session's tick that sends the pending entries.
inline constexpr std::chrono::milliseconds kBatchFlushPeriod = kLiveFeedLimits.period;
//! A batch is flushed before it would hold more entries than this...
inline constexpr std::size_t kBatchMaxEntries = kLiveFeedLimits.max_entries;
//! ...or more kept payload text (`data` plus `hex`) than this many bytes.
inline constexpr std::uint64_t kBatchMaxPendingBytes = kLiveFeedLimits.max_bytes;
//! A text payload keeps at most this many bytes (cut on a character boundary).
inline constexpr std::size_t kKeptTextBytes = 65536;
//! A binary payload shows at most this many bytes as hex (12,287 characters).
inline constexpr std::size_t kKeptHexBytes = 4096;

//! Milliseconds between two monotonic instants, as f64; 0 when `to` is earlier.
double elapsed_ms_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to);

//! The wall clock as Unix time in microseconds divided by 1,000.
double unix_now_ms();

//! How a payload is kept for display.
enum class PayloadForm {
  TextOrHex,       //!< valid UTF-8 as text with the JSON test, anything else as hex
  TextWithoutJson, //!< as TextOrHex, never marked JSON (a close frame's reason)
  Hex,             //!< always hex, even valid UTF-8 (binary, ping and pong frames)
};

struct KeptPayload {
  std::string data;
  bool data_truncated = false;
  bool is_json = false;
  std::string hex;
  bool hex_truncated = false;
  std::uint64_t text_size() const { return data.size() + hex.size(); }
};

//! What an entry keeps of its payload (the first 65,536 bytes of text, the first 4,096
//! bytes as spaced lower-case hex).
KeptPayload keep_payload(std::string_view payload, PayloadForm form);
//! The same, taking the payload: a text kept whole becomes `data` without a copy.
KeptPayload keep_payload(std::string&& payload, PayloadForm form);

//! The first `max_bytes` bytes as two lower-case hex digits each, separated by one space.
std::string spaced_hex(std::string_view bytes, std::size_t max_bytes);

//! The "is JSON" test of a kept text: after leading white space it opens with `{` or `[`,
//! and the whole text is one JSON value.
bool looks_like_json_document(std::string_view text);

template <class Traits>
struct EntryBatch {
  using Entry = typename Traits::Entry;
  using Stats = typename Traits::Stats;
  using Sink = typename Traits::Sink;
  using Clock = std::chrono::steady_clock;

  explicit EntryBatch(Sink sink) : channel(std::move(sink)) {}

  std::vector<Entry> entries;                //!< not sent yet
  Clock::time_point opened_at = Clock::now();
  std::optional<Clock::time_point> last_at;  //!< the latest entry's instant
  Sink channel;
  std::uint64_t pending_bytes = 0;           //!< kept text of `entries`
  Stats stats{};                             //!< running totals
  std::uint32_t seq = 0;                     //!< the last number given
  bool dirty = false;                        //!< entries added since the last flush
};

//! Sends the pending entries with a copy of the totals, even when there are none.
template <class Traits>
void flush_entry_batch(EntryBatch<Traits>& batch) {
  batch.dirty = false;
  batch.pending_bytes = 0;
  batch.stats.connected_ms = elapsed_ms_between(batch.opened_at, std::chrono::steady_clock::now());
  auto entries = std::exchange(batch.entries, {});
  Traits::send_entries(batch.channel, std::move(entries), batch.stats);
}

//! The session's tick: flushes only a dirty batch.
template <class Traits>
void flush_if_dirty(EntryBatch<Traits>& batch) {
  if (batch.dirty) flush_entry_batch(batch);
}

//! The times and number of an entry about to be pushed.
struct EntryStamp {
  std::uint32_t seq = 0;
  double at_ms = 0;
  double elapsed_ms = 0;
  double delta_ms = 0;
};

//! Records one entry: numbers it, counts it (`sent` true or false; no direction counts
//! nothing), keeps its payload (`keep()` gives what is kept of the `payload_bytes` bytes),
//! flushes first when the batch is full, and returns the stamp and the kept payload for
//! the caller to build the entry from. The caller then appends its entry.
template <class Traits, class Keep>
std::pair<EntryStamp, KeptPayload> begin_entry_kept(EntryBatch<Traits>& batch, std::optional<bool> sent,
                                                    std::uint64_t payload_bytes, Keep keep) {
  const auto now = std::chrono::steady_clock::now();
  const double delta_ms = batch.last_at ? elapsed_ms_between(*batch.last_at, now) : 0.0;
  batch.last_at = now;
  EntryStamp stamp;
  stamp.seq = ++batch.seq;
  batch.dirty = true;
  if (sent) Traits::count(batch.stats, *sent, payload_bytes);
  KeptPayload kept = keep();
  const std::uint64_t text_size = kept.text_size();
  // The counters above already include this entry, so a flush here reports it in its
  // totals while the entry itself opens the next batch.
  if (batch.entries.size() >= kBatchMaxEntries || batch.pending_bytes + text_size > kBatchMaxPendingBytes) {
    flush_entry_batch(batch);
    batch.dirty = true;
    batch.pending_bytes = text_size;
  } else {
    batch.pending_bytes += text_size;
  }
  stamp.at_ms = unix_now_ms();
  stamp.elapsed_ms = elapsed_ms_between(batch.opened_at, now);
  stamp.delta_ms = delta_ms;
  return {stamp, std::move(kept)};
}

//! `begin_entry_kept` with the payload's bytes copied as far as they are kept.
template <class Traits>
std::pair<EntryStamp, KeptPayload> begin_entry(EntryBatch<Traits>& batch, std::optional<bool> sent,
                                               std::string_view payload, PayloadForm form) {
  return begin_entry_kept(batch, sent, payload.size(), [&] { return keep_payload(payload, form); });
}

//! `begin_entry_kept` taking the payload: a text kept whole moves into the entry.
template <class Traits>
std::pair<EntryStamp, KeptPayload> begin_entry(EntryBatch<Traits>& batch, std::optional<bool> sent,
                                               std::string&& payload, PayloadForm form) {
  const std::uint64_t bytes = payload.size();
  return begin_entry_kept(batch, sent, bytes, [&] { return keep_payload(std::move(payload), form); });
}

//! A payload length clipped to u32.
inline std::uint32_t clipped_size(std::size_t bytes) {
  return bytes > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                           : static_cast<std::uint32_t>(bytes);
}

}  // namespace corvanite
