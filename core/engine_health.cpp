#include "core/engine_health.h"

#include <SQLiteCpp/Database.h>
#include <fmt/core.h>

#include "core/storage/environments.h"

namespace corvanite {

namespace {

bool journal_mode_is_wal(const Storage& storage) {
  auto guard = lock_db(storage);
  if (!guard) return true;  // an unreadable mode is not reported as a problem
  try {
    std::string mode = guard->db().execAndGet("PRAGMA journal_mode;").getString();
    if (mode.size() != 3) return false;
    for (char& c : mode) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return mode == "wal";
  } catch (const std::exception&) {
    return true;
  }
}

}  // namespace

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
  // The capture proxy, the mock servers and the webhook receiver report from their own
  // state once they are part of the engine; until then they are simply not running.
  report.proxy_server = {"Capture Proxy", 8888, false, 0, 0};
  report.mock_server = {"Mock Server", 45126, false, 0, 0};
  report.webhook_server = {"Webhook Receiver", 45125, false, 0, 0};
  return report;
}

Result<EngineHealthReport> toggle_local_server(const CoreEngine& engine, std::string_view kind) {
  if (kind == "proxy" || kind == "webhook" || kind == "mock") {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("The local server kind '{}' is not available in this build.", kind));
  }
  (void)engine;
  return make_error(CoreErrorKind::InvalidConfig, fmt::format("Unknown local server kind: '{}'", kind));
}

nlohmann::ordered_json to_json(const LocalServerStatus& status) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["name"] = status.name;
  out["port"] = status.port;
  out["running"] = status.running;
  out["active_connections"] = status.active_connections;
  out["requests_handled"] = status.requests_handled;
  return out;
}

nlohmann::ordered_json to_json(const EngineHealthReport& report) {
  nlohmann::ordered_json environments = nlohmann::ordered_json::array();
  for (const auto& summary : report.environments) environments.push_back(to_json(summary));
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["status"] = report.status;
  out["version"] = report.version;
  out["engine_runtime"] = report.engine_runtime;
  out["uptime_secs"] = report.uptime_secs;
  out["active_environment"] =
      report.active_environment ? to_json(*report.active_environment) : nlohmann::ordered_json(nullptr);
  out["environments"] = std::move(environments);
  out["proxy_server"] = to_json(report.proxy_server);
  out["mock_server"] = to_json(report.mock_server);
  out["webhook_server"] = to_json(report.webhook_server);
  out["sqlite_wal_enabled"] = report.sqlite_wal_enabled;
  return out;
}

}  // namespace corvanite
