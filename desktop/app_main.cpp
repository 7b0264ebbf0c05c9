#include "desktop/app_main.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <fmt/core.h>

#include "core/engine.h"
#include "core/platform/data_dir.h"
#include "core/platform/notifications.h"
#include "core/runner/cron/health_check_alerts.h"
#include "core/runtime/runtime.h"
#include "desktop/bridge/call_router.h"
#include "desktop/commands/app_commands.h"
#include "desktop/headless/headless_server.h"
#include "desktop/shell/app_config.h"
#include "desktop/shell/asset_table.h"
#include "desktop/shell/single_instance.h"

namespace corvanite::desktop {

namespace {

constexpr int kStartupFailure = 101;

//! How long `--serve` waits for the servers left running to listen again before it
//! announces its address: binding takes milliseconds, the proxy's root CA a moment more.
constexpr std::chrono::seconds kRestartWait{10};

struct Options {
  bool serve = false;
  std::uint16_t port = 0;
  //! Not in the usage text: tests and scripts give each run its own data directory.
  std::filesystem::path data_dir;
  //! Not in the usage text: the built-in test server's port for a test run (0: a free
  //! one); with --serve it starts at once and its address is printed.
  std::optional<std::uint16_t> test_server_port;
  //! Not in the usage text: the demo gRPC server's port for a test run that waits on it,
  //! so that runs side by side never share the usual one.
  std::optional<std::uint16_t> demo_grpc_port;
};

std::optional<std::uint16_t> parse_port(std::string_view option, const char* value) {
  unsigned long port = 0;
  const std::string_view text = value;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size() || port > 65535) {
    std::fprintf(stderr, "corvanite: %.*s takes a number from 0 to 65535, not \"%s\"\n", static_cast<int>(option.size()),
                 option.data(), value);
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(port);
}

void print_usage(std::FILE* to) {
  std::fputs("usage: corvanite [--serve [--port N]] [--version]\n", to);
}

void print_version() {
  const auto& p = kPackageInfo;
  fmt::print("{} {} ({})\n{}\nby {}\n", p.name, p.version, p.package_name, p.description, p.authors);
}

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  bool port_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--serve") {
      options.serve = true;
    } else if ((arg == "--port" || arg == "--data-dir" || arg == "--test-server-port" || arg == "--demo-grpc-port") &&
               i + 1 < argc) {
      const std::string_view value = argv[++i];
      if (arg == "--data-dir") {
        options.data_dir = std::filesystem::path(value);
        continue;
      }
      auto port = parse_port(arg, argv[i]);
      if (!port) return std::nullopt;
      if (arg == "--test-server-port") {
        options.test_server_port = *port;
        continue;
      }
      if (arg == "--demo-grpc-port") {
        options.demo_grpc_port = *port;
        continue;
      }
      options.port = *port;
      port_given = true;
    } else if (arg == "--version") {
      print_version();
      std::exit(0);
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

int serve(CoreEngine& engine, std::uint16_t port, bool announce_test_server) {
  auto assets = std::make_shared<const AssetTable>();
  static NoWindow no_window;
  CallRouter router;
  router.table = &app_command_table();
  router.env = CommandEnv{&engine, &no_window, engine.runtime.get()};
  router.plugins.open_url = open_url_with_xdg_open;
  // No desktop here: a failed health check is a log line.
  subscribe_health_check_alerts(engine, log_line_notifier());
  auto server = HeadlessServer::start(*engine.runtime, router, assets, port);
  if (!server) {
    std::fprintf(stderr, "corvanite: %s\n", server.error().message.c_str());
    return 1;
  }
  if (announce_test_server) {
    auto test_server = start_test_server_on_first_use(engine);
    if (!test_server) {
      std::fprintf(stderr, "corvanite: %s\n", test_server.error().message.c_str());
      (*server)->stop();
      engine.runtime->shutdown();
      return 1;
    }
    fmt::print("Built-in test server at http://127.0.0.1:{}\n", *test_server);
  }
  // Connections made meanwhile wait in the listen queue for the io threads.
  engine.runtime->start();
  // The servers the user left running listen again before the address is announced, so
  // that whatever reads it may use them at once. A start that fails shows only in that
  // server's status; the wait is bounded all the same.
  (void)restart_servers_left_running(engine).wait_for(kRestartWait);
  fmt::print("Corvanite is serving its interface at {}\n", (*server)->url());
  fmt::print("Open that address in a browser on this machine (the token in it is needed; Ctrl+C stops).\n");
  std::fflush(stdout);

  boost::asio::io_context signals_io;
  boost::asio::signal_set signals(signals_io, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code&, int) { (*server)->stop(); });
  signals_io.run();
  // The runs end first, cancelled, while the servers they send to still answer; then every
  // server closes its connections and ends its tasks before the threads go.
  stop_runs(engine);
  stop_local_servers(engine);
  engine.runtime->shutdown();
  return 0;
}

//! Replaces this process with the window executable installed beside it, same arguments.
//! Returns only when that fails.
int exec_window_executable(char** argv) {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const auto window = (ec ? std::filesystem::path(argv[0]) : self).parent_path() / kWindowExecutableName;
  ::execv(window.c_str(), argv);
  std::fprintf(stderr, "corvanite: the window could not be started (%s: %s)\n", window.c_str(), std::strerror(errno));
  return kStartupFailure;
}

}  // namespace

int run_corvanite(int argc, char** argv, WindowRunner run_window) {
  auto options = parse_options(argc, argv);
  if (!options) return 2;
  // The window layer (GTK, WebKitGTK) lives in its own executable, so that the headless
  // engine never loads it: without a window runner, a window request goes there.
  if (!options->serve && !run_window) return exec_window_executable(argv);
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
  // The runtime's threads start once the interface is served or the window is about to
  // open: made while the engine loads, they made the loading about 1.6 times as long.
  config.runtime = Runtime::make_shared(0, 0, Runtime::Threads::OnStart);
  if (options->test_server_port) {
    config.debug_server_port = *options->test_server_port;
    // Test runs side by side: the demo gRPC server and the demo MQTT broker take free
    // ports too, and endpoints naming their usual addresses are pointed there.
    config.demo_grpc_port = 0;
    config.demo_broker_port = 0;
    // So does the capture proxy, until its settings name a port.
    config.proxy_port = 0;
    // And the webhook receiver, which the page starts at each load.
    config.webhook_port = 0;
    // And a mock server created without a port.
    config.first_mock_port = 0;
  }
  if (options->demo_grpc_port) config.demo_grpc_port = *options->demo_grpc_port;
  auto engine = new_core_engine(config);
  if (!engine) {
    std::fprintf(stderr, "%s\n", fatal_startup_message(engine.error()).c_str());
    return kStartupFailure;
  }
  if (options->serve) return serve(*engine, options->port, options->test_server_port.has_value());
  engine->runtime->start();
  // The window does not wait: its page asks for the servers' status once it has loaded.
  (void)restart_servers_left_running(*engine);
  return run_window(*engine, std::make_shared<const AssetTable>(), **instance);
}

}  // namespace corvanite::desktop
