/*
 * Builds the entries of a live session and sends them through the batch's channel. A push goes
 * through begin_entry, which stamps and counts the entry, keeps a bounded part of its payload and
 * may flush older entries; the finished entry is then appended. Subscription and close events
 * flush pending entries first, so the receiver sees events in order. The batch holds the shared
 * state, and closing it detaches the channel.
 */
#include "core/protocols/live/live_batch.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/util/json_check.h"
#include "core/util/utf8.h"

namespace corvanite {

double elapsed_ms_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  if (to <= from) return 0.0;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
  // Whole seconds and the remainder are converted apart, so that a long span keeps its fine
  // digits: 1,500,000,250 ns gives 1000 + 500.00025 = 1500.00025.
  return static_cast<double>(ns / 1'000'000'000) * 1000.0 + static_cast<double>(ns % 1'000'000'000) / 1'000'000.0;
}

double unix_now_ms() {
  const auto us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return static_cast<double>(us) / 1000.0;
}

std::string spaced_hex(std::string_view bytes, std::size_t max_bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const std::size_t n = std::min(bytes.size(), max_bytes);
  std::string out;
  // Without this return, n * 3 - 1 would wrap around for n = 0. For n = 4,096 it is the 12,287
  // characters of the result.
  if (n == 0) return out;
  out.reserve(n * 3 - 1);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += ' ';
    // Made unsigned first: where char is signed, a byte such as 0xff would give a negative index
    // into the digits.
    const auto b = static_cast<unsigned char>(bytes[i]);
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0f];
  }
  return out;
}

bool looks_like_json_document(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  // Bare scalars such as 42 or "hi" are valid JSON but are turned away here, before the costlier
  // check of the whole text.
  if (i == text.size() || (text[i] != '{' && text[i] != '[')) return false;
  return is_single_json_value(text);
}

namespace {

KeptPayload kept_as_hex(std::string_view payload) {
  KeptPayload kept;
  kept.hex = spaced_hex(payload, kKeptHexBytes);
  kept.hex_truncated = payload.size() > kKeptHexBytes;
  return kept;
}

}  // namespace

KeptPayload keep_payload(std::string_view payload, PayloadForm form) {
  KeptPayload kept;
  // Validity is judged on the whole payload, not on the part kept, so one bad byte after the first
  // 65,536 still makes it hex. Text that is cut skips the JSON test.
  if (form != PayloadForm::Hex && is_valid_utf8(payload)) {
    if (payload.size() <= kKeptTextBytes) {
      kept.data = std::string(payload);
      kept.is_json = form == PayloadForm::TextOrHex && looks_like_json_document(payload);
    } else {
      kept.data = std::string(utf8_prefix(payload, kKeptTextBytes));
      kept.data_truncated = true;
    }
    return kept;
  }
  return kept_as_hex(payload);
}

KeptPayload keep_payload(std::string&& payload, PayloadForm form) {
  // These cases keep a bounded copy, so there is nothing to gain from taking the string.
  if (form == PayloadForm::Hex || payload.size() > kKeptTextBytes) return keep_payload(std::string_view(payload), form);
  if (!is_valid_utf8(payload)) return kept_as_hex(payload);
  KeptPayload kept;
  // The test has to read the payload before the next line moves it away.
  kept.is_json = form == PayloadForm::TextOrHex && looks_like_json_document(payload);
  kept.data = std::move(payload);
  return kept;
}

LivePacket live_packet_new(std::string_view kind) {
  LivePacket packet;
  packet.kind = std::string(kind);
  return packet;
}

LivePacket live_packet_with_tag(LivePacket packet, std::string_view tag) {
  packet.tags.emplace_back(tag);
  return packet;
}

LivePacket live_packet_with_note(LivePacket packet, std::string_view note) {
  packet.note = std::string(note);
  return packet;
}

void LiveBatchTraits::count(LiveStats& stats, bool sent, std::uint64_t payload_bytes) {
  if (sent) {
    ++stats.sent;
    stats.sent_bytes += payload_bytes;
  } else {
    ++stats.received;
    stats.received_bytes += payload_bytes;
  }
}

void LiveBatchTraits::send_entries(LiveEventSink& sink, std::vector<LiveEntry> entries, const LiveStats& stats) {
  if (sink) sink(LiveEntriesEvent{std::move(entries), stats});
}

namespace {

template <class Payload>
void push_entry(LiveBatch& batch, LiveDirection direction, LivePacket packet, Payload&& payload) {
  std::optional<bool> sent;
  // Info entries leave `sent` empty, so they get a number and times but do not change the sent and
  // received totals.
  if (direction != LiveDirection::Info) sent = direction == LiveDirection::Sent;
  // Read before the payload is forwarded, as begin_entry may move the string out. It is the full
  // length, even when less is kept.
  const std::size_t payload_size = payload.size();
  auto [stamp, kept] = begin_entry(batch, sent, std::forward<Payload>(payload), PayloadForm::TextOrHex);
  LiveEntry entry;
  entry.seq = stamp.seq;
  entry.direction = direction;
  entry.kind = std::move(packet.kind);
  entry.control = packet.control;
  entry.at_ms = stamp.at_ms;
  entry.elapsed_ms = stamp.elapsed_ms;
  entry.delta_ms = stamp.delta_ms;
  entry.size = clipped_size(payload_size);
  entry.name = std::move(packet.name);
  entry.data = std::move(kept.data);
  entry.data_truncated = kept.data_truncated;
  entry.is_json = kept.is_json;
  entry.hex = std::move(kept.hex);
  entry.hex_truncated = kept.hex_truncated;
  entry.tags = std::move(packet.tags);
  entry.note = std::move(packet.note);
  // Appended after begin_entry, which may have flushed and emptied the list; the entry then opens
  // the new batch, whose pending_bytes already includes it.
  batch.entries.push_back(std::move(entry));
}

}  // namespace

void push_live_entry(LiveBatch& batch, LiveDirection direction, LivePacket packet, std::string_view payload) {
  push_entry(batch, direction, std::move(packet), payload);
}

void push_live_entry_taking_payload(LiveBatch& batch, LiveDirection direction, LivePacket packet,
                                    std::string&& payload) {
  push_entry(batch, direction, std::move(packet), std::move(payload));
}

void push_info_entry(LiveBatch& batch, std::string_view kind, std::optional<std::string> note) {
  LivePacket packet = live_packet_new(kind);
  packet.note = std::move(note);
  push_live_entry(batch, LiveDirection::Info, std::move(packet), {});
}

void emit_subscriptions(LiveBatch& batch, const std::vector<LiveSubscription>& subscriptions) {
  LiveSubscriptionsEvent event{subscriptions};
  // Entries pushed earlier must reach the channel before this event.
  flush_if_dirty(batch);
  if (batch.channel) batch.channel(std::move(event));
}

void close_live_batch(LiveBatch&& batch, LiveCloseKind kind, std::string message) {
  flush_if_dirty(batch);
  // Refreshed here because a batch that is not dirty skips the flush, which would leave the time
  // of the previous one in the closing totals.
  batch.stats.connected_ms = elapsed_ms_between(batch.opened_at, std::chrono::steady_clock::now());
  if (batch.channel) batch.channel(LiveClosedEvent{kind, std::move(message), batch.stats});
  // With an empty channel, a later flush or event finds no receiver and sends nothing.
  batch.channel = nullptr;
  batch.entries.clear();
}

}  // namespace corvanite
