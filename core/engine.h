#pragma once
// CoreEngine: the engine state every command receives. Copying is cheap and shares
// everything; background tasks and servers keep such a copy.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/http/engine_state.h"
#include "core/models/local_servers.h"
#include "core/storage/storage.h"
#include "core/processing/large_body/view_store.h"

namespace corvanite {

class ActiveLoadTest;
struct ChaosEngine;
struct MockState;
class CredentialStore;
class Runtime;
struct CollectionStore;
struct DataRunRegistry;
class LocalServer;
class LocalServerRegistry;
struct MockRegistry;
struct Scheduler;
struct DiffStore;
struct FlowRuntime;
class GraphqlSchemaCache;
class GrpcDescriptorCache;
struct LiveSessions;
class OAuthSignInCancel;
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
  //! The time limit of a send's script phases, its `pm.sendRequest` calls included; none
  //! keeps the send path's 5000 ms. Tests give less.
  std::optional<std::chrono::milliseconds> script_time_limit = std::nullopt;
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
};

struct CoreEngine {
  std::filesystem::path data_dir;
  Storage storage;
  ResponseViewStore views;
  std::chrono::steady_clock::time_point started_at;
  //! The asynchronous runtime that servers and sessions run on.
  std::shared_ptr<Runtime> runtime;
  //! HTTP executions in flight, by cancel key.
  HttpEngineState http;
  //! Every local server by id: the built-in test server, the demo gRPC server and the
  //! demo MQTT broker from the start (each started when something first talks to it),
  //! and the capture proxy's listener (started by its commands).
  std::shared_ptr<LocalServerRegistry> servers;
  //! The registered collections and what their folders hold.
  std::shared_ptr<CollectionStore> collections;
  //! The open response diffs (at most 8); empty when the engine is built.
  std::shared_ptr<DiffStore> diffs;
  //! The one cancel signal of every browser sign-in of this engine.
  std::shared_ptr<OAuthSignInCancel> oauth_sign_in_cancel;
  //! The open MQTT, Socket.IO and GraphQL-subscription sessions, by tab.
  std::shared_ptr<LiveSessions> live;
  //! The GraphQL schemas loaded last (at most 16), for validation and completion.
  std::shared_ptr<GraphqlSchemaCache> graphql_schemas;
  //! The gRPC descriptor sets loaded last (at most 16), for sample, validate and invoke.
  std::shared_ptr<GrpcDescriptorCache> grpc_descriptors;
  //! The capture proxy: its settings, root CA, status and subscribers.
  std::shared_ptr<ProxyServer> proxy;
  //! Data runs: the datasets kept for them (the last four).
  std::shared_ptr<DataRunRegistry> data_runs;
  //! The webhook receiver: its settings, inboxes and hit store.
  std::shared_ptr<WebhookServer> webhook;
  //! Chaos Mode: the policy, the fault counters, the Mock & Chaos live log and its
  //! subscribers (mock servers, the proxy and outbound sends share it).
  std::shared_ptr<ChaosEngine> chaos;
  //! Flows: the event feed's subscribers, the running runs and the schedule timers.
  std::shared_ptr<FlowRuntime> flows;
  //! The state shared by every mock server (route scripts, `{{state.*}}`, state rules).
  std::shared_ptr<MockState> mock_state;
  //! The user's mock servers, in their order, loaded from `mock.servers` on first use;
  //! each listener is a slot of `servers`.
  std::shared_ptr<MockRegistry> mocks;
  //! Schedules: their subscribers, armed timers, runs under way and the started flag.
  std::shared_ptr<Scheduler> schedules;
  //! The one running load test (its id, cancel signal and flag) and its run task.
  std::shared_ptr<ActiveLoadTest> active_load_test;
  //! The time limit of a send's script phases (EngineConfig::script_time_limit); none:
  //! the send path's own.
  std::optional<std::chrono::milliseconds> script_time_limit;
};

Result<CoreEngine> new_core_engine(const EngineConfig& config = {});

//! The local server with this id (kTestServerId, kDemoGrpcServerId, …), or none.
std::shared_ptr<LocalServer> local_server(const CoreEngine& engine, std::string_view id);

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

// The servers that start on first use. Lower layers reach them through these, never
// through the servers themselves.

//! Starts the built-in test server unless it runs and returns the port it is bound to
//! (an engine without a test server has nothing to start and answers kDebugServerPort).
//! Fails with the server's start error.
Result<std::uint16_t> start_test_server_on_first_use(const CoreEngine& engine);

//! The port the built-in test server is bound to while it runs, else the one it will ask
//! for; kDebugServerPort for an engine without a test server.
std::uint16_t test_server_port(const CoreEngine& engine);

//! Starts the demo gRPC server unless it runs (its descriptors are compiled at the first
//! start) and returns its bound port. Fails with its start error, or Internal for an
//! engine without the demo.
boost::asio::awaitable<Result<std::uint16_t>> start_demo_grpc_on_first_use(const CoreEngine& engine);

//! Starts the demo MQTT broker unless it runs and returns its bound port. Fails with its
//! start error, or Internal for an engine without the broker.
Result<std::uint16_t> start_demo_broker_on_first_use(const CoreEngine& engine);

//! The port the demo MQTT broker is bound to while it runs, else the one it will ask for
//! (0 for a free one); kDemoMqttBrokerPort for an engine without the broker.
std::uint16_t demo_broker_port(const CoreEngine& engine);

//! The bound ports of the mock servers that listen now, in the registry's order; none
//! for an engine without mock servers.
std::vector<std::uint16_t> running_mock_server_ports(const CoreEngine& engine);

//! "Failed to initialize Corvanite CoreEngine: <debug form of the error>".
std::string fatal_startup_message(const CoreError& error);

}  // namespace corvanite
