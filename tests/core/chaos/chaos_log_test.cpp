// The Mock & Chaos live log on a real engine: its bound, the log commands' views of it,
// the counters, the outbound rows, and the feed that takes new rows to the subscribers in
// batches, with subscribers that come, go and fail, from many threads at once.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/chaos/chaos_engine.h"
#include "core/chaos/chaos_log.h"
#include "core/processing/dynamic_vars/utc_clock.h"
#include "core/reader/record_reader.h"
#include "core/reader/value.h"
#include "tests/core/chaos/mock_event_dump.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"

namespace corvanite {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

//! A mock server's row as its writer would fill it.
ChaosLogDetail mock_row(std::string id, std::vector<ChaosAction> actions = {}) {
  ChaosLogDetail detail;
  detail.entry.id = std::move(id);
  detail.entry.at = "2026-12-28T03:00:00.000Z";
  detail.entry.source = ChaosSource::Mock;
  detail.entry.method = "GET";
  detail.entry.url = "http://127.0.0.1:8081/users/7";
  detail.entry.path = "/users/7";
  detail.entry.server_id = "srv-1";
  detail.entry.status = 200;
  detail.entry.client_ip = "127.0.0.1";
  detail.entry.chaos = std::move(actions);
  return detail;
}

//! What a subscriber received: each event's JSON and when it came.
struct Inbox {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<nlohmann::ordered_json> events;
  std::vector<Clock::time_point> arrived;

  //! The callback shares the inbox: a broadcast that copied the subscriber list before the
  //! test ended may still call it.
  static SubscriberList<MockEvent>::Callback callback(std::shared_ptr<Inbox> inbox) {
    return [inbox = std::move(inbox)](MockEvent event) {
      const std::string text = mock_event_json(event);
      testing::dump_mock_event_for_schema(text);
      std::lock_guard lock(inbox->mutex);
      inbox->events.push_back(nlohmann::ordered_json::parse(text));
      inbox->arrived.push_back(Clock::now());
      inbox->changed.notify_all();
      return true;
    };
  }
  //! Waits (bounded) until `n` events have come.
  bool wait_for(std::size_t n, std::chrono::milliseconds limit = 10s) {
    return wait_until([&] { return events.size() >= n; }, limit);
  }
  //! Waits (bounded) until `holds()`, which runs under the inbox's lock.
  template <class Condition>
  bool wait_until(Condition holds, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, holds);
  }
  //! The `seq` of every row of the `log` events so far, in arrival order (under the lock).
  std::vector<std::uint32_t> logged_seqs() const {
    std::vector<std::uint32_t> out;
    for (const auto& event : events) {
      if (event["type"] != "log") continue;
      for (const auto& entry : event["entries"]) out.push_back(entry["seq"].get<std::uint32_t>());
    }
    return out;
  }
};

class ChaosLogTest : public testing::EngineFixture {
 protected:
  ChaosEngine& chaos() { return *engine.chaos; }
};

TEST_F(ChaosLogTest, TheLogKeepsTheNewest2000Rows) {
  EXPECT_TRUE(chaos_log(chaos(), 0).empty());
  for (int i = 1; i <= 2001; ++i) record_chaos_log_entry(chaos(), mock_row("row-" + std::to_string(i)));
  const auto gone = chaos_log_detail(chaos(), "row-1");
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().kind, CoreErrorKind::NotFound);
  EXPECT_EQ(gone.error().message, "Log entry 'row-1' is no longer in the live log");
  const auto kept = chaos_log_detail(chaos(), "row-2");
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->entry.server_id, "srv-1");

  struct Case {
    std::uint32_t limit;
    std::size_t rows;
  };
  for (const auto& c : {Case{0, 1}, Case{3, 3}, Case{2000, 2000}, Case{5000, 2000}, Case{4294967295u, 2000}}) {
    SCOPED_TRACE(c.limit);
    const auto rows = chaos_log(chaos(), c.limit);
    ASSERT_EQ(rows.size(), c.rows);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].id, "row-" + std::to_string(2001 - i));
  }
  EXPECT_EQ(chaos_log_detail(chaos(), "row-").error().kind, CoreErrorKind::NotFound);  // exact ids only
}

