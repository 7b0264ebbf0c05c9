#pragma once
// CoreEngine: the composition root, the engine state every command receives. Copying is
// cheap and shares everything; background tasks and servers keep such a copy. The layers
// below are handed the narrow contexts it is made of (core/context/send_context.h and
// those built on it), never the engine itself.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/context/send_context.h"
#include "core/runner/run_context.h"
#include "core/error.h"
#include "core/models/local_servers.h"
#include "core/processing/large_body/view_store.h"

namespace corvanite {

struct MockState;
class CredentialStore;
class Runtime;
class LocalServer;
class LocalServerRegistry;
struct MockRegistry;
struct ProxyServer;
struct WebhookServer;

//! What start-up needs from outside the engine. Tests pass their own folder and an
//! in-memory keychain; the application passes nothing and gets the user's defaults.
struct EngineConfig {
  std::filesystem::path data_dir;                    //!< empty: the per-user data directory
  std::shared_ptr<CredentialStore> credential_store; //!< null: the desktop Secret Service
  std::shared_ptr<Runtime> runtime;                  //!< null: a runtime of the engine's own
  //! The built-in test server's port; tests give 0 (a free port) so that runs side by
  //! side never collide.
  std::uint16_t debug_server_port = kDebugServerPort;
  //! The demo MQTT broker's port; tests give 0 (a free port), like the test server's.
  std::uint16_t demo_broker_port = kDemoMqttBrokerPort;
  //! The demo gRPC server's port; tests give 0 (a free port), like the test server's.
  std::uint16_t demo_grpc_port = kDemoGrpcPort;
  //! How long one read of a user-named file (a CA bundle, a body file, an import) may take
  //! before its caller gives up on it; none keeps the runtime's 10 s. Tests give less.
  std::optional<std::chrono::milliseconds> file_read_timeout = std::nullopt;
  //! The time limit of a send's script phases, not counting their waits on `pm.sendRequest`;
  //! none keeps the send path's 5000 ms. Tests give less.
  std::optional<std::chrono::milliseconds> script_time_limit = std::nullopt;
  //! The wall time a script phase may take in all, its waits included; none keeps
  //! kScriptRunBound (10 minutes). Tests give less.
  std::optional<std::chrono::milliseconds> script_run_bound = std::nullopt;
  //! The timeout of a script's send when the network settings give none; none keeps
  //! kScriptSendTimeoutMs (30 s). Tests give less.
  std::optional<std::chrono::milliseconds> script_send_timeout = std::nullopt;
  //! The capture proxy's port while `proxy.server` holds no settings; tests give 0 (a
  //! free port), like the test server's.
  std::uint16_t proxy_port = kDefaultProxyPort;
  //! The webhook receiver's port while `webhook.server` holds no settings; tests give 0
  //! (a free port), like the test server's.
  std::uint16_t webhook_port = kDefaultWebhookPort;
  //! Where the automatic choice of a new mock server's port begins; tests give 0: a
  //! server created without a port gets one the system picks, so that runs side by side
  //! never collide.
  std::uint16_t first_mock_port = kFirstMockPort;
  //! How long a database statement waits for another connection's lock before it fails;
  //! none keeps the database's 5000 ms. Tests give less.
  std::optional<std::chrono::milliseconds> database_busy_timeout = std::nullopt;
};

//! Built on the contexts the layers are handed: the send context (stores, runtime,
//! collections, HTTP state, chaos, script time limit, sign-in cancel signal and the
//! first-use hooks, filled in here from `servers` and `mocks`), the protocol context on it
//! and the runners' context on that. What follows is what only the root and the commands
//! reach.
struct CoreEngine : RunContext {
  ResponseViewStore views;
  std::chrono::steady_clock::time_point started_at;
  //! Every local server by id: the built-in test server, the demo gRPC server and the
  //! demo MQTT broker from the start (each started when something first talks to it),
  //! and the capture proxy's listener (started by its commands).
  std::shared_ptr<LocalServerRegistry> servers;
  //! The capture proxy: its settings, root CA, status and subscribers.
  std::shared_ptr<ProxyServer> proxy;
  //! The webhook receiver: its settings, inboxes and hit store.
  std::shared_ptr<WebhookServer> webhook;
  //! The state shared by every mock server (route scripts, `{{state.*}}`, state rules).
  std::shared_ptr<MockState> mock_state;
  //! The user's mock servers, in their order, loaded from `mock.servers` on first use;
  //! each listener is a slot of `servers`.
  std::shared_ptr<MockRegistry> mocks;
};

Result<CoreEngine> new_core_engine(const EngineConfig& config = {});

//! The local server with this id (kTestServerId, kDemoGrpcServerId, …), or none.
std::shared_ptr<LocalServer> local_server(const CoreEngine& engine, std::string_view id);

//! Cancels every data run, flow run and the running load test and refuses new ones, then
//! waits up to `wait` for each to end, stored and announced as cancelled. A shutdown does
//! this before it stops the local servers: a run whose server went first would see its
//! send in flight fail rather than cancelled, its next send would start the built-in test
//! server again, and a load test would count every request until its own stop as refused.
//! From then on no thread waits for a database that another program holds
//! (DbHandle::stop_busy_waits): the stop is prompt, and what waits is kept aside.
void stop_runs(const CoreEngine& engine, std::chrono::milliseconds wait = std::chrono::seconds(5));

//! Stops every local server of the engine and waits up to `wait` for their connections
//! and tasks to end; true when everything ended in time.
bool stop_local_servers(const CoreEngine& engine, std::chrono::milliseconds wait = std::chrono::seconds(1));

//! Starts again, as one task of the engine's runtime, the servers the user left running:
//! every mock server whose `autostart` is set, then the capture proxy and the webhook
//! receiver when their stored settings say so. Both the window and `--serve` call it at
//! launch, so that they listen before any page asks for them; the page's own autostart
//! calls then find them running. A failed start shows only in that server's status. The
//! future (it holds no value) is ready once every start has been tried, or once shutting
//! down ended the task.
std::shared_future<void> restart_servers_left_running(const CoreEngine& engine);

// The servers that start on first use (start_test_server_on_first_use, test_server_port,
// …) are reached through the send context's hooks: core/context/send_context.h.

//! "Failed to initialize Corvanite CoreEngine: <debug form of the error>".
std::string fatal_startup_message(const CoreError& error);

}  // namespace corvanite
