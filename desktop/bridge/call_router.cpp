#include "desktop/bridge/call_router.h"

#include <sys/wait.h>

#include <cctype>
#include <cstring>
#include <thread>

#include <fmt/core.h>

#include "core/platform/child_process.h"
#include "desktop/bridge/permissions.h"
#include "desktop/bridge/rejections.h"

namespace corvanite::desktop {

bool is_openable_web_url(std::string_view url) {
  std::string lower;
  for (char c : url.substr(0, 8)) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  std::size_t rest = 0;
  if (lower.starts_with("https://")) rest = 8;
  else if (lower.starts_with("http://")) rest = 7;
  else return false;
  if (url.size() == rest) return false;
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

Status open_url_with_xdg_open(const std::string& url) {
  if (!is_openable_web_url(url))
    return make_error(CoreErrorKind::InvalidConfig, fmt::format("Only http and https addresses can be opened: {}", debug_quote(url)));
  auto pid = spawn_child("xdg-open", {url});
  if (!pid) return make_error(CoreErrorKind::Internal, fmt::format("Cannot start xdg-open: {}", pid.error().message));
  // Reap it in the background; xdg-open returns once the browser has been asked.
  std::thread([pid = *pid] { waitpid(pid, nullptr, 0); }).detach();
  return {};
}

void CallRouter::route(CommandCall call) const {
  if (!call.name.starts_with(kPluginPrefix)) {
    dispatch_call(*table, env, std::move(call));
    return;
  }
  if (!plugin_call_allowed(call.name, call.window_label)) {
    call.reply.reject(plugin_not_allowed_text(call.name));
    return;
  }
  if (call.name == "plugin:shell|open" && plugins.open_url) {
    const reader::Value* path = call.args.find("path");
    if (path == nullptr || !path->is_string()) {
      call.reply.reject(missing_key_text(call.name, "path"));
      return;
    }
    if (auto opened = plugins.open_url(path->text); !opened) call.reply.reject(opened.error().message);
    else call.reply.ok(nullptr);
    return;
  }
  if (auto handler = plugins.handlers.find(call.name); handler != plugins.handlers.end()) {
    handler->second(std::move(call));
    return;
  }
  call.reply.reject(fmt::format("Command {} is not available in this shell", call.name));
}

}  // namespace corvanite::desktop
