#include "core/engine_health.h"

#include <algorithm>
#include <array>
#include <limits>

#include <SQLiteCpp/Database.h>
#include <fmt/core.h>

#include "core/mock/server/lifecycle.h"
#include "core/mock/server/registry.h"
#include "core/mock/server/server_setup.h"
#include "core/models/local_servers.h"
#include "core/proxy/proxy_server.h"
#include "core/reader/record_table.h"
#include "core/runtime/blocking.h"
#include "core/runtime/runtime.h"
#include "core/servers/local_server.h"
#include "core/servers/local_server_registry.h"
#include "core/storage/environments.h"
#include "core/util/text.h"
#include "core/webhook/receiver.h"

namespace corvanite {

namespace {

bool journal_mode_is_wal(const Storage& storage) {
  auto guard = lock_db(storage);
  if (!guard) return true;  // an unreadable mode is not reported as a problem
  try {
    return ascii_lower(guard->db().execAndGet("PRAGMA journal_mode;").getString()) == "wal";
  } catch (const std::exception&) {
    return true;
  }
}

std::uint32_t clipped(std::uint64_t count) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

//! The capture proxy as its own status shows it: the bound port while it runs, else the
//! configured one, its open client connections and the exchanges it captured.
LocalServerStatus proxy_server_status(const CoreEngine& engine) {
  if (!engine.proxy) return {"Capture Proxy", kDefaultProxyPort, false, 0, 0};
  const ProxyStatus status = build_proxy_status(*engine.proxy);
  const std::uint16_t port = proxy_bound_port(*engine.proxy).value_or(status.settings.port);
  return {"Capture Proxy", port, status.running, status.active_connections, status.captured};
}

//! The webhook receiver as its own status shows it; its connections are not counted.
LocalServerStatus webhook_receiver_status(const CoreEngine& engine) {
  if (!engine.webhook) return {"Webhook Receiver", kDefaultWebhookPort, false, 0, 0};
  const WebhookServerStatus status = webhook_server_status(*engine.webhook);
  return {"Webhook Receiver", status.port, status.running, 0, status.requests_handled};
}

//! The mock servers as one row: the first running server's port (else the first
//! server's), their open connections and requests summed.
LocalServerStatus mock_servers_row(const CoreEngine& engine) {
  if (!engine.mocks) return {"Mock Server", kFirstMockPort, false, 0, 0};
  const std::vector<MockServerStatus> statuses = mock_server_statuses(*engine.mocks);
  LocalServerStatus row{"Mock Server", kFirstMockPort, false, 0, 0};
  std::size_t running = 0;
  std::uint64_t connections = 0;
  std::uint64_t requests = 0;
  for (const auto& status : statuses) {
    if (status.running && running++ == 0) row.port = status.config.port;
    connections += status.active_connections;
    requests += status.stats.requests;
  }
  if (running == 0 && !statuses.empty()) row.port = statuses.front().config.port;
  if (statuses.size() >= 2) row.name = fmt::format("Mock Servers ({} of {} running)", running, statuses.size());
  row.running = running > 0;
  row.active_connections = clipped(connections);
  row.requests_handled = clipped(requests);
  return row;
}

//! Makes and starts "My mock server" (with a health check route) on the next free mock port.
boost::asio::awaitable<Status> create_first_mock_server(MockRegistry& registry) {
  MockServerRequest request;
  request.name = "My mock server";
  request.port = next_free_mock_port(registry);
  request.routes = {new_health_check_route()};
  request.start = true;
  auto created = co_await create_mock_server(registry, std::move(request));
  if (!created) co_return std::unexpected(std::move(created).error());
  co_return Status{};
}

//! The registry's slots that the toggle reaches under `kind`, in the registry's order.
std::vector<std::shared_ptr<LocalServer>> toggled_slots(const LocalServerRegistry& servers, std::string_view kind) {
  std::vector<std::shared_ptr<LocalServer>> slots;
  for (auto& slot : servers.list()) {
    if (slot->toggle().kind == kind) slots.push_back(std::move(slot));
  }
  return slots;
}

//! Stops every running slot of the kind, or starts every one when none runs; the first
//! failure ends the walk.
boost::asio::awaitable<Status> toggle_slots(const std::vector<std::shared_ptr<LocalServer>>& slots) {
  const bool any_running = std::any_of(slots.begin(), slots.end(), [](const auto& slot) { return slot->running(); });
  for (const auto& slot : slots) {
    if (any_running && !slot->running()) continue;
    const LocalServerToggle toggle = slot->toggle();
    Status changed = any_running ? co_await toggle.stop(slot->runtime()) : co_await toggle.start(slot->runtime());
    if (!changed) co_return changed;
  }
  co_return Status{};
}

}  // namespace

LocalServerStatus local_server_status(const CoreEngine& engine, std::string_view id, std::string name,
                                      std::uint16_t idle_port) {
  auto server = local_server(engine, id);
  if (!server) return {std::move(name), idle_port, false, 0, 0};
  const LocalServerView view = server->view();
  return {std::move(name), view.port, view.running, clipped(view.active_connections), clipped(view.requests_handled)};
}

Result<EngineHealthReport> build_engine_health_report(const CoreEngine& engine) {
  EngineHealthReport report;
  report.environments = CORV_TRY(list_environment_summaries(engine.storage));
  for (const auto& summary : report.environments) {
    if (summary.is_active) {
      report.active_environment = summary;
      break;
    }
  }
  report.sqlite_wal_enabled = journal_mode_is_wal(engine.storage);
  report.engine_runtime = std::string(kEngineRuntime);
  const auto now = std::chrono::steady_clock::now();
  if (now > engine.started_at) {
    report.uptime_secs = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(now - engine.started_at).count());
  }
  report.proxy_server = proxy_server_status(engine);
  report.mock_server = mock_servers_row(engine);
  report.webhook_server = webhook_receiver_status(engine);
  return report;
}

