/*
 * Puts the optional first-use hooks behind plain functions. Each call checks the hook table and
 * then the single function in it, since calling an empty std::function throws. Without a hook, the
 * port queries and the test server start fall back to a fixed value, while the two demo starts
 * fail.
 */
#include "core/context/send_context.h"

#include "core/models/local_servers.h"

namespace corvanite {

bool has_test_server(const SendContext& context) {
  return context.first_use && context.first_use->start_test_server;
}

Result<std::uint16_t> start_test_server_on_first_use(const SendContext& context) {
  // This fallback is a success, so the caller cannot tell from the result that nothing was
  // started.
  if (!has_test_server(context)) return kDebugServerPort;
  return context.first_use->start_test_server();
}

std::uint16_t test_server_port(const SendContext& context) {
  return context.first_use && context.first_use->test_server_port ? context.first_use->test_server_port()
                                                                   : kDebugServerPort;
}

bool has_demo_grpc_server(const SendContext& context) {
  return context.first_use && context.first_use->start_demo_grpc;
}

boost::asio::awaitable<Result<std::uint16_t>> start_demo_grpc_on_first_use(const SendContext& context) {
  // The awaitable is lazy: this check runs when it is first awaited, so the context must still be
  // alive then.
  if (!has_demo_grpc_server(context)) co_return make_error(CoreErrorKind::Internal, "The engine has no demo gRPC server");
  // The hook is copied out first: the context need not outlive the first suspension.
  auto start = context.first_use->start_demo_grpc;
  // The copy lives in this coroutine's frame and so outlasts the awaitable it returned.
  co_return co_await start();
}

Result<std::uint16_t> start_demo_broker_on_first_use(const SendContext& context) {
  if (!context.first_use || !context.first_use->start_demo_broker) {
    return make_error(CoreErrorKind::Internal, "The engine has no demo MQTT broker");
  }
  return context.first_use->start_demo_broker();
}

std::uint16_t demo_broker_port(const SendContext& context) {
  return context.first_use && context.first_use->demo_broker_port ? context.first_use->demo_broker_port()
                                                                   : kDemoMqttBrokerPort;
}

std::vector<std::uint16_t> running_mock_server_ports(const SendContext& context) {
  return context.first_use && context.first_use->running_mock_ports ? context.first_use->running_mock_ports()
                                                                     : std::vector<std::uint16_t>{};
}

}  // namespace corvanite
