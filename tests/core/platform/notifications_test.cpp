// Without a desktop, a notification is one log line with its title and body.

#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "core/platform/notifications.h"

namespace corvanite {
namespace {

TEST(LogLineNotifier, WritesOneLineWithTitleAndBody) {
  std::ostringstream out;
  const auto previous = spdlog::default_logger();
  auto logger = std::make_shared<spdlog::logger>("notifications-test", std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
  logger->set_pattern("%l %v");
  spdlog::set_default_logger(logger);
  log_line_notifier()->notify("Health check failed: Api", "2 of 3 requests failed");
  spdlog::set_default_logger(previous);
  EXPECT_EQ(out.str(), "info notification: Health check failed: Api: 2 of 3 requests failed\n");
}

}  // namespace
}  // namespace corvanite
