#include "desktop/shell/gtk_shell.h"

namespace corvanite::desktop {

int run_desktop_window(CoreEngine&, std::shared_ptr<const AssetTable>, InstanceLock&) { return 1; }

}  // namespace corvanite::desktop
