#include "desktop/bridge/call_router.h"

#include <sys/wait.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <vector>

#include <fmt/core.h>

#include "core/platform/child_process.h"
#include "core/util/worker_thread.h"
#include "desktop/bridge/permissions.h"
#include "desktop/bridge/rejections.h"

namespace corvanite::desktop {

namespace {

//! How often the reaper looks at the children it waits for, while it waits for any.
constexpr std::chrono::milliseconds kReapEvery{200};

//! Reaps the xdg-open children, each soon after it ends, on one thread that looks at them
//! without blocking in waitpid: at process exit it stops at once, leaving a child still
//! running (one that runs the browser itself) to be reaped by init.
class ChildReaper {
 public:
  ChildReaper() = default;
  ~ChildReaper() { worker_.stop(); }
  ChildReaper(const ChildReaper&) = delete;
  ChildReaper& operator=(const ChildReaper&) = delete;

  //! False when no thread could be had (or at exit): the child then stays until this
  //! process ends.
  bool reap(pid_t pid) {
    return worker_.hand_over([&] { children_.push_back(pid); });
  }

 private:
  void run() {
    auto lock = worker_.lock();
    while (worker_.wait(lock, [this] { return !children_.empty(); })) {
      // 0: still running; the child's pid, or -1 for one that is not ours to wait for: done.
      std::erase_if(children_, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
      if (!children_.empty() && !worker_.wait_until(lock, std::chrono::steady_clock::now() + kReapEvery)) return;
    }
  }

  std::vector<pid_t> children_;  //!< guarded by the worker's lock
  WorkerThread worker_{[this] { run(); }};
};

}  // namespace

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
  // Reaped in the background: xdg-open usually returns once the browser has been asked.
  static ChildReaper reaper;
  (void)reaper.reap(*pid);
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
