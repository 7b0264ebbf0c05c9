// The live batch: numbering, counting, what an entry keeps of its payload, and when the
// pending entries leave as one event.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/protocols/live/live_batch.h"
#include "core/util/json_check.h"

namespace corvanite {
namespace {

//! A batch whose events are collected in order.
struct Recorder {
  std::vector<LiveEvent> events;
  // The callback holds this Recorder's address, so a Recorder must not be copied or moved: the
  // batch would go on writing to the old one's events. The list is declared first so that it
  // exists before the batch and outlasts it.
  LiveBatch batch{[this](LiveEvent e) { events.push_back(std::move(e)); }};

  // Throws when there is no such event or it is of another kind, so a wrong order of events fails
  // the test.
  const LiveEntriesEvent& entries(std::size_t i) const { return std::get<LiveEntriesEvent>(events.at(i)); }
};

// Returns a copy of the newest entry, which stays usable after later pushes grow or flush the
// pending list.
LiveEntry push_one(Recorder& r, LiveDirection direction, std::string_view payload) {
  push_live_entry(r.batch, direction, live_packet_new("publish"), payload);
  return r.batch.entries.back();
}

TEST(LiveBatchTest, EntriesAreNumberedTimedAndCounted) {
  Recorder r;
  LivePacket packet = live_packet_with_tag(live_packet_new("publish"), "QoS 1");
  packet.name = "room/1";
  packet.control = true;
  push_live_entry(r.batch, LiveDirection::Sent, packet, "hello");
  // Copied, because the next push may move the entries in memory.
  const LiveEntry first = r.batch.entries.back();
  EXPECT_EQ(first.seq, 1u);
  // There is no earlier entry to measure from, so the first difference is exactly 0.
  EXPECT_EQ(first.delta_ms, 0.0);
  EXPECT_EQ(first.kind, "publish");
  EXPECT_EQ(first.name, "room/1");
  EXPECT_TRUE(first.control);
  EXPECT_EQ(first.tags, std::vector<std::string>{"QoS 1"});
  EXPECT_EQ(first.size, 5u);
  EXPECT_EQ(first.data, "hello");
  EXPECT_FALSE(first.note.has_value());
  // Tells a wall-clock time in milliseconds since the Unix epoch from one in seconds, or from one
  // counted since the start of the session.
  EXPECT_GT(first.at_ms, 1.6e12);

  // An info entry takes the next number but adds to neither direction's totals, as the counts
  // below show: 5 bytes sent for "hello", 3 received for "abc".
  push_info_entry(r.batch, "ack_timeout", "No acknowledgement within 5000 ms");
  const LiveEntry info = r.batch.entries.back();
  EXPECT_EQ(info.seq, 2u);
  EXPECT_EQ(info.direction, LiveDirection::Info);
  EXPECT_EQ(info.size, 0u);
  EXPECT_EQ(info.data, "");
  EXPECT_EQ(info.hex, "");
  EXPECT_TRUE(info.tags.empty());
  EXPECT_EQ(info.note, "No acknowledgement within 5000 ms");
  EXPECT_GE(info.delta_ms, 0.0);
  EXPECT_GE(info.elapsed_ms, first.elapsed_ms);

  push_one(r, LiveDirection::Received, "abc");
  EXPECT_EQ(r.batch.stats.sent, 1u);
  EXPECT_EQ(r.batch.stats.received, 1u);
  EXPECT_EQ(r.batch.stats.sent_bytes, 5u);
  EXPECT_EQ(r.batch.stats.received_bytes, 3u);
  EXPECT_TRUE(r.events.empty());  // nothing leaves before a flush
}

TEST(LiveBatchTest, TextPayloadsAreKeptUpTo64KiBOnACharacterBoundary) {
  Recorder r;
  // Exactly 65,536 bytes of JSON: kept whole and tested.
  std::string exact = "[\"" + std::string(65536 - 4, 'a') + "\"]";
  // The 4 taken off above are the two brackets and the two quotes.
  ASSERT_EQ(exact.size(), 65536u);
  LiveEntry whole = push_one(r, LiveDirection::Received, exact);
  // Compared inside EXPECT_TRUE so that a failure does not print 64 KiB of text.
  EXPECT_TRUE(whole.data == exact);
  EXPECT_FALSE(whole.data_truncated);
  EXPECT_TRUE(whole.is_json);

  // 65,537 bytes of JSON: cut to 65,536, marked truncated, and no longer tested as JSON.
  std::string over = "[\"" + std::string(65536 - 3, 'a') + "\"]";
  ASSERT_EQ(over.size(), 65537u);
  LiveEntry cut = push_one(r, LiveDirection::Received, over);
  EXPECT_TRUE(cut.data_truncated);
  EXPECT_FALSE(cut.is_json);
  EXPECT_TRUE(cut.data == over.substr(0, 65536));
  // The size is that of the payload as it came, not of the part kept.
  EXPECT_EQ(cut.size, 65537u);
  EXPECT_EQ(cut.hex, "");

  // A two-byte character across the limit is left out whole.
  std::string straddling = std::string(65535, 'a') + "\u00e9";
  ASSERT_EQ(straddling.size(), 65537u);
  // The two bytes of the last character are the 65,536th and 65,537th. Cutting at the limit would
  // keep half of it, so the text ends at 65,535.
  LiveEntry boundary = push_one(r, LiveDirection::Received, straddling);
  EXPECT_TRUE(boundary.data_truncated);
  EXPECT_EQ(boundary.data.size(), 65535u);
}

TEST(LiveBatchTest, BinaryPayloadsShowTheirFirst4KiBAsSpacedHex) {
  Recorder r;
  // The byte 0xff never occurs in UTF-8, so the payload cannot be taken for text.
  std::string bytes(4097, '\xff');
  bytes[0] = 'H';
  bytes[1] = 'i';
  LiveEntry exact = push_one(r, LiveDirection::Received, std::string_view(bytes).substr(0, 4096));
  // 4096 bytes make 8192 digits and 4095 spaces between them, with none at the end.
  EXPECT_EQ(exact.hex.size(), 12287u);
  EXPECT_EQ(exact.hex.substr(0, 9), "48 69 ff ");
  EXPECT_FALSE(exact.hex_truncated);
  EXPECT_EQ(exact.data, "");
  EXPECT_FALSE(exact.is_json);

  LiveEntry longer = push_one(r, LiveDirection::Received, bytes);
  EXPECT_EQ(longer.hex, exact.hex);
  EXPECT_TRUE(longer.hex_truncated);
  EXPECT_EQ(longer.size, 4097u);
}

TEST(LiveBatchTest, JsonTestOfKeptTexts) {
  struct Case {
    std::string text;
    bool json;
  };
  // Only a single object or array counts, with white space allowed around it. Bare numbers and
  // strings do not, and neither does anything followed by more text.
  const std::vector<Case> cases = {
      {"  {\"a\":1}", true},        {"[1, 2.5e-3, true, null, \"x\\u00e9\"]\n", true},
      {"{\"a\":1} trailing", false}, {"{\"a\":1}{}", false},
      {"42", false},                 {"\"text\"", false},
      {"", false},                   {"{\"a\":}", false},
      {"[01]", false},               {"{\"a\" 1}", false},
      {"[1,]", false},               {"\"\t\"", false},
  };
  for (const auto& c : cases) {
    Recorder r;
    EXPECT_EQ(push_one(r, LiveDirection::Received, c.text).is_json, c.json) << c.text;
  }
}

// A payload handed over (moved into the entry when its text is kept whole) is kept
// exactly as a copied one: text, JSON mark, cut and hex, in every form.
TEST(LiveBatchTest, ATakenPayloadIsKeptAsACopiedOne) {
  const std::string json_whole = "[\"" + std::string(65536 - 4, 'a') + "\"]";
  const std::string json_over = "[\"" + std::string(65536 - 3, 'a') + "\"]";
  // The payloads lie on both sides of each decision: empty, text, JSON, control bytes, a character
  // cut short, the 64 KiB limit and more than 4 KiB of binary. The one with a zero byte gives its
  // length, as the string would otherwise end there.
  const std::vector<std::string> payloads = {
      "",
      "hello",
      "  {\"a\":[1]}",
      "{\"a\":1} trailing",
      std::string("\x00\x0f\xff", 3),
      "caf\xc3\xa9",
      "cut \xc3",
      json_whole,
      json_over,
      std::string(65535, 'a') + "\u00e9",
      std::string(5000, '\xfe'),
  };
  for (const PayloadForm form : {PayloadForm::TextOrHex, PayloadForm::TextWithoutJson, PayloadForm::Hex}) {
    for (const auto& payload : payloads) {
      const KeptPayload copied = keep_payload(std::string_view(payload), form);
      // A temporary copy is handed over, so the original is still whole for the next form.
      const KeptPayload taken = keep_payload(std::string(payload), form);
      const std::string what = "form " + std::to_string(static_cast<int>(form)) + ", " +
                               std::to_string(payload.size()) + " bytes: " + payload.substr(0, 20);
      EXPECT_TRUE(taken.data == copied.data) << what;
      EXPECT_EQ(taken.data_truncated, copied.data_truncated) << what;
      EXPECT_EQ(taken.is_json, copied.is_json) << what;
      EXPECT_TRUE(taken.hex == copied.hex) << what;
      EXPECT_EQ(taken.hex_truncated, copied.hex_truncated) << what;
    }
  }
  // The same through a whole entry: a publish's entry that takes its payload is the one
  // that copies it, its size and the counts included.
  Recorder copying;
  Recorder taking;
  for (const auto& payload : payloads) {
    push_live_entry(copying.batch, LiveDirection::Sent, live_packet_new("publish"), payload);
    push_live_entry_taking_payload(taking.batch, LiveDirection::Sent, live_packet_new("publish"), std::string(payload));
    const LiveEntry& copied = copying.batch.entries.back();
    const LiveEntry& taken = taking.batch.entries.back();
    const std::string what = std::to_string(payload.size()) + " bytes: " + payload.substr(0, 20);
    EXPECT_EQ(taken.seq, copied.seq) << what;
    EXPECT_EQ(taken.size, copied.size) << what;
    // Checked against the payload itself: the size has to be taken before the text is moved into
    // the entry, or it could come out as 0.
    EXPECT_EQ(taken.size, payload.size()) << what;
    EXPECT_TRUE(taken.data == copied.data) << what;
    EXPECT_EQ(taken.data_truncated, copied.data_truncated) << what;
    EXPECT_EQ(taken.is_json, copied.is_json) << what;
    EXPECT_TRUE(taken.hex == copied.hex) << what;
    EXPECT_EQ(taken.hex_truncated, copied.hex_truncated) << what;
  }
  EXPECT_EQ(taking.batch.stats.sent, copying.batch.stats.sent);
  EXPECT_EQ(taking.batch.stats.sent_bytes, copying.batch.stats.sent_bytes);
}

TEST(LiveBatchTest, DeeplyNestedPayloadsAreCheckedWithoutRecursion) {
  // A peer's 64 KiB of "[" must not overflow the stack; balanced nesting still counts.
  const std::string open(65536, '[');
  EXPECT_FALSE(is_single_json_value(open));
  // 32,768 pairs make exactly 65,536 bytes, the most that is kept whole. One byte more would be
  // cut, and the entry would not be tested as JSON at all.
  const std::string balanced = std::string(32768, '[') + std::string(32768, ']');
  EXPECT_TRUE(is_single_json_value(balanced));
  Recorder r;
  EXPECT_FALSE(push_one(r, LiveDirection::Received, open).is_json);
  EXPECT_TRUE(push_one(r, LiveDirection::Received, balanced).is_json);
}

// The limit is checked before an entry is added: the full 2000 leave as one event and the new
// entry starts the next batch.
TEST(LiveBatchTest, The2001stPushFlushesTheFirst2000) {
  Recorder r;
  for (int i = 0; i < 2000; ++i) push_one(r, LiveDirection::Sent, "x");
  EXPECT_TRUE(r.events.empty());
  push_one(r, LiveDirection::Sent, "x");
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_EQ(r.entries(0).entries.size(), 2000u);
  EXPECT_EQ(r.entries(0).entries.back().seq, 2000u);
  EXPECT_EQ(r.entries(0).stats.sent, 2001u);  // the totals already count the new entry
  ASSERT_EQ(r.batch.entries.size(), 1u);
  EXPECT_EQ(r.batch.entries[0].seq, 2001u);
  // Still dirty because of the entry just added, so the next tick will send it.
  EXPECT_TRUE(r.batch.dirty);
}

TEST(LiveBatchTest, KeptTextOver4MiBFlushesFirst) {
  Recorder r;
  const std::string chunk(65536, 'a');
  // 64 times 65,536 is 4,194,304 bytes; the limit has to be passed, not just reached.
  for (int i = 0; i < 64; ++i) push_one(r, LiveDirection::Received, chunk);  // exactly 4 MiB: no flush
  EXPECT_TRUE(r.events.empty());
  push_info_entry(r.batch, "note", std::nullopt);  // no kept text: still no flush
  EXPECT_TRUE(r.events.empty());
  push_one(r, LiveDirection::Received, "b");
  ASSERT_EQ(r.events.size(), 1u);
  // The 64 texts and the info entry. The "b" that would have passed the limit waits in the new
  // batch, where the count of kept bytes starts again at 1.
  EXPECT_EQ(r.entries(0).entries.size(), 65u);
  EXPECT_EQ(r.batch.pending_bytes, 1u);
}

TEST(LiveBatchTest, TicksSubscriptionsAndCloseKeepTheOrder) {
  Recorder r;
  flush_if_dirty(r.batch);  // a clean batch sends nothing
  EXPECT_TRUE(r.events.empty());
  push_one(r, LiveDirection::Sent, "sub");
  // Pending entries are sent first, so the receiver sees the "sub" entry before the subscription
  // it led to.
  emit_subscriptions(r.batch, {{"room/#", 1, std::nullopt, LiveSubscriptionStatus::Pending}});
  ASSERT_EQ(r.events.size(), 2u);
  EXPECT_EQ(r.entries(0).entries.size(), 1u);
  // Refers into the recorded events, so it is read before the next event can move them.
  const auto& subs = std::get<LiveSubscriptionsEvent>(r.events[1]).subscriptions;
  ASSERT_EQ(subs.size(), 1u);
  EXPECT_EQ(subs[0].topic, "room/#");
  emit_subscriptions(r.batch, {});  // nothing pending: no empty entries event before it
  EXPECT_EQ(r.events.size(), 3u);

  push_one(r, LiveDirection::Received, "bye");
  // Takes the batch over, so nothing is pushed to it afterwards. Closing sends what is pending as
  // event 3 and then the closing event as event 4.
  close_live_batch(std::move(r.batch), LiveCloseKind::ServerClosed, "The server closed the session");
  ASSERT_EQ(r.events.size(), 5u);
  EXPECT_EQ(r.entries(3).entries.size(), 1u);
  const auto& closed = std::get<LiveClosedEvent>(r.events[4]);
  EXPECT_EQ(closed.kind, LiveCloseKind::ServerClosed);
  EXPECT_EQ(closed.message, "The server closed the session");
  // The totals cover the whole session: the sent entry left in the first event and still counts
  // here.
  EXPECT_EQ(closed.stats.sent, 1u);
  EXPECT_EQ(closed.stats.received, 1u);
  EXPECT_GE(closed.stats.connected_ms, r.entries(3).stats.connected_ms);
}

}  // namespace
}  // namespace corvanite
