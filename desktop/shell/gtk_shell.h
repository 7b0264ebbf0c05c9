#pragma once
// The desktop window: GTK 3 with a WebKitGTK 4.1 web view showing the app's pages from
// the asset table, commands through a script message handler.

#include <memory>

#include "core/engine.h"
#include "desktop/shell/asset_table.h"
#include "desktop/shell/single_instance.h"

namespace corvanite::desktop {

//! Runs the window's event loop on the calling (main) thread until the window closes.
//! Returns the process exit status.
int run_desktop_window(CoreEngine& engine, std::shared_ptr<const AssetTable> assets, InstanceLock& instance);

}  // namespace corvanite::desktop