//! A value of the described type that differs from the type's default: a text, true, 7,
//! 1.5, the last variant of an enumeration or a union, one element in a list, every field
//! of a record. Made from the type descriptions, it reaches a field added to a table later.
reader::Value non_default_value(const reader::TypeInfo& type) {
  using reader::TypeKind;
  using reader::Value;
  auto record_members = [](const reader::TypeInfo& record) {
    std::vector<reader::Member> members;
    for (const auto& field : record.fields()) {
      reader::Member& m = members.emplace_back();
      m.key = std::string(field.name);
      m.value = non_default_value(field.type());
    }
    return members;
  };
  switch (type.kind) {
    case TypeKind::Text: return Value::of_string("a value no new row has");
    case TypeKind::Bool: return Value::of_bool(true);
    case TypeKind::Integer: return Value::of_uint(7);
    case TypeKind::Float: return Value::of_float(1.5);
    case TypeKind::List: return Value::array({non_default_value(type.element())});
    case TypeKind::Optional: return non_default_value(type.element());
    case TypeKind::Record: return Value::object(record_members(type));
    case TypeKind::Enum: return Value::of_string(std::string(type.variants.back()));
    case TypeKind::Union: {
      std::vector<reader::Member> members = record_members(type.alternatives().back());
      reader::Member tag;
      tag.key = std::string(type.tag);
      tag.value = Value::of_string(std::string(type.variants.back()));
      members.insert(members.begin(), std::move(tag));
      return Value::object(std::move(members));
    }
    case TypeKind::Tuple: {
      std::vector<Value> items;
      for (const auto& element : type.alternatives()) items.push_back(non_default_value(element));
      return Value::array(std::move(items));
    }
    case TypeKind::Channel: break;
  }
  ADD_FAILURE() << "no value for a field of type " << type.name;
  return Value::null();
}

//! Every field of the row set through its table, as a row pushed out may hold them.
void fill_through_table(ChaosLogDetail& row) {
  for (const auto& field : describe_record(reader::tag<ChaosLogDetail>{}).fields) {
    const auto read = field.read(non_default_value(field.type()), reader::ReadMode::Stored, row);
    ASSERT_TRUE(read.has_value()) << field.name << ": " << read.error().message;
  }
}

//! How many members an aggregate has: the most initialisers it takes.
struct AnyMember {
  template <class T>
  operator T() const;
};
template <class T, class... Taken>
constexpr std::size_t aggregate_members() {
  if constexpr (requires { T{Taken{}..., AnyMember{}}; }) {
    return aggregate_members<T, Taken..., AnyMember>();
  } else {
    return sizeof...(Taken);
  }
}

TEST(ChaosLogRowReuse, EmptyingARowThroughItsTableMakesItEqualANewOne) {
  const auto& fields = describe_record(reader::tag<ChaosLogDetail>{}).fields;
  // Emptying goes by the table: a member it lacks would keep one request's value for the next.
  EXPECT_EQ(aggregate_members<ChaosLogDetail>(), fields.size());
  ChaosLogDetail row;
  fill_through_table(row);
  for (const auto& field : fields) {
    ChaosLogDetail one_emptied = row;
    field.empty(one_emptied);
    EXPECT_NE(one_emptied, row) << field.name << " was not filled away from a new row's value";
  }
  const std::size_t id_room = row.entry.id.capacity();
  empty_chaos_log_detail(row);
  EXPECT_EQ(row, ChaosLogDetail{});
  EXPECT_EQ(row.entry.id.capacity(), id_room);  // the room stays for the next fill
}

TEST(ChaosLogRowReuse, ARowGoesBackOnlyOnceNothingHoldsItAndComesOutAsANewRow) {
  std::shared_ptr<ChaosLogDetail> row = new_chaos_log_detail();
  fill_through_table(*row);
  const ChaosLogDetail filled = *row;
  const ChaosLogDetail* const first = row.get();
  std::shared_ptr<const ChaosLogDetail> held = row;  // as the log, the feed or a reader holds it
  row.reset();
  // Held elsewhere, it is not handed out: these are all other rows, and new ones.
  std::vector<std::shared_ptr<ChaosLogDetail>> taken;
  for (int i = 0; i < 20; ++i) {
    taken.push_back(new_chaos_log_detail());
    EXPECT_NE(taken.back().get(), first);
    EXPECT_EQ(*taken.back(), ChaosLogDetail{});
  }
  EXPECT_EQ(*held, filled);
  // Let go of by its last holder, it goes back emptied and is the next one handed out.
  held.reset();
  std::shared_ptr<ChaosLogDetail> again = new_chaos_log_detail();
  EXPECT_EQ(again.get(), first);
  EXPECT_EQ(*again, ChaosLogDetail{});
  EXPECT_GE(again->entry.id.capacity(), filled.entry.id.size());
}

