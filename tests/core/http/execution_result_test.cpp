// The execution result's JSON form, the recent-executions queue, the header rows and
// the body preview.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/http/body_preview.h"
#include "core/http/execution_result.h"
#include "core/http/recent_executions.h"

namespace corvanite {
namespace {

// Pins down what remains of a request after it has finished: its JSON form, the bounded queue of
// recent records, the header rows and the body preview. The JSON tests rely on ordered_json
// keeping insertion order, so a moved key fails them just as a missing one does; keys_of extracts
// that order for sections whose values don't matter. The queue tests store small artificial
// records and follow two limits, sixteen records and a byte budget, through eviction and
// replacement. Records are handed out through shared pointers, and several tests hold on to one to
// see who keeps it alive.
std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

TEST(ExecutionResultJson, EveryKeyInDeclaredOrderWithNulls) {
  // A default result has nothing filled in, which makes it the strictest case for the rule that
  // keys are written even without a value.
  HttpExecutionResult result;
  const auto json = to_json(result);
  EXPECT_EQ(keys_of(json),
            (std::vector<std::string>{"request_id", "execution_id", "started_at", "method", "final_url", "status_code",
                                      "status_text", "http_version", "request_headers", "request_body_bytes", "headers",
                                      "content_type", "content_encoding", "body_size_bytes", "encoded_body_size_bytes",
                                      "body_preview", "body_preview_truncated", "body_is_binary", "body_is_json",
                                      "body_truncated", "warnings", "timing", "tls", "dns", "wire", "redirects",
                                      "cookies_set", "chained_values", "auth", "scripts"}));
  // Missing optional values are written as null, so a reader can rely on the key being there.
  for (const char* absent : {"content_encoding", "tls", "auth", "scripts"}) EXPECT_TRUE(json[absent].is_null()) << absent;
  EXPECT_EQ(keys_of(json["timing"]),
            (std::vector<std::string>{"redirect_us", "dns_lookup_us", "tcp_connect_us", "proxy_tunnel_us",
                                      "tls_handshake_us", "request_write_us", "ttfb_us", "content_download_us",
                                      "auth_us", "total_us"}));
  EXPECT_EQ(keys_of(json["wire"]),
            (std::vector<std::string>{"bytes_sent", "bytes_received", "captured_sent", "captured_received", "truncated",
                                      "h2_frames", "h2_frames_truncated", "request_head", "response_head"}));
  // A head that was not captured is an empty string, not null; only true optionals such as
  // via_proxy become null.
  EXPECT_EQ(json["wire"]["request_head"], "");
  EXPECT_TRUE(json["dns"]["via_proxy"].is_null());
}

TEST(ExecutionResultJson, NestedRecordsAreWrittenInTheirTablesOrder) {
  HttpExecutionResult result;
  // These records are filled by position, so reordering the struct's fields would shift values
  // between members. Distinct values make such a shift visible in the dumps below.
  result.dns = DnsResolution{"h", 8080, "system", {"1.1.1.1"}, {"127.0.0.1"}, "127.0.0.1:8080", std::nullopt};
  result.redirects = {{302, "GET", "http://a/", "/b"}};
  // The last two flags differ on purpose: secure is true and http_only false, so swapping them
  // would show.
  result.cookies_set = {{"sid", "1", "a", "/", std::nullopt, true, false}};
  result.auth = AuthReport{"", "", {"note"}, {{401, "Digest realm=\"r\"", "GET / HTTP/1.1", "HTTP/1.1 401", 5}}};
  result.chained_values = {{"r1", "Login", "body", "$.token", "last_response", false, 0, "abc"}};
  TlsInspection tls;
  tls.protocol_version = "TLSv1.3";
  tls.chain.push_back(CertificateInfo{});
  tls.chain[0].position = "leaf";
  result.tls = tls;
  const auto json = to_json(result);
  // A compact dump compares names, order, nesting and nulls in a single step.
  EXPECT_EQ(json["dns"].dump(),
            R"({"host":"h","port":8080,"source":"system","nameservers":["1.1.1.1"],"resolved_ips":["127.0.0.1"],)"
            R"("connected_addr":"127.0.0.1:8080","via_proxy":null})");
  EXPECT_EQ(json["redirects"].dump(), R"([{"status_code":302,"method":"GET","url":"http://a/","location":"/b"}])");
  EXPECT_EQ(json["cookies_set"].dump(),
            R"([{"name":"sid","value":"1","domain":"a","path":"/","expires":null,"secure":true,"http_only":false}])");
  // The challenge contains quotes, so this also covers escaping inside a nested list.
  EXPECT_EQ(json["auth"].dump(),
            R"({"scheme":"","source":"","notes":["note"],"exchanges":[{"status_code":401,"challenge":"Digest realm=\"r\"",)"
            R"("request_head":"GET / HTTP/1.1","response_head":"HTTP/1.1 401","duration_us":5}]})");
  EXPECT_EQ(keys_of(json["chained_values"][0]),
            (std::vector<std::string>{"request_id", "request_name", "source", "path", "policy", "ran_upstream",
                                      "response_age_secs", "value_preview"}));
  // The TLS section is the inspection's own form, nulls written.
  EXPECT_EQ(json["tls"], serialize_tls_field(result.tls));
  EXPECT_EQ(json["tls"]["protocol_version"], "TLSv1.3");
  EXPECT_TRUE(json["tls"]["alpn"].is_null());
  EXPECT_EQ(json["tls"]["chain"][0]["position"], "leaf");
  // Without an inspection the whole section is null, not an object full of nulls.
  EXPECT_TRUE(to_json(HttpExecutionResult{})["tls"].is_null());
}

TEST(ExecutionResultText, VersionsAndVisibleAscii) {
  EXPECT_EQ(http_version_text("HTTP/1.1"), "HTTP/1.1");
  EXPECT_EQ(http_version_text("HTTP/2"), "HTTP/2");
  // An unrecognised version collapses to the bare "HTTP" instead of being passed through.
  EXPECT_EQ(http_version_text("SPDY/3"), "HTTP");
  // Tab is the one control character shown to pass. DEL (0x7F) and bytes above it give no text at
  // all, not a cleaned-up version.
  EXPECT_EQ(visible_ascii_text("text/html;\tcharset=utf-8"), "text/html;\tcharset=utf-8");
  EXPECT_FALSE(visible_ascii_text("text/\x7f"));
  EXPECT_FALSE(visible_ascii_text("caf\xC3\xA9"));
}

TEST(RecentExecutions, SeventeenthStoreEvictsTheFirst) {
  RecentExecutions recent;
  // Counting from 1 ties each id to a status, exec-17 to 217 for instance, so the lookups below
  // prove that the right record came back and not just some record.
  for (int i = 1; i <= 17; ++i) {
    CachedExecution record;
    record.status_code = static_cast<std::uint16_t>(200 + i);
    store_recent_execution(recent, "exec-" + std::to_string(i), std::move(record));
  }
  EXPECT_EQ(recent.size(), 16u);
  auto first = get_cached_execution(recent, "exec-1");
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().kind, CoreErrorKind::NotFound);
  EXPECT_EQ(first.error().message, "Execution 'exec-1' is no longer cached. Send the request again.");
  for (int i = 2; i <= 17; ++i) {
    auto found = get_cached_execution(recent, "exec-" + std::to_string(i));
    ASSERT_TRUE(found) << i;
    EXPECT_EQ((*found)->status_code, 200 + i);
  }
  // An id that was never stored gets the same answer as an evicted one; the queue keeps no memory
  // of what it dropped.
  EXPECT_EQ(get_cached_execution(recent, "never").error().message,
            "Execution 'never' is no longer cached. Send the request again.");
}

TEST(RecentExecutions, AReaderKeepsItsRecordAfterEviction) {
  RecentExecutions recent;
  CachedExecution record;
  record.body = std::make_shared<const std::string>("kept body");
  store_recent_execution(recent, "held", std::move(record));
  // From here the test shares ownership of the record, independent of the queue.
  auto held = get_cached_execution(recent, "held").value();
  // Sixteen further stores fill the queue completely, which pushes "held" out as the seventeenth
  // oldest.
  for (int i = 0; i < 16; ++i) store_recent_execution(recent, "n" + std::to_string(i), {});
  EXPECT_FALSE(get_cached_execution(recent, "held"));
  EXPECT_EQ(*held->body, "kept body");
}

TEST(RecentExecutions, ByteBudgetEvictsTheOldestAndKeepsAnOversizedNewest) {
  // A budget of 1000 bytes keeps the sums easy to follow, and with so few records the count limit
  // never comes into play.
  RecentExecutions recent(1000);
  // A record weighs the sum of its body and both captures, so record(200, 50, 50) counts as 300.
  auto record = [](std::size_t body, std::size_t sent = 0, std::size_t received = 0) {
    CachedExecution r;
    r.body = std::make_shared<const std::string>(body, 'b');
    r.sent.assign(sent, 's');
    r.received.assign(received, 'r');
    return r;
  };
  // Gives one digit per id, 1 for present and 0 for gone, so a single comparison shows the state
  // of several ids. It uses find, which evidently leaves the order alone: "a" is looked up and is
  // still the first to go.
  auto held = [&](std::initializer_list<const char*> ids) {
    std::string present;
    for (const char* id : ids) present += recent.find(id) ? "1" : "0";
    return present;
  };
  store_recent_execution(recent, "a", record(300));
  store_recent_execution(recent, "b", record(200, 50, 50));  // captures count too
  store_recent_execution(recent, "c", record(300));
  EXPECT_EQ(held({"a", "b", "c"}), "111");
  // 300 for "a", 200 + 50 + 50 for "b" and 300 for "c".
  EXPECT_EQ(recent.held_bytes(), 900u);
  store_recent_execution(recent, "d", record(150));  // 1050: the oldest goes
  EXPECT_EQ(held({"a", "b", "c", "d"}), "0111");
  // 1050 less the 300 of "a". One eviction is enough, so "b" stays.
  EXPECT_EQ(recent.held_bytes(), 750u);
  // A record over the budget on its own pushes out every older one and stays while newest.
  store_recent_execution(recent, "big", record(5000));
  EXPECT_EQ(held({"b", "c", "d", "big"}), "0001");
  EXPECT_EQ(recent.held_bytes(), 5000u);
  // Once it is no longer the newest, the oversized record loses its exemption: 5010 is over 1000,
  // "big" goes, and 10 bytes remain.
  store_recent_execution(recent, "e", record(10));
  EXPECT_EQ(held({"big", "e"}), "01");
  EXPECT_EQ(recent.held_bytes(), 10u);
  EXPECT_EQ(kRecentExecutionsByteBudget, 512ull * 1024 * 1024);
}

TEST(RecentExecutions, ALargeEvictedRecordIsLetGoOfOnAnotherThreadAndASmallOneAtOnce) {
  std::mutex mutex;
  std::vector<std::pair<std::size_t, std::thread::id>> dropped;  // body size, where
  // The budget is chosen so that both evictions below are forced: the large record plus 100 is 90
  // over it, and the large record plus 20 is 10 over.
  RecentExecutions recent(kReleasedApartBytes + 10);  // gone before what its records' drops write to
  auto record = [&](std::size_t size) {
    CachedExecution r;
    // The custom deleter runs when the last owner lets go of the body, and notes its size and the
    // thread it runs on. The inner block releases the mutex before the delete, so freeing a large
    // body doesn't hold up count().
    r.body = std::shared_ptr<const std::string>(new std::string(size, 'b'), [&](const std::string* body) {
      {
        std::lock_guard lock(mutex);
        dropped.emplace_back(body->size(), std::this_thread::get_id());
      }
      delete body;
    });
    return r;
  };
  // Takes the lock because the large body is dropped on another thread, possibly while the test is
  // polling.
  auto count = [&] {
    std::lock_guard lock(mutex);
    return dropped.size();
  };
  store_recent_execution(recent, "small", record(100));
  store_recent_execution(recent, "large", record(kReleasedApartBytes));  // over the budget together
  EXPECT_FALSE(recent.find("small"));
  ASSERT_EQ(count(), 1u);  // dropped before the store returned, by the storing thread
  store_recent_execution(recent, "next", record(20));  // pushes the large one out
  EXPECT_FALSE(recent.find("large"));
  EXPECT_TRUE(recent.find("next"));
  // The release on the other thread has no completion to wait for, so the test polls, for ten
  // seconds at most.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (count() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // Held from here to the end of the test. Calling count() below this point would lock the same
  // non-recursive mutex twice.
  std::lock_guard lock(mutex);
  ASSERT_EQ(dropped.size(), 2u);
  EXPECT_EQ(dropped[0], std::make_pair(std::size_t{100}, std::this_thread::get_id()));
  EXPECT_EQ(dropped[1].first, kReleasedApartBytes);
  EXPECT_NE(dropped[1].second, std::this_thread::get_id());
}

TEST(RecentExecutions, AReplacementTakesTheHeldPlaceOnly) {
  RecentExecutions recent(1000);
  auto record = [](std::string body) {
    CachedExecution r;
    r.body = std::make_shared<const std::string>(std::move(body));
    return r;
  };
  store_recent_execution(recent, "a", record(std::string(300, 'a')));
  store_recent_execution(recent, "b", record(std::string(300, 'b')));
  // Taken before the replacement, so it still refers to the 300-byte record.
  const auto reader = recent.find("a");
  // A shorter body in "a"'s place: the bytes follow it, the order stays.
  EXPECT_TRUE(recent.replace_if_held("a", record("cut")));
  EXPECT_EQ(*recent.find("a")->body, "cut");
  EXPECT_EQ(*reader->body, std::string(300, 'a'));  // a reader keeps what it took
  // The 300 bytes of the old "a" are deducted and the 3 of "cut" added, next to the 300 of "b".
  // The old body no longer counts although a reader keeps it alive.
  EXPECT_EQ(recent.held_bytes(), 303u);
  EXPECT_EQ(recent.size(), 2u);
  store_recent_execution(recent, "c", record(std::string(600, 'c')));  // 903: nothing goes
  EXPECT_TRUE(recent.find("a"));
  // Replacing "a" did not make it newer, so it is still first in line. Dropping its 3 bytes leaves
  // exactly 1000, and a total equal to the budget is allowed.
  store_recent_execution(recent, "d", record(std::string(100, 'd')));  // 1003: the oldest, "a", goes
  EXPECT_FALSE(recent.find("a"));
  EXPECT_TRUE(recent.find("b"));
  // Gone: nothing is stored in its name.
  EXPECT_FALSE(recent.replace_if_held("a", record("late")));
  EXPECT_FALSE(recent.find("a"));
  // 300 for "b", 600 for "c" and 100 for "d"; the refused "late" adds nothing.
  EXPECT_EQ(recent.held_bytes(), 1000u);
  EXPECT_EQ(recent.size(), 3u);
}

TEST(RecentExecutions, ConcurrentStoresAndLookupsStayBounded) {
  RecentExecutions recent;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&recent, t] {
      // Each thread stores 500 ids of its own and keeps looking up one from the middle of its
      // past, which may be evicted already. Either outcome is fine, so the lookup's result is
      // ignored; what matters is that finds overlap with stores.
      for (int i = 0; i < 500; ++i) {
        store_recent_execution(recent, fmt::format("{}-{}", t, i), {});
        (void)recent.find(fmt::format("{}-{}", t, i / 2));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Which sixteen records survive depends on scheduling, but their number doesn't once all threads
  // have been joined.
  EXPECT_EQ(recent.size(), 16u);
}

TEST(HeaderMapToPairs, GroupsValuesByFirstAppearance) {
  // The second cookie moves up beside the first and takes its spelling, ahead of content-type. Row
  // ids are numbered after this grouping, so they follow the output order.
  const auto rows = header_map_to_pairs(
      {{"set-cookie", "a=1"}, {"content-type", "text/plain"}, {"Set-Cookie", "b=2"}, {"x-bin", "v\xFF"}});
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (KeyValueRow{"h-0", "set-cookie", "a=1", "", true}));
  EXPECT_EQ(rows[1], (KeyValueRow{"h-1", "set-cookie", "b=2", "", true}));
  EXPECT_EQ(rows[2], (KeyValueRow{"h-2", "content-type", "text/plain", "", true}));
  // The byte 0xFF is never valid UTF-8 and becomes U+FFFD, three bytes long, which keeps the row
  // usable as text.
  EXPECT_EQ(rows[3].value, "v\xEF\xBF\xBD");
}

TEST(HeaderMapToPairs, InterleavedNamesKeepTheirFirstSpellingAndOrder) {
  struct Case {
    std::vector<HeaderPair> headers;
    std::vector<std::pair<std::string, std::string>> rows;  //!< key and value, in order
  };
  // In the second case the names first appear as A, b, c. A collects 1, 3 and 6, b collects 2 and
  // 4, and c keeps 5; within a name the arrival order holds.
  const Case cases[] = {
      {{}, {}},
      {{{"A", "1"}, {"b", "2"}, {"a", "3"}, {"B", "4"}, {"c", "5"}, {"A", "6"}},
       {{"A", "1"}, {"A", "3"}, {"A", "6"}, {"b", "2"}, {"b", "4"}, {"c", "5"}}},
      {{{"x", "1"}, {"X-Y", "2"}, {"x-y", "3"}, {"X", "4"}}, {{"x", "1"}, {"x", "4"}, {"X-Y", "2"}, {"X-Y", "3"}}},
  };
  for (const auto& c : cases) {
    const auto rows = header_map_to_pairs(c.headers);
    // Has to be an ASSERT, since the loop indexes both lists by the same position.
    ASSERT_EQ(rows.size(), c.rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i], (KeyValueRow{"h-" + std::to_string(i), c.rows[i].first, c.rows[i].second, "", true}));
    }
  }
}

