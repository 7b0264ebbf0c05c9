/*
 * Pins the text and JSON forms of CoreError, which the interface and logs can be matched against.
 * One table drives the checks of kind order, names, phrases and replies; the remaining tests cover
 * the quoted debug form, stacked context and early return through CORV_TRY.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/error.h"

namespace corvanite {
namespace {

// One row per error kind; the phrase includes its colon and trailing space, so display() is the
// phrase followed directly by the message.
struct KindCase {
  CoreErrorKind kind;
  const char* name;
  const char* phrase;
};

// The order is part of the contract: the UI's type description lists kinds in it.
constexpr KindCase kKinds[] = {
    {CoreErrorKind::InvalidConfig, "InvalidConfig", "Invalid configuration: "},
    {CoreErrorKind::StorageError, "StorageError", "Storage error: "},
    {CoreErrorKind::NetworkError, "NetworkError", "Network / HTTP engine error: "},
    {CoreErrorKind::TlsError, "TlsError", "TLS error: "},
    {CoreErrorKind::Cancelled, "Cancelled", "Request cancelled: "},
    {CoreErrorKind::SerializationError, "SerializationError", "Serialization error: "},
    {CoreErrorKind::AuthError, "AuthError", "Authentication error: "},
    {CoreErrorKind::SecretVaultError, "SecretVaultError", "Secret vault error: "},
    {CoreErrorKind::ScriptError, "ScriptError", "Script error: "},
    {CoreErrorKind::NotFound, "NotFound", "Not found: "},
    {CoreErrorKind::Internal, "Internal", "Internal engine error: "},
};

TEST(CoreError, KindsPhrasesAndReplyFormAsOneTable) {
  // A kind added without a row stops the test here, before the loop compares positions.
  ASSERT_EQ(std::size(kKinds), kCoreErrorKindCount);
  for (std::size_t i = 0; i < std::size(kKinds); ++i) {
    const auto& c = kKinds[i];
    SCOPED_TRACE(c.name);
    // The enum value must equal the row index, so reordering either side fails.
    EXPECT_EQ(static_cast<std::size_t>(c.kind), i);
    EXPECT_EQ(kind_name(c.kind), c.name);
    for (const std::string message : {"", "it broke"}) {
      CoreError error{c.kind, message};
      EXPECT_EQ(error.display(), std::string(c.phrase) + message);
      // The reply carries the bare message, never the phrase, with kind first.
      EXPECT_EQ(error.reply().dump(), nlohmann::ordered_json({{"kind", c.name}, {"message", message}}).dump());
    }
  }
}

TEST(CoreError, DebugFormQuotesTheMessage) {
  CoreError error{CoreErrorKind::StorageError, "Failed \"x\"\\\n\ttab"};
  // In the raw string, \n and \t are a backslash and a letter: debug() must escape the real
  // newline and tab, as well as quotes and backslashes.
  EXPECT_EQ(error.debug(), R"(StorageError("Failed \"x\"\\\n\ttab"))");
  // The argument true selects the multi-line form, with a four-space indent and a comma after the
  // message.
  EXPECT_EQ(error.debug(true), "StorageError(\n    \"Failed \\\"x\\\"\\\\\\n\\ttab\",\n)");
}

TEST(CoreError, ContextStacksInFrontOfTheMessage) {
  CoreError error{CoreErrorKind::NotFound, "Environment 'x' not found"};
  auto left = with_error_context(error, "Left");
  EXPECT_EQ(left.kind, CoreErrorKind::NotFound);
  EXPECT_EQ(left.message, "Left: Environment 'x' not found");
  // The newest context goes first and the kind stays that of the innermost error.
  auto both = with_error_context(left, "Right");
  EXPECT_EQ(both.message, "Right: Left: Environment 'x' not found");
}

Result<int> half(int value) {
  if (value % 2 != 0) return make_error(CoreErrorKind::InvalidConfig, "odd");
  return value / 2;
}

Result<int> quarter(int value) {
  // On an error CORV_TRY returns it from quarter at once; otherwise it yields the value.
  int h = CORV_TRY(half(value));
  return CORV_TRY(half(h));
}

TEST(CoreError, TryPropagatesTheFirstError) {
  EXPECT_EQ(quarter(8).value(), 2);
  // half(6) gives 3, so the error comes from the second call, half(3), while 8 passes both as 4
  // and then 2.
  EXPECT_EQ(quarter(6).error().message, "odd");
}

}  // namespace
}  // namespace corvanite
