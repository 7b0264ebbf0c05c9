#pragma once
// The dialog plugin in the window: message, open and save dialogs on GTK. Calls arrive
// on the main thread; each replies when its dialog closes.

#include <gtk/gtk.h>

#include "desktop/bridge/call_router.h"

namespace corvanite::desktop {

//! Adds the dialog handlers, parented to `window`, to `providers`.
void add_gtk_dialog_handlers(PluginProviders& providers, GtkWindow* window);

}  // namespace corvanite::desktop
