#pragma once
// Desktop notifications: a title and a body shown to the user outside the window. The
// window executable shows them through the desktop's notification service; the headless
// server, which has no desktop, writes one log line for each.

#include <memory>
#include <string>

namespace corvanite {

class DesktopNotifier {
 public:
  virtual ~DesktopNotifier() = default;
  //! Shows one notification. It may wait on the notification service: call it off the
  //! runtime's threads. A notification that cannot be shown is the notifier's own to log.
  virtual void notify(const std::string& title, const std::string& body) = 0;
};

//! One log line per notification, for a process without a desktop.
std::shared_ptr<DesktopNotifier> log_line_notifier();

}  // namespace corvanite
