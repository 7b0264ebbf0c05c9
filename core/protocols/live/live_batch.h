#pragma once
// The live sessions' batch: `LivePacket` describes what a caller knows of one packet,
// `push_live_entry` and `push_info_entry` record entries, `emit_subscriptions` sends the
// MQTT topic filters after the entries pushed before them, and `close_live_batch` ends
// the session's events with its one `closed` event.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/protocols/live/entry_batch.h"
#include "core/protocols/live/live_types.h"

namespace corvanite {

//! What a caller knows about one packet besides its payload bytes.
struct LivePacket {
  std::string kind;  //!< "publish", "event", "next", ...
  std::string name;  //!< topic, event name or subscription; empty unless set
  std::vector<std::string> tags;
  std::optional<std::string> note;
  bool control = false;  //!< protocol housekeeping
};

LivePacket live_packet_new(std::string_view kind);
LivePacket live_packet_with_tag(LivePacket packet, std::string_view tag);
LivePacket live_packet_with_note(LivePacket packet, std::string_view note);

struct LiveBatchTraits {
  using Entry = LiveEntry;
  using Stats = LiveStats;
  using Sink = LiveEventSink;
  static void count(LiveStats& stats, bool sent, std::uint64_t payload_bytes);
  static void send_entries(LiveEventSink& sink, std::vector<LiveEntry> entries, const LiveStats& stats);
};

using LiveBatch = EntryBatch<LiveBatchTraits>;

//! Records a packet sent or received (or noticed, `info`) with its payload bytes.
void push_live_entry(LiveBatch& batch, LiveDirection direction, LivePacket packet, std::string_view payload);
//! `push_live_entry` taking the payload: a text kept whole moves into the entry.
void push_live_entry_taking_payload(LiveBatch& batch, LiveDirection direction, LivePacket packet,
                                    std::string&& payload);

//! Records an `info` entry: no payload, no name, no tags, not control; counts nothing.
void push_info_entry(LiveBatch& batch, std::string_view kind, std::optional<std::string> note);

//! Flushes pending entries, then sends a copy of the subscriptions.
void emit_subscriptions(LiveBatch& batch, const std::vector<LiveSubscription>& subscriptions);

//! Flushes pending entries, then sends the one `closed` event with the final totals.
//! The batch is spent afterwards: its channel is released.
void close_live_batch(LiveBatch&& batch, LiveCloseKind kind, std::string message);

}  // namespace corvanite
