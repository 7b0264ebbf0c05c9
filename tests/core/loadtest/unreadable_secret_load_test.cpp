// A load test prepared on a keychain where a secret variable its request uses does not
// read: its warnings (which the report keeps) say so in the editor send's words.

#include <chrono>
#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/loadtest/targets.h"
#include "core/runtime/runtime.h"
#include "tests/support/two_keychains.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;

class UnreadableSecretLoad : public testing::TwoKeychains {};

TEST_F(UnreadableSecretLoad, ALoadTestWarnsOfASecretThatDoesNotReadAsASendDoes) {
  save_on_a();
  for (const bool readable : {false, true}) {
    open(readable ? a : b);
    RequestTabState tab = new_request_tab("tab-1", "Uses sd");
    tab.url = fast_ok_url();
    tab.headers.push_back({"h-secret", "X-Secret", "{{sd}}", "", true});
    LoadTestConfig config;
    config.target = LoadRequestTarget{std::move(tab)};
    LoadProfile profile;
    profile.kind = LoadProfileKind::Fixed;
    profile.vus = 1;
    profile.duration_ms = 1000;
    auto plan = build_load_plan(profile);
    ASSERT_TRUE(plan) << plan.error().display();
    auto future = asio::co_spawn(engine.runtime->executor(), prepare_load_targets(engine, config, *plan),
                                 asio::use_future);
    ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto targets = future.get();
    ASSERT_TRUE(targets) << targets.error().display();
    const std::vector<std::string> expected =
        readable ? std::vector<std::string>{} : std::vector<std::string>{unreadable_secret_warning("sd")};
    EXPECT_EQ(targets->warnings, expected) << "readable " << readable;
  }
}

}  // namespace
}  // namespace corvanite
