#pragma once
// SendContext: what a send travels with — the stores, the runtime, the collections, the
// HTTP state, chaos, the script time limit, the sign-in cancel signal and the first-use
// hooks of the servers that start when something first talks to them. The send road and
// the layers on it (OAuth, protocols, runners) are handed this, never the engine that
// composes it. Copying is cheap and shares everything.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/http/engine_state.h"
#include "core/storage/storage.h"

namespace corvanite {

class Runtime;
struct ChaosEngine;
struct CollectionStore;
class OAuthSignInCancel;

//! The local servers that start on first use, reached as functions: the layers on the road
//! stand below the servers and never include them. A missing function means the engine has
//! no such server.
struct FirstUseHooks {
  //! Starts the built-in test server unless it runs; its bound port, or its start error.
  std::function<Result<std::uint16_t>()> start_test_server;
  //! The test server's bound port while it runs, else the one it will ask for.
  std::function<std::uint16_t()> test_server_port;
  //! Starts the demo gRPC server unless it runs; its bound port, or its start error.
  std::function<boost::asio::awaitable<Result<std::uint16_t>>()> start_demo_grpc;
  //! Starts the demo MQTT broker unless it runs; its bound port, or its start error.
  std::function<Result<std::uint16_t>()> start_demo_broker;
  //! The broker's bound port while it runs, else the one it will ask for (0: a free one).
  std::function<std::uint16_t()> demo_broker_port;
  //! The bound ports of the mock servers that listen now.
  std::function<std::vector<std::uint16_t>()> running_mock_ports;
};

struct SendContext {
  //! The data directory the stores, the collections' default folder and the offloaded
  //! bodies live under.
  std::filesystem::path data_dir;
  Storage storage;
  //! The asynchronous runtime that sends, servers and sessions run on.
  std::shared_ptr<Runtime> runtime;
  //! HTTP executions in flight, by cancel key.
  HttpEngineState http;
  //! The registered collections and what their folders hold.
  std::shared_ptr<CollectionStore> collections;
  //! Chaos Mode: the policy, the fault counters, the Mock & Chaos live log and its
  //! subscribers (mock servers, the proxy and outbound sends share it).
  std::shared_ptr<ChaosEngine> chaos;
  //! The one cancel signal of every browser sign-in of this engine.
  std::shared_ptr<OAuthSignInCancel> oauth_sign_in_cancel;
  //! The time limit of a send's script phases; none: the send path's own.
  std::optional<std::chrono::milliseconds> script_time_limit;
  //! The wall time a send's script phase may take in all, its `pm.sendRequest` waits
  //! included; none: kScriptRunBound.
  std::optional<std::chrono::milliseconds> script_run_bound;
  //! The timeout of a script's `pm.sendRequest` whose network settings have none; none:
  //! kScriptSendTimeoutMs.
  std::optional<std::chrono::milliseconds> script_send_timeout;
  //! The servers that start on first use; null for an engine without them.
  std::shared_ptr<const FirstUseHooks> first_use;
};

//! True when the context has a built-in test server to start.
bool has_test_server(const SendContext& context);

//! Starts the built-in test server unless it runs and returns the port it is bound to
//! (a context without a test server has nothing to start and answers kDebugServerPort).
//! Fails with the server's start error.
Result<std::uint16_t> start_test_server_on_first_use(const SendContext& context);

//! The port the built-in test server is bound to while it runs, else the one it will ask
//! for; kDebugServerPort for a context without a test server.
std::uint16_t test_server_port(const SendContext& context);

//! True when the context has a demo gRPC server to start.
bool has_demo_grpc_server(const SendContext& context);

//! Starts the demo gRPC server unless it runs (its descriptors are compiled at the first
//! start) and returns its bound port. Fails with its start error, or Internal for a
//! context without the demo.
boost::asio::awaitable<Result<std::uint16_t>> start_demo_grpc_on_first_use(const SendContext& context);

//! Starts the demo MQTT broker unless it runs and returns its bound port. Fails with its
//! start error, or Internal for a context without the broker.
Result<std::uint16_t> start_demo_broker_on_first_use(const SendContext& context);

//! The port the demo MQTT broker is bound to while it runs, else the one it will ask for
//! (0 for a free one); kDemoMqttBrokerPort for a context without the broker.
std::uint16_t demo_broker_port(const SendContext& context);

//! The bound ports of the mock servers that listen now, in the registry's order; none
//! for a context without mock servers.
std::vector<std::uint16_t> running_mock_server_ports(const SendContext& context);

}  // namespace corvanite
