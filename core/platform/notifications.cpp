/*
 * Formats title and body into one info-level spdlog line, such as "notification: Done: 3 files",
 * and hands the notifier out through its base type.
 */
#include "core/platform/notifications.h"

#include <spdlog/spdlog.h>

namespace corvanite {

namespace {

class LogLineNotifier final : public DesktopNotifier {
 public:
  void notify(const std::string& title, const std::string& body) override {
    spdlog::info("notification: {}: {}", title, body);
  }
};

}  // namespace

std::shared_ptr<DesktopNotifier> log_line_notifier() { return std::make_shared<LogLineNotifier>(); }

}  // namespace corvanite
