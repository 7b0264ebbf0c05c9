#pragma once
// Desktop notifications through the session's notification service (libnotify over
// D-Bus), for the window executable. Built only into it: the headless server never
// loads libnotify.

#include <memory>

#include "core/platform/notifications.h"

namespace corvanite::desktop {

//! Notifications from "Corvanite"; one that the service refuses or that finds no service
//! is logged as a warning and dropped.
std::shared_ptr<DesktopNotifier> libnotify_notifier();

}  // namespace corvanite::desktop