TEST(ChaosLogRowReuse, ARowLetGoOfOnAThreadThatEndsComesBackEmptied) {
  // The last holder lets go on a thread of its own that then ends: the row it gave back
  // must outlive the thread's own few and be handed out again, emptied. The rows kept so
  // far are taken first, so that the shared list has room for it.
  std::vector<std::shared_ptr<ChaosLogDetail>> drained;
  for (int i = 0; i < 32; ++i) drained.push_back(new_chaos_log_detail());
  std::shared_ptr<ChaosLogDetail> row = new_chaos_log_detail();
  fill_through_table(*row);
  const ChaosLogDetail* const first = row.get();
  std::thread last_holder([held = std::shared_ptr<const ChaosLogDetail>(std::move(row))]() mutable { held.reset(); });
  last_holder.join();
  std::vector<std::shared_ptr<ChaosLogDetail>> taken;
  bool found = false;
  for (int i = 0; i < 64 && !found; ++i) {
    taken.push_back(new_chaos_log_detail());
    found = taken.back().get() == first;
    EXPECT_EQ(*taken.back(), ChaosLogDetail{});
  }
  EXPECT_TRUE(found);
}

TEST_F(ChaosLogTest, RowsCountTheirFaults) {
  struct Case {
    std::string_view name;
    std::vector<ChaosAction> actions;
    ChaosStats added;
  };
  const Case cases[] = {
      {"no action", {}, {}},
      {"a skipped fault alone", {ChaosSkippedAction{"corruption", "the response has no body"}}, {}},
      {"latency and an error", {ChaosLatencyAction{812}, ChaosErrorAction{503}}, {1, 1, 1, 0, 0}},
      {"latency and a cut body", {ChaosLatencyAction{5}, ChaosTruncateAction{2048, 700}}, {1, 1, 0, 0, 1}},
      {"a reset", {ChaosResetAction{}}, {1, 0, 0, 1, 0}},
      {"a hang", {ChaosHangAction{100}}, {1, 0, 0, 1, 0}},
      {"a garbled body and a skipped one", {ChaosCorruptAction{3}, ChaosSkippedAction{"x", "y"}}, {1, 0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    chaos_clear_log(chaos());
    record_chaos_log_entry(chaos(), mock_row("r", c.actions));
    EXPECT_EQ(chaos_stats(chaos()), c.added);
    EXPECT_EQ(chaos_log(chaos(), 10).size(), 1u);  // logged whether or not chaos touched it
  }
}

TEST_F(ChaosLogTest, RowsRecordedTogetherReachASubscriberAsOneBatch) {
  auto inbox = std::make_shared<Inbox>();
  subscribe_mock_events(chaos(), Inbox::callback(inbox));
  const auto first = Clock::now();
  for (const char* id : {"a", "b", "c"}) record_chaos_log_entry(chaos(), mock_row(id, {ChaosLatencyAction{1}}));
  ASSERT_TRUE(inbox->wait_for(1));
  std::lock_guard lock(inbox->mutex);
  const auto& event = inbox->events.front();
  EXPECT_EQ(event["type"], "log");
  ASSERT_EQ(event["entries"].size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(event["entries"][i]["id"], std::string(1, char('a' + i)));
  EXPECT_EQ(event["entries"][0]["chaos"], nlohmann::ordered_json::parse(R"([{"kind":"latency","ms":1}])"));
  const auto waited = inbox->arrived.front() - first;
  EXPECT_GE(waited, 60ms);
  EXPECT_LT(waited, 2s);
}

TEST_F(ChaosLogTest, ClearingEmptiesTheLogAndTheCountersWhileSeqGoesOn) {
  auto inbox = std::make_shared<Inbox>();
  subscribe_mock_events(chaos(), Inbox::callback(inbox));
  const OutboundChaosRequest request{{ChaosErrorAction{502}}, "POST", "http://127.0.0.1:8080/x", {}, "{}",
                                     Clock::now()};
  log_outbound_chaos(chaos(), request, 502, ChaosOutcome::Responded, {}, "");
  log_outbound_chaos(chaos(), request, 502, ChaosOutcome::Responded, {}, "");
  ASSERT_TRUE(inbox->wait_until([&] { return inbox->logged_seqs().size() == 2; }));
  EXPECT_EQ(chaos_stats(chaos()), (ChaosStats{2, 0, 2, 0, 0}));
  chaos_clear_log(chaos());
  EXPECT_EQ(chaos_stats(chaos()), ChaosStats{});
  EXPECT_TRUE(chaos_log(chaos(), 10).empty());
  log_outbound_chaos(chaos(), request, 502, ChaosOutcome::Responded, {}, "");
  ASSERT_TRUE(inbox->wait_until([&] { return inbox->logged_seqs().size() == 3; }));
  std::lock_guard lock(inbox->mutex);
  EXPECT_EQ(inbox->logged_seqs(), (std::vector<std::uint32_t>{1, 2, 3}));
  // The cleared event stands between the rows before and the row after.
  std::vector<std::string> types;
  for (const auto& event : inbox->events) types.push_back(event["type"].get<std::string>());
  const auto cleared = std::find(types.begin(), types.end(), "cleared");
  ASSERT_NE(cleared, types.end());
  EXPECT_EQ(inbox->events[cleared - types.begin()].dump(), R"({"type":"cleared"})");
  EXPECT_EQ(types.back(), "log");
  EXPECT_EQ(inbox->events.back()["entries"].back()["seq"], 3);
  EXPECT_EQ(chaos_stats(chaos()), (ChaosStats{1, 0, 1, 0, 0}));
}

TEST_F(ChaosLogTest, ASubscriberThatRefusesIsDroppedAndTheOthersStillHear) {
  std::atomic<int> refused_calls{0};
  const auto refusing = subscribe_mock_events(chaos(), [&refused_calls](MockEvent) {
    ++refused_calls;
    return false;
  });
  auto inbox = std::make_shared<Inbox>();
  const auto listening = subscribe_mock_events(chaos(), Inbox::callback(inbox));
  EXPECT_EQ(refusing, 1u);
  EXPECT_EQ(listening, 2u);
  broadcast_mock_event(chaos(), MockEvent{MockStateEvent{3}});
  broadcast_mock_event(chaos(), MockEvent{MockStateEvent{4}});
  ASSERT_TRUE(inbox->wait_for(2));
  EXPECT_EQ(refused_calls.load(), 1);
  EXPECT_EQ(chaos().subscribers->ids(), std::vector<std::uint64_t>{listening});
  std::lock_guard lock(inbox->mutex);
  EXPECT_EQ(inbox->events[0].dump(), R"({"type":"state","keys":3})");
  // Ids are never reused; an unknown id is no error.
  unsubscribe_mock_events(chaos(), refusing);
  unsubscribe_mock_events(chaos(), listening);
  unsubscribe_mock_events(chaos(), listening);
  EXPECT_EQ(subscribe_mock_events(chaos(), [](MockEvent) { return true; }), 3u);
}

TEST_F(ChaosLogTest, AnOutboundRowNamesItsPathTheAppAndTheFaultsInWords) {
  const auto started = Clock::now() - 25ms;
  const std::vector<KeyValueRow> headers{{"", "Accept", "*/*", "", true}};
  const OutboundChaosRequest request{{ChaosLatencyAction{812}}, "GET", "http://127.0.0.1:8080/a/b?x=1#top",
                                     headers, "ping", started};
  log_outbound_chaos(chaos(), request, 200, ChaosOutcome::Responded, {{"", "Content-Type", "text/plain", "", true}},
                     std::string(70000, 'r'));
  const auto rows = chaos_log(chaos(), 1);
  ASSERT_EQ(rows.size(), 1u);
  const ChaosLogEntry& row = rows[0];
  EXPECT_TRUE(std::regex_match(row.id, std::regex("mk-[0-9a-f]{32}"))) << row.id;
  EXPECT_TRUE(std::regex_match(row.at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"))) << row.at;
  EXPECT_EQ(row.seq, 1u);
  EXPECT_EQ(row.source, ChaosSource::Outbound);
  EXPECT_EQ(row.path, "/a/b?x=1");
  EXPECT_EQ(row.client_ip, "this app");
  EXPECT_EQ(row.note, "Chaos: latency +812 ms");
  EXPECT_EQ(row.status, 200);
  EXPECT_GE(row.duration_ms, 25u);
  EXPECT_EQ(row.request_size, 4u);
  EXPECT_EQ(row.response_size, 70000u);
  EXPECT_FALSE(row.server_id || row.route_id || row.route_name || row.response_name);
  const auto detail = chaos_log_detail(chaos(), row.id);
  ASSERT_TRUE(detail.has_value());
  EXPECT_EQ(detail->request_headers, headers);
  EXPECT_EQ(detail->request_body, "ping");
  EXPECT_FALSE(detail->request_body_truncated);
  EXPECT_EQ(detail->response_body, std::string(65536, 'r'));
  EXPECT_TRUE(detail->response_body_truncated);
  EXPECT_TRUE(detail->path_params.empty() && detail->script_logs.empty());

  // A given note stands; a URL that does not parse is its own path.
  const OutboundChaosRequest odd{{ChaosResetAction{}}, "GET", "not a url", {}, "", started};
  log_outbound_chaos(chaos(), odd, std::nullopt, ChaosOutcome::Reset, {}, "", "connection reset (chaos)");
  const auto odd_row = chaos_log(chaos(), 1).at(0);
  EXPECT_EQ(odd_row.path, "not a url");
  EXPECT_EQ(odd_row.note, "connection reset (chaos)");
  EXPECT_FALSE(odd_row.status.has_value());
  EXPECT_EQ(odd_row.seq, 2u);
}

// The text is kept for the millisecond it was made in: each call must still read the
// clock, so that a row made in a later millisecond never carries an earlier one's time.
TEST(ChaosLogRowTime, EachRowTimeLiesBetweenTheClockBeforeAndAfterAcrossMilliseconds) {
  std::string previous;
  std::size_t distinct = 0;
  for (int i = 0; i < 2000000 && distinct < 5; ++i) {
    const std::string before = iso_timestamp_text(utc_now());
    const std::string at = chaos_log_row_time();
    const std::string after = iso_timestamp_text(utc_now());
    // RFC 3339 texts of one length sort as their instants do.
    ASSERT_EQ(at.size(), before.size()) << at;
    ASSERT_LE(before, at);
    ASSERT_LE(at, after);
    if (at != previous) ++distinct;
    previous = at;
  }
  EXPECT_GE(distinct, 5u);
}

TEST_F(ChaosLogTest, BodiesAreKeptAsAtMost64KiBOfText) {
  struct Case {
    std::string_view name;
    std::string body;
    std::string text;
    bool truncated;
  };
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  std::string cut_inside = std::string(65535, 'a') + euro;
  const Case cases[] = {
      {"exactly 64 KiB", std::string(65536, 'b'), std::string(65536, 'b'), false},
      {"one byte more", std::string(65537, 'b'), std::string(65536, 'b'), true},
      {"a character cut at the end", cut_inside, std::string(65535, 'a') + "\xEF\xBF\xBD", true},
      {"invalid bytes", "a\xFF" "b", "a\xEF\xBF\xBD" "b", false},
      {"empty", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ChaosLogBody kept = chaos_log_body(c.body);
    EXPECT_EQ(kept.text, c.text);
    EXPECT_EQ(kept.truncated, c.truncated);
  }
}

TEST_F(ChaosLogTest, TheFeedsEventsInTheirJsonForms) {
  EXPECT_EQ(mock_event_json(MockEvent{MockClearedEvent{}}), R"({"type":"cleared"})");
  EXPECT_EQ(mock_event_json(MockEvent{MockStateEvent{3}}), R"({"type":"state","keys":3})");
  EXPECT_EQ(mock_event_json(MockEvent{MockPolicyEvent{}}), R"({"type":"policy","policy":)" +
                                                                chaos_policy_json(ChaosPolicy{}) + "}");
  ChaosLogDetail row = mock_row("row-1", {ChaosTruncateAction{2048, 700}});
  row.entry.seq = 4;
  row.entry.route_id = "rt-0123456789";
  row.entry.response_name = "Success";
  row.entry.duration_ms = 12;
  row.entry.response_size = 700;
  EXPECT_EQ(mock_event_json(MockEvent{MockLogEvent{{row.entry}}}),
            R"({"type":"log","entries":[{"id":"row-1","seq":4,"at":"2026-12-28T03:00:00.000Z","source":"mock",)"
            R"("method":"GET","url":"http://127.0.0.1:8081/users/7","path":"/users/7","server_id":"srv-1",)"
            R"("route_id":"rt-0123456789","route_name":null,"response_name":"Success","status":200,)"
            R"("duration_ms":12,"outcome":"responded","chaos":[{"kind":"truncate","original":2048,"kept":700}],)"
            R"("client_ip":"127.0.0.1","request_size":0,"response_size":700,"note":null}]})");
}

TEST_F(ChaosLogTest, ManyWritersAndSubscribersThatComeAndGo) {
  constexpr int kWriters = 8;
  constexpr int kRowsEach = 12500;
  // The long-lived subscriber counts what it receives, and checks each writer's order.
  struct Tally {
    std::mutex mutex;
    std::map<int, int> next_of_writer;
    std::size_t received = 0;
    bool in_order = true;
  };
  auto tally = std::make_shared<Tally>();
  const auto counting = subscribe_mock_events(chaos(), [tally](MockEvent event) {
    const auto* log = std::get_if<MockLogEvent>(&event);
    if (log == nullptr) return true;
    std::lock_guard lock(tally->mutex);
    for (const auto& entry : log->entries) {
      const auto dash = entry.id.find('-');
      const int writer = std::stoi(entry.id.substr(1, dash - 1));
      const int index = std::stoi(entry.id.substr(dash + 1));
      tally->in_order = tally->in_order && index == tally->next_of_writer[writer];
      tally->next_of_writer[writer] = index + 1;
      ++tally->received;
    }
    return true;
  });
  std::atomic<bool> writing{true};
  std::thread churn([&] {
    // A subscriber that comes and goes, and one that refuses its first event and leaves
    // with the next broadcast, round after round while rows flow.
    while (writing.load()) {
      const auto id = subscribe_mock_events(chaos(), [](MockEvent) { return true; });
      const auto refusing = subscribe_mock_events(chaos(), [](MockEvent) { return false; });
      unsubscribe_mock_events(chaos(), id);
      auto still_there = [&] {
        const auto ids = chaos().subscribers->ids();
        return std::find(ids.begin(), ids.end(), refusing) != ids.end();
      };
      while (writing.load() && still_there()) std::this_thread::yield();
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kRowsEach; ++i) {
        record_chaos_log_entry(chaos(), mock_row("w" + std::to_string(w) + "-" + std::to_string(i),
                                                 {ChaosLatencyAction{static_cast<std::uint32_t>(i)}}));
        if (i % 1000 == 0) (void)chaos_log(chaos(), 5);
      }
    });
  }
  for (auto& writer : writers) writer.join();
  writing = false;
  churn.join();
  const std::size_t total = static_cast<std::size_t>(kWriters) * kRowsEach;
  EXPECT_TRUE(testing::poll_until(
      [&] {
        std::lock_guard lock(tally->mutex);
        return tally->received == total;
      },
      30s));
  unsubscribe_mock_events(chaos(), counting);
  std::lock_guard lock(tally->mutex);
  EXPECT_EQ(tally->received, total);
  EXPECT_TRUE(tally->in_order);
  EXPECT_EQ(chaos_log(chaos(), 5000).size(), kChaosLogRows);
  const ChaosStats stats = chaos_stats(chaos());
  EXPECT_EQ(stats.injected, total);
  EXPECT_EQ(stats.latency, total);
}

}  // namespace
}  // namespace corvanite
