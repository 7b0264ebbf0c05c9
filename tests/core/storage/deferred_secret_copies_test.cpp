// Copies noted where their source does not read wait in the slot journal until a start on
// a keychain where it reads; the start-up sweep of unsettled saves leaves them alone.

#include <gtest/gtest.h>

#include "core/storage/secret_slots.h"
#include "core/storage/secret_vault.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

class DeferredSecretCopies : public testing::EngineFixture {
 protected:
  long long waiting() { return query_int("SELECT count(*) FROM secret_slot_journal WHERE state LIKE 'copy-of:%'"); }
  void note(std::string_view copy_id, std::string_view source_id) {
    ASSERT_TRUE(storage().vault.defer_copy);
    ASSERT_TRUE((*storage().vault.defer_copy)({copy_id, source_id}));
  }
};

TEST_F(DeferredSecretCopies, AStartWhereTheSourceReadsMakesTheCopyUnlessItHoldsANewerValue) {
  note("copy-1", "src-1");
  note("copy-2", "src-2");
  note("copy-3", "src-gone");
  EXPECT_EQ(sweep_secret_slot_journal(storage()).value(), 0u);
  EXPECT_EQ(waiting(), 3);

  ASSERT_TRUE(store_secret_value(storage().vault, "src-1", "one"));
  ASSERT_TRUE(store_secret_value(storage().vault, "src-2", "two"));
  ASSERT_TRUE(store_secret_value(storage().vault, "copy-2", "typed since"));
  EXPECT_EQ(make_deferred_secret_copies(storage()).value(), 2u);
  EXPECT_EQ(get_secret(storage().vault, "copy-1").value(), "one");
  EXPECT_EQ(get_secret(storage().vault, "copy-2").value(), "typed since");
  EXPECT_FALSE(get_secret(storage().vault, "copy-3"));
  // The source stays, and the copy whose source reads nowhere here keeps waiting.
  EXPECT_EQ(get_secret(storage().vault, "src-1").value(), "one");
  EXPECT_EQ(waiting(), 1);
  EXPECT_EQ(make_deferred_secret_copies(storage()).value(), 0u);
}

}  // namespace
}  // namespace corvanite
