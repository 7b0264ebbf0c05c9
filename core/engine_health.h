#pragma once
// The health report the status bar and the health panel show.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/engine.h"
#include "core/storage/environment_records.h"

namespace corvanite {

struct LocalServerStatus {
  std::string name;
  std::uint16_t port = 0;
  bool running = false;
  std::uint32_t active_connections = 0;
  std::uint32_t requests_handled = 0;
};

struct EngineHealthReport {
  std::string status = "Healthy";
  std::string version = CORVANITE_VERSION;  //!< the build's version, from the project
  std::string engine_runtime;
  std::uint32_t uptime_secs = 0;
  std::optional<EnvironmentSummary> active_environment;
  std::vector<EnvironmentSummary> environments;
  LocalServerStatus proxy_server;
  LocalServerStatus mock_server;
  LocalServerStatus webhook_server;
  bool sqlite_wal_enabled = true;
};

//! What the status bar shows of the engine: its runtime and its HTTP client, joined by
//! " + ", in words a user reads rather than the names of the libraries under them.
inline constexpr std::string_view kEngineRuntime = "Native async engine + built-in HTTP client";

Result<EngineHealthReport> build_engine_health_report(const CoreEngine& engine);

//! What the report shows of the local server with this id: its port, state and counts,
//! or, for a server the engine does not have, not running on `idle_port`.
LocalServerStatus local_server_status(const CoreEngine& engine, std::string_view id, std::string name,
                                      std::uint16_t idle_port);

//! Starts or stops one kind of local server ("proxy", "webhook", "mock"; exact, case-
//! sensitive), then reports. Any other kind: InvalidConfig "Unknown local server kind: '<kind>'".
//! It walks the registry's slots of that kind (each slot's toggle): when any runs, every
//! running one is stopped, else every one is started, as the kind's own commands do; the
//! first failure is the toggle's, and no report is built. "mock" with no mock server makes
//! and starts "My mock server" first. A kind with no slot in this engine is InvalidConfig
//! "The local server kind '<kind>' is not available in this build.".
boost::asio::awaitable<Result<EngineHealthReport>> toggle_local_server(CoreEngine engine, std::string kind);

CORV_DECLARE_RECORD(LocalServerStatus);
CORV_DECLARE_RECORD(EngineHealthReport);

inline nlohmann::ordered_json to_json(const LocalServerStatus& status) { return reader::to_json(status); }
inline nlohmann::ordered_json to_json(const EngineHealthReport& report) { return reader::to_json(report); }

}  // namespace corvanite
