// The real commands through the dispatcher (command_replies_fixture.h): the preview of a
// cron expression's next run times.

#include <ctime>
#include <regex>

#include <gtest/gtest.h>

#include "tests/desktop/commands/command_replies_fixture.h"

namespace corvanite::desktop {
namespace {

TEST_F(CommandRepliesTest, SchedulePreview) {
  const ReplyCase cases[] = {
      {"schedule_preview", {{"cron", "*/5 * * * *"}, {"count", -1}}, "refused"},
      {"schedule_preview", {{"cron", "*/5 * * * *"}, {"count", 2.5}}, "refused"},
      {"schedule_preview", {{"cron", "*/5 * * * *"}}, "refused"},
      {"schedule_preview", {{"cron", "0 25 * * *"}, {"count", 3}},
       json({{"error",
              {{"kind", "InvalidConfig"},
               {"message", "'0 25 * * *' is not a valid cron expression: Hours must be less than 24. ('25' specified.)"}}}})},
      {"schedule_preview", {{"cron", "  "}, {"count", 3}},
       json({{"error", {{"kind", "InvalidConfig"}, {"message", "Enter a cron expression, e.g. */5 * * * * (every 5 minutes)."}}}})},
      {"schedule_preview", {{"cron", "0 0 30 2 *"}, {"count", 3}},
       json({{"error", {{"kind", "InvalidConfig"}, {"message", "'0 0 30 2 *' never fires."}}}})},
  };
  expect_replies(cases);

  struct Bounded {
    int count;
    std::size_t answered;
  };
  for (const auto& c : {Bounded{0, 1}, Bounded{5, 5}, Bounded{21, 20}, Bounded{100, 20}}) {
    const json times = call("schedule_preview", {{"cron", "*/5 * * * *"}, {"count", c.count}}).at("ok");
    ASSERT_EQ(times.size(), c.answered) << c.count;
    const std::regex local(R"(\d{4}-\d\d-\d\dT\d\d:\d[05]:00[+-]\d\d:\d\d)");
    std::string previous;
    for (const auto& t : times) {
      const std::string text = t.get<std::string>();
      EXPECT_TRUE(std::regex_match(text, local)) << text;
      EXPECT_GT(text, previous);  // one offset here: the texts sort as the times do
      previous = text;
    }
  }
}

}  // namespace
}  // namespace corvanite::desktop
