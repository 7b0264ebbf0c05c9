#pragma once
// The permission set of the main window: which `plugin:<plugin>|<command>` calls the
// app's pages may make. The application's own commands are outside the set.

#include <string>
#include <string_view>

namespace corvanite::desktop {

inline constexpr std::string_view kPluginPrefix = "plugin:";
inline constexpr std::string_view kMainWindowLabel = "main";

//! Number of allowed command keys.
std::size_t permission_key_count();

//! True when `key` is allowed for the window labelled `window_label` from the app's own
//! pages. Every granted key is allowed for "main" only.
bool plugin_call_allowed(std::string_view key, std::string_view window_label);

}  // namespace corvanite::desktop
