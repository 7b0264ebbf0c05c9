#pragma once
// CoreEngine: the engine state every command receives. Copying is cheap and shares
// everything; background tasks and servers keep such a copy.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "core/error.h"
#include "core/http/engine_state.h"
#include "core/local_servers.h"
#include "core/storage/storage.h"
#include "core/processing/large_body/view_store.h"

namespace corvanite {

class CredentialStore;
class Runtime;
struct CollectionStore;
class DebugServerSlot;
class DemoGrpcServerSlot;
class DemoMqttBrokerSlot;
struct DiffStore;
class GraphqlSchemaCache;
class GrpcDescriptorCache;
struct LiveSessions;
class OAuthSignInCancel;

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
  //! The built-in test server's slot: empty until something first talks to it.
  std::shared_ptr<DebugServerSlot> debug_server_addr;
  //! The demo MQTT broker's slot: its bound address once started, behind the start lock.
  std::shared_ptr<DemoMqttBrokerSlot> demo_broker_address;
  //! The demo gRPC server's slot: its bound address once started, behind an asynchronous
  //! start lock.
  std::shared_ptr<DemoGrpcServerSlot> demo_grpc_server;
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
};

Result<CoreEngine> new_core_engine(const EngineConfig& config = {});

//! The local server on first use: starts the built-in test server unless it runs and
//! returns the port it is bound to (an engine without a test-server slot has nothing to
//! start and answers kDebugServerPort). Binds a socket, so callers on an io thread run it
//! on the blocking pool. Fails with the server's start error.
Result<std::uint16_t> start_test_server_on_first_use(const CoreEngine& engine);

//! The port the built-in test server is bound to while it runs, else the one it will ask
//! for; kDebugServerPort for an engine without a test-server slot.
std::uint16_t test_server_port(const CoreEngine& engine);

//! "Failed to initialize Corvanite CoreEngine: <debug form of the error>".
std::string fatal_startup_message(const CoreError& error);

}  // namespace corvanite
