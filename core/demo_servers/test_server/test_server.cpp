#include "core/demo_servers/test_server/test_server.h"

#include <fmt/format.h>

#include "core/runtime/runtime.h"
#include "core/servers/local_server.h"
#include "core/demo_servers/test_server/connection.h"
#include "core/demo_servers/test_server/server_context.h"

namespace corvanite {

namespace {

LocalServerSpec debug_server_spec(std::uint16_t port) {
  LocalServerSpec spec;
  spec.id = std::string(kTestServerId);
  spec.name = "Test Server";
  spec.port = port;
  spec.limits = kDebugServerLimits;
  spec.bind_failure.address_in_use =
      "Could not start the built-in test server on {addr}: {err}. Is another program using port {port}?";
  spec.bind_failure.other = spec.bind_failure.address_in_use;
  // What a connection beyond the cap is told before it is closed.
  spec.refusal_answer = busy_answer_text(
      "application/json", R"({"error":"The test server has as many connections as it takes"})",
      BusyAnswerNames::LowerCase);
  spec.make_service = [](const ServerStart& start) -> Result<ConnectionHandler> {
    auto context = std::make_shared<DebugServerContext>(start.runtime->executor(), start.runtime->blocking_pool(),
                                                        start.port, start.tasks, start.limits.protocol);
    return http1_connection_handler(new_debug_http_service(std::move(context)), debug_http1_options(start.limits));
  };
  return spec;
}

}  // namespace

std::shared_ptr<LocalServer> new_debug_server_slot(std::shared_ptr<Runtime> runtime, std::uint16_t port) {
  return std::make_shared<LocalServer>(std::move(runtime), debug_server_spec(port));
}

Result<DebugServerAddress> ensure_debug_server(LocalServer& slot) { return slot.start(); }

void set_debug_server_limits(LocalServer& slot, const ServerLimits& limits) { slot.set_limits(limits); }

DebugServerStatus debug_server_status(const LocalServer& slot) {
  LocalServerView view = slot.view();
  return DebugServerStatus{view.running, std::move(view.address)};
}

std::uint16_t debug_server_port(const LocalServer& slot) { return slot.port(); }

void stop_debug_server(LocalServer& slot) { slot.stop(); }

Result<DebugServerStatus> toggle_debug_server(LocalServer& slot) {
  if (slot.running()) {
    slot.stop();
  } else {
    CORV_TRY(slot.start());
  }
  return debug_server_status(slot);
}

}  // namespace corvanite
