// The corvanite executable: the desktop window, or with --serve the same interface and
// command bridge for a browser on 127.0.0.1.
//
//   corvanite                      open the window
//   corvanite --serve [--port N]   serve on 127.0.0.1 (port 0, the default, picks one)

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <fmt/core.h>

#include "core/engine.h"
#include "core/platform/data_dir.h"
#include "core/runtime/runtime.h"
#include "desktop/bridge/call_router.h"
#include "desktop/commands/app_commands.h"
#include "desktop/headless/headless_server.h"
#include "desktop/shell/gtk_shell.h"
#include "desktop/shell/single_instance.h"

namespace {

using namespace corvanite;
using namespace corvanite::desktop;

constexpr int kStartupFailure = 101;

struct Options {
  bool serve = false;
  std::uint16_t port = 0;
  //! Not in the usage text: tests and scripts give each run its own data directory.
  std::filesystem::path data_dir;
};

void print_usage(std::FILE* to) {
  std::fputs("usage: corvanite [--serve [--port N]]\n", to);
}

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  bool port_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--serve") {
      options.serve = true;
    } else if ((arg == "--port" || arg == "--data-dir") && i + 1 < argc) {
      const std::string_view value = argv[++i];
      if (arg == "--data-dir") {
        options.data_dir = std::filesystem::path(value);
        continue;
      }
      unsigned long port = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (ec != std::errc() || end != value.data() + value.size() || port > 65535) {
        std::fprintf(stderr, "corvanite: --port takes a number from 0 to 65535, not \"%s\"\n", argv[i]);
        return std::nullopt;
      }
      options.port = static_cast<std::uint16_t>(port);
      port_given = true;
    } else if (arg == "--help" || arg == "-h") {
      print_usage(stdout);
      std::exit(0);
    } else {
      std::fprintf(stderr, "corvanite: unknown option \"%s\"\n", argv[i]);
      print_usage(stderr);
      return std::nullopt;
    }
  }
  if (port_given && !options.serve) {
    std::fputs("corvanite: --port goes with --serve\n", stderr);
    return std::nullopt;
  }
  return options;
}

//! The window for the headless server: there is none, so app_ready only replies.
class NoWindow : public AppHandle {
 public:
  void show_main_window() override {}
};

int serve(CoreEngine& engine, std::uint16_t port) {
  auto assets = std::make_shared<const AssetTable>();
  static NoWindow no_window;
  CallRouter router;
  router.table = &app_command_table();
  router.env = CommandEnv{&engine, &no_window, engine.runtime.get()};
  router.plugins.open_url = open_url_with_xdg_open;
  auto server = HeadlessServer::start(engine.runtime->executor(), router, assets, port);
  if (!server) {
    std::fprintf(stderr, "corvanite: %s\n", server.error().message.c_str());
    return 1;
  }
  fmt::print("Corvanite is serving its interface at {}\n", (*server)->url());
  fmt::print("Open that address in a browser on this machine (the token in it is needed; Ctrl+C stops).\n");
  std::fflush(stdout);

  boost::asio::io_context signals_io;
  boost::asio::signal_set signals(signals_io, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code&, int) { (*server)->stop(); });
  signals_io.run();
  engine.runtime->shutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) return 2;
  const auto data_dir = options->data_dir.empty() ? default_data_dir() : options->data_dir;

  // One copy per data directory, decided before any engine is opened.
  if (auto made = create_private_data_dir(data_dir); !made) {
    std::fprintf(stderr, "%s\n", fatal_startup_message(made.error()).c_str());
    return kStartupFailure;
  }
  auto instance = InstanceLock::acquire(data_dir);
  if (!instance) {
    std::fprintf(stderr, "%s\n", fatal_startup_message(instance.error()).c_str());
    return kStartupFailure;
  }
  if (!*instance) {
    // The running copy listens once its window exists; give a copy that is still
    // starting up a moment (at most 3 s) before giving up.
    for (int attempt = 0; !options->serve && attempt < 30; ++attempt) {
      if (activate_running_instance(data_dir)) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::fprintf(stderr, "corvanite: Corvanite is already running with the data directory %s\n", data_dir.c_str());
    return 1;
  }

  EngineConfig config;
  config.data_dir = data_dir;
  auto engine = new_core_engine(config);
  if (!engine) {
    std::fprintf(stderr, "%s\n", fatal_startup_message(engine.error()).c_str());
    return kStartupFailure;
  }
  if (options->serve) return serve(*engine, options->port);
  return run_desktop_window(*engine, std::make_shared<const AssetTable>(), **instance);
}