TEST(BodyPreview, Cases) {
  EXPECT_EQ(body_preview_text("", "application/json").text, "");
  EXPECT_FALSE(body_preview_text("", "").is_binary);

  // With no content type the body is recognised by its content, leading space included. Formatting
  // keeps "b" before "a", so keys are not sorted.
  auto json = body_preview_text(" {\"b\":1,\"a\":[true]}", "");
  EXPECT_TRUE(json.is_json);
  EXPECT_EQ(json.text, "{\n  \"b\": 1,\n  \"a\": [\n    true\n  ]\n}");

  // The content type alone doesn't make a body JSON. When parsing fails, the text is shown
  // unchanged.
  auto typed_bad = body_preview_text("not json", "application/problem+json");
  EXPECT_FALSE(typed_bad.is_json);
  EXPECT_EQ(typed_bad.text, "not json");

  // The explicit length is needed because a plain literal would end at the zero byte and lose the
  // very thing under test.
  EXPECT_TRUE(body_preview_text(std::string("a\0b", 3), "").is_binary);
  EXPECT_TRUE(body_preview_text("\xFF\xFE", "").is_binary);
  // A character cut by the 8192-byte probe does not make the body binary.
  std::string long_text(8191, 'a');
  // The two-byte character sits at offsets 8191 and 8192, so the first 8192 bytes end with only
  // its first half.
  long_text += "\xC3\xA9";
  EXPECT_FALSE(body_preview_text(long_text, "").is_binary);

  // Places the first byte of the character at the last offset that fits and the second just past
  // the limit. A cut at kPreviewMaxBytes would leave half a character.
  std::string big(kPreviewMaxBytes - 1, 'x');
  big += "\xC3\xA9tail";
  auto cut = body_preview_text(big, "text/plain");
  EXPECT_TRUE(cut.truncated);
  EXPECT_EQ(cut.text.size(), kPreviewMaxBytes - 1);  // moved back before the two-byte character
}

}  // namespace
}  // namespace corvanite
