// Hits kept aside at a stop come back one by one: each hit is an entry of its own, an
// entry that does not read costs only itself, a hit written back before (a write-back
// that ended before it could say so) is not stored twice, and an older file's entry of
// several hits is read hit by hit.

#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/webhook/kept_hits.h"
#include "tests/core/webhook/webhook_fixture.h"

namespace corvanite::testing {
namespace {

class KeptHits : public WebhookFixture {
 protected:
  KeptHits() { insert_inbox_row("kept"); }
};

TEST_F(KeptHits, EachHitIsAnEntryOfItsOwnAndAHitWrittenBackTwiceIsOneRow) {
  const std::vector<CapturedHit> hits = hit_batch("kept", "wh-kept", 3);
  const std::vector<KeptWrite> entries = kept_hits_entries(hits);
  ASSERT_EQ(entries.size(), hits.size());
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    for (const auto& entry : entries) {
      EXPECT_EQ(entry.kind, kKeptHitsKind);
      const Status written = write_kept_hits(storage(), entry.entry);
      EXPECT_TRUE(written.has_value()) << (written ? "" : written.error().message);
    }
    EXPECT_EQ(query_int("SELECT count(*) FROM webhook_hits WHERE inbox_id = 'kept'"), 3);
  }
  EXPECT_EQ(query_text("SELECT CAST(body AS TEXT) FROM webhook_hits WHERE id = 'wh-kept-1'"), "{}");
}

TEST_F(KeptHits, AnOlderEntryOfSeveralHitsIsReadHitByHit) {
  const std::vector<KeptWrite> one_each = kept_hits_entries(hit_batch("kept", "wh-old", 2));
  nlohmann::json forms = nlohmann::json::array();
  forms.push_back(one_each[0].entry["hits"][0]);
  forms.push_back(nlohmann::json{{"hit", "not a stored hit"}});
  forms.push_back(nlohmann::json{{"hit", one_each[1].entry["hits"][0]["hit"]}, {"body", "not base64!"}});
  forms.push_back(one_each[1].entry["hits"][0]);
  const Status written = write_kept_hits(storage(), nlohmann::json{{"hits", forms}});
  EXPECT_TRUE(written.has_value()) << (written ? "" : written.error().message);
  EXPECT_EQ(query_int("SELECT count(*) FROM webhook_hits WHERE id IN ('wh-old-0', 'wh-old-1')"), 2);
  // An entry none of whose hits reads is refused, as an entry that is not one.
  const Status unreadable = write_kept_hits(storage(), nlohmann::json{{"hits", {{{"hit", "no"}}}}});
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error().kind, CoreErrorKind::SerializationError);
}

// A hit's room is taken before it is answered, from its texts alone: whatever they hold
// (quotes, back-slashes, control bytes, invalid UTF-8, many rows, the largest numbers),
// its entry, body in its file, takes no more; and for a plain hit the room is not many
// times the entry.
TEST_F(KeptHits, TheRoomTakenBeforeAHitIsAnsweredHoldsItsEntry) {
  const auto plain = [] { return captured_hit("kept", "wh-room", std::string(1 << 20, 'x')); };
  struct Case {
    const char* label;
    std::function<void(StoredHit&)> change;
  };
  const std::string nasty = std::string("\"\\\b\f\n\r\t\x01\x1f\x7f") + "\xff\xfe\xc3" + "\xe2\x82\xac";
  const Case cases[] = {
      {"a plain hit", [](StoredHit&) {}},
      {"texts of quotes, back-slashes and control bytes",
       [&](StoredHit& hit) {
         for (std::string* text : {&hit.summary.path, &hit.summary.query, &hit.url, &hit.response_body,
                                   &hit.summary.client_ip, &hit.summary.content_type}) {
           for (int i = 0; i < 200; ++i) *text += nasty;
         }
         hit.summary.event = nasty;
         hit.summary.source = nasty + nasty;
       }},
      {"many header rows of nasty texts",
       [&](StoredHit& hit) {
         for (int i = 0; i < 300; ++i) {
           hit.headers.push_back({nasty, nasty + "key", nasty + "value", nasty, i % 2 == 0});
           hit.response_headers.push_back({"", "\x01", "", "", false});
         }
       }},
      {"the largest numbers",
       [](StoredHit& hit) {
         hit.summary.body_size = std::numeric_limits<std::uint32_t>::max();
         hit.summary.response_status = std::numeric_limits<std::uint16_t>::max();
         hit.summary.header_count = std::numeric_limits<std::uint32_t>::max();
         hit.summary.body_kind = WebhookBodyKind::Multipart;
         hit.timing = {std::numeric_limits<std::uint32_t>::max(), std::numeric_limits<std::uint32_t>::max(),
                       std::numeric_limits<std::uint32_t>::max()};
       }},
      {"a 64 KiB answer of control bytes", [](StoredHit& hit) { hit.response_body = std::string(65'536, '\x02'); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CapturedHit hit = plain();
    c.change(hit.hit);
    hit.waiting = std::make_shared<HitWaitingPlace>();
    ASSERT_TRUE(put_hit_body_in_file(storage(), hit));
    const KeptWrite entry = kept_hit_entry(hit);
    const std::uint64_t bytes = kept_entry_bytes(entry);
    const std::uint64_t bound = kept_hit_entry_bound(hit.hit);
    EXPECT_LE(bytes, bound);
    // The body is in its file, not in the entry.
    EXPECT_LT(bytes, std::uint64_t{1} << 20);
    if (std::string_view(c.label) == "a plain hit") {
      EXPECT_LE(bound, 3 * bytes) << bytes;
    }
  }
}

// A hit that waits has its body in its body file, which its entry names; the next start
// reads it back checked against its digest, and an entry whose file no longer holds those
// bytes is dropped rather than stored with other bytes.
TEST_F(KeptHits, AWaitingHitsBodyIsInItsFileWhichTheEntryNamesAndWhichIsReadBackChecked) {
  std::vector<CapturedHit> hits = hit_batch("kept", "wh-file", 2);
  std::vector<KeptWrite> entries;
  for (auto& hit : hits) {
    hit.body = std::make_shared<const std::string>("{\"hit\":\"" + hit.hit.summary.id + "\"}");
    hit.waiting = std::make_shared<HitWaitingPlace>();
    ASSERT_TRUE(put_hit_body_in_file(storage(), hit));
    ASSERT_TRUE(hit.waiting->body_file.has_value());
    entries.push_back(kept_hit_entry(hit));
    const nlohmann::json& form = entries.back().entry["hits"][0];
    EXPECT_TRUE(form.contains("body_file"));
    EXPECT_FALSE(form.contains("body"));
  }
  // The second's file now holds other bytes.
  std::ofstream(storage().responses_dir / (hits[1].waiting->body_file->sha256 + ".bin"), std::ios::binary)
      << "{\"hit\":\"elsewhere\"}";
  EXPECT_TRUE(write_kept_hits(storage(), entries[0].entry).has_value());
  const Status refused = write_kept_hits(storage(), entries[1].entry);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().message.find("SHA-256"), std::string::npos) << refused.error().message;
  EXPECT_EQ(query_text("SELECT CAST(body AS TEXT) FROM webhook_hits WHERE id = 'wh-file-0'"), R"({"hit":"wh-file-0"})");
  EXPECT_EQ(query_int("SELECT count(*) FROM webhook_hits WHERE id = 'wh-file-1'"), 0);
}

}  // namespace
}  // namespace corvanite::testing
