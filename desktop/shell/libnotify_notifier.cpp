/*
 * Shows each notification synchronously through libnotify, starting the library when it is not yet
 * running and logging a warning if starting or showing fails, so callers are not told of a
 * failure.
 */
#include "desktop/shell/libnotify_notifier.h"

#include <mutex>

#include <libnotify/notify.h>
#include <spdlog/spdlog.h>

namespace corvanite::desktop {

namespace {

constexpr const char* kNotifyAppName = "Corvanite";

class LibnotifyNotifier final : public DesktopNotifier {
 public:
  void notify(const std::string& title, const std::string& body) override {
    // libnotify keeps process-wide state: one notification at a time.
    std::lock_guard lock(mutex_);
    // A start that failed is tried again at the next call, since nothing records it.
    if (!notify_is_initted() && !notify_init(kNotifyAppName)) {
      spdlog::warn("desktop notification not shown: the notification library did not start");
      return;
    }
    NotifyNotification* notification = notify_notification_new(title.c_str(), body.c_str(), nullptr);
    GError* error = nullptr;
    if (!notify_notification_show(notification, &error)) {
      spdlog::warn("desktop notification not shown: {}", error != nullptr ? error->message : "no reason given");
      if (error != nullptr) g_error_free(error);
    }
    // Releases the reference from notify_notification_new, whether or not showing worked.
    g_object_unref(notification);
  }

 private:
  std::mutex mutex_;
};

}  // namespace

std::shared_ptr<DesktopNotifier> libnotify_notifier() { return std::make_shared<LibnotifyNotifier>(); }

}  // namespace corvanite::desktop
