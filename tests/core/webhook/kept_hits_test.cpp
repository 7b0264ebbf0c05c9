// Hits kept aside at a stop come back one by one: each hit is an entry of its own, an
// entry that does not read costs only itself, a hit written back before (a write-back
// that ended before it could say so) is not stored twice, and an older file's entry of
// several hits is read hit by hit.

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

}  // namespace
}  // namespace corvanite::testing
