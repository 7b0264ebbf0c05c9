#pragma once
// The corvanite program: options, data directory, single instance, engine, then the
// headless server (--serve) or the window. Two executables run it: `corvanite`, which
// has no window layer and hands a window request over to `corvanite-window`, and
// `corvanite-window`, which brings the GTK and WebKitGTK window with it.
//
//   corvanite                      open the window
//   corvanite --serve [--port N]   serve on 127.0.0.1 (port 0, the default, picks one)

#include <memory>

#include "core/engine.h"
#include "desktop/shell/asset_table.h"
#include "desktop/shell/single_instance.h"

namespace corvanite::desktop {

//! The file name of the window executable, installed beside `corvanite`.
inline constexpr const char* kWindowExecutableName = "corvanite-window";

//! Runs the window until it closes; returns the process exit status.
using WindowRunner = int (*)(CoreEngine& engine, std::shared_ptr<const AssetTable> assets, InstanceLock& instance);

//! The whole program; `run_window` null in the executable without the window layer.
int run_corvanite(int argc, char** argv, WindowRunner run_window);

}  // namespace corvanite::desktop
