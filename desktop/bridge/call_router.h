#pragma once
// The first stop of every call from the app's pages: `plugin:<plugin>|<command>` calls
// are checked against the permission set and served by the shell's plugin providers;
// every other name goes to the command dispatcher, which the permission set does not govern.

#include <functional>
#include <map>
#include <string>

#include "core/error.h"
#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {

//! The shell's implementations of the plugin operations the interface uses. An empty
//! function means the operation is not offered by this shell.
struct PluginProviders {
  //! Opens an http or https address in the user's browser.
  std::function<Status(const std::string& url)> open_url;
  //! Other allowed plugin commands by key ("plugin:dialog|open"): the handler takes the
  //! call over and replies when it is done.
  std::map<std::string, std::function<void(CommandCall)>, std::less<>> handlers;
};

struct CallRouter {
  const CommandTable* table = nullptr;
  CommandEnv env;
  PluginProviders plugins;

  void route(CommandCall call) const;
};

//! True for an absolute http or https address without white space or control characters.
bool is_openable_web_url(std::string_view url);

//! Opens `url` with xdg-open, without a shell, after `is_openable_web_url`.
Status open_url_with_xdg_open(const std::string& url);

}  // namespace corvanite::desktop