boost::asio::awaitable<Result<EngineHealthReport>> toggle_local_server(CoreEngine engine, std::string kind) {
  if (kind != "proxy" && kind != "webhook" && kind != "mock") {
    co_return make_error(CoreErrorKind::InvalidConfig, fmt::format("Unknown local server kind: '{}'", kind));
  }
  std::vector<std::shared_ptr<LocalServer>> slots;
  if (kind == "mock" && engine.mocks) {
    // The mock servers' slots join the registry with their one-time load.
    (void)co_await mock_list_servers(*engine.mocks);
    slots = toggled_slots(*engine.servers, kind);
    // No mock server yet: the toggle makes the first one.
    if (slots.empty()) {
      Status created = co_await create_first_mock_server(*engine.mocks);
      if (!created) co_return std::unexpected(std::move(created).error());
    }
  } else if (engine.servers) {
    slots = toggled_slots(*engine.servers, kind);
  }
  if (slots.empty() && !(kind == "mock" && engine.mocks)) {
    co_return make_error(CoreErrorKind::InvalidConfig,
                         fmt::format("The local server kind '{}' is not available in this build.", kind));
  }
  Status changed = co_await toggle_slots(slots);
  if (!changed) co_return std::unexpected(std::move(changed).error());
  auto report_now = [&engine]() { return build_engine_health_report(engine); };
  co_return co_await spawn_blocking(engine.runtime->blocking_pool(), std::move(report_now));
}

const reader::RecordSpec<LocalServerStatus>& describe_record(reader::tag<LocalServerStatus>) {
  using reader::Presence;
  static constexpr std::array kFields{
      CORV_FIELD(LocalServerStatus, name, Presence::Required),
      CORV_FIELD(LocalServerStatus, port, Presence::Required),
      CORV_FIELD(LocalServerStatus, running, Presence::Required),
      CORV_FIELD(LocalServerStatus, active_connections, Presence::Required),
      CORV_FIELD(LocalServerStatus, requests_handled, Presence::Required),
  };
  static constexpr reader::RecordSpec<LocalServerStatus> kSpec{
      "LocalServerStatus", kFields,
      "Status of an embedded local background server (Proxy, Mock/Chaos, Webhook)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LocalServerStatus)

const reader::RecordSpec<EngineHealthReport>& describe_record(reader::tag<EngineHealthReport>) {
  using reader::Presence;
  static constexpr std::array kFields{
      CORV_FIELD(EngineHealthReport, status, Presence::Required),
      CORV_FIELD(EngineHealthReport, version, Presence::Required),
      CORV_FIELD(EngineHealthReport, engine_runtime, Presence::Required),
      CORV_FIELD(EngineHealthReport, uptime_secs, Presence::Required),
      CORV_FIELD(EngineHealthReport, active_environment, Presence::Required),
      CORV_FIELD(EngineHealthReport, environments, Presence::Required),
      CORV_FIELD(EngineHealthReport, proxy_server, Presence::Required),
      CORV_FIELD(EngineHealthReport, mock_server, Presence::Required),
      CORV_FIELD(EngineHealthReport, webhook_server, Presence::Required),
      CORV_FIELD(EngineHealthReport, sqlite_wal_enabled, Presence::Required),
  };
  static constexpr reader::RecordSpec<EngineHealthReport> kSpec{
      "EngineHealthReport", kFields,
      "Overall backend engine health and local server telemetry shown in the status bar."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(EngineHealthReport)

}  // namespace corvanite
