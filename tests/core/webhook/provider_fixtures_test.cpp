// Provider-shaped requests (tests/core/webhook/providers, signed as each provider
// documents it) through sender and event detection. The committed fixtures must be what
// their script writes.

#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/capture/body_kind.h"
#include "core/webhook/detection.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

// Built from the source directory, so the tests do not depend on the working directory.
std::filesystem::path providers_folder() {
  return std::filesystem::path(CORVANITE_SOURCE_DIR) / "tests/core/webhook/providers";
}

// The comparison is byte for byte, so the script has to print the same output on each run, and a
// hand edit of providers.json fails here.
TEST(ProviderFixtures, CommittedFixturesAreWhatTheScriptWrites) {
  const std::string fresh = testing::shell_output(
      "python3 " + testing::shell_quote((providers_folder() / "make_fixtures.py").string()) + " --stdout");
  EXPECT_EQ(fresh, testing::read_file_bytes(providers_folder() / "providers.json"))
      << "run python3 tests/core/webhook/providers/make_fixtures.py";
}

TEST(ProviderFixtures, SendersAndEventsOfEachProvider) {
  struct Expected {
    std::optional<std::string> source;
    // nullopt means that no event may be detected, not that the result is ignored.
    std::optional<std::string> event;
  };
  // Keys are the fixtures' `provider` values. The expected source is held separately because the
  // two can differ, as in the Mailgun row.
  const std::map<std::string, Expected> expected{
      {"Stripe", {"Stripe", "invoice.paid"}},
      {"GitHub", {"GitHub", "pull_request.opened"}},
      {"Shopify", {"Shopify", "orders/create"}},
      {"Slack", {"Slack", "event_callback"}},
      {"Standard Webhooks", {"Standard Webhooks", "user.created"}},
      {"Svix", {"Svix", "user.created"}},
      {"Twilio", {"Twilio", std::nullopt}},
      {"GitLab", {"GitLab", "Push Hook"}},
      {"Zoom", {"Zoom", "meeting.started"}},
      {"Linear", {"Linear", "Issue"}},
      {"Razorpay", {"Razorpay", "payment.captured"}},
      {"Square", {"Square", "payment.created"}},
      {"HubSpot", {"HubSpot", std::nullopt}},
      {"Bitbucket", {"Bitbucket", "repo:push"}},
      {"Mailgun", {"mailgun/treq-16.12.0", std::nullopt}},
      {"CloudEvents", {"CloudEvents", "com.example.object.created"}},
      {"PayPal", {"PayPal", "PAYMENT.CAPTURE.COMPLETED"}},
      {"AWS SNS", {"AWS SNS", std::nullopt}},
  };
  const auto fixtures = nlohmann::json::parse(testing::read_file_bytes(providers_folder() / "providers.json"));
  // A fixture added without a row here, or a row without its fixture, changes one count and stops
  // the test.
  ASSERT_EQ(fixtures.size(), expected.size());
  for (const auto& fixture : fixtures) {
    const std::string provider = fixture["provider"].get<std::string>();
    SCOPED_TRACE(provider);
    std::vector<KeyValueRow> headers;
    std::string content_type;
    for (const auto& pair : fixture["headers"]) {
      // As the capture gathers them: names in lower case.
      std::string name = pair[0].get<std::string>();
      // The cast to unsigned char is needed because tolower is undefined for negative values,
      // which a plain char can hold.
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // The first non-empty Content-Type is used, and later ones still go into `headers`.
      if (name == "content-type" && content_type.empty()) content_type = pair[1].get<std::string>();
      headers.push_back({"", name, pair[1].get<std::string>(), "", true});
    }
    const std::string body = fixture["body"].get<std::string>();
    const auto want = expected.find(provider);
    // Stops before `want` is dereferenced for a provider that has no row.
    ASSERT_NE(want, expected.end());
    EXPECT_EQ(detect_source(headers), want->second.source);
    // The body kind is worked out from the Content-Type and the body together, the same call
    // captured_from_raw makes for a stored hit.
    EXPECT_EQ(detect_event(headers, body, classify_body_kind(content_type, body)), want->second.event);
  }
}

}  // namespace
}  // namespace corvanite
