// Sessions still open when the engine goes: an MQTT session to the demo broker and a
// WebSocket session to the test server's ws-echo are left running, and the engine's last
// copy is dropped, or its runtime is shut down first (as the application does on exit).
// The process survives, each session ends as when its tab is closed, and every session
// has let go of what it held.

#include <memory>
#include <string>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/platform/memory_credential_store.h"
#include "core/protocols/mqtt/mqtt_commands.h"
#include "core/protocols/mqtt/mqtt_connect.h"
#include "core/protocols/websocket/ws_connect.h"
#include "core/demo_servers/mqtt_broker/mqtt_broker.h"
#include "tests/core/protocols/mqtt/mqtt_test_support.h"

namespace corvanite {
namespace {

//! A sink that holds `token` for as long as the session keeps the sink.
template <class Sink>
Sink holding(std::shared_ptr<int> token, Sink inner) {
  return [token = std::move(token), inner = std::move(inner)](auto message) { inner(std::move(message)); };
}

TEST(LiveSessionsAtEngineEnd, OpenSessionsEndWithTheEngineOrItsRuntime) {
  for (int round = 0; round < 6; ++round) {
    // Odd rounds shut the runtime down while the engine is still held: the sessions end
    // then, while its threads still run, and not with the engine's last copy.
    const bool runtime_first = round % 2 == 1;
    SCOPED_TRACE(fmt::format("round {}{}", round, runtime_first ? ", runtime shut down first" : ""));
    testing::TempDir dir;
    testing::LiveEventLog mqtt_log;
    testing::MessageLog ws_log;
    auto mqtt_token = std::make_shared<int>(0);
    auto ws_token = std::make_shared<int>(0);
    const std::weak_ptr<int> mqtt_held = mqtt_token;
    const std::weak_ptr<int> ws_held = ws_token;
    {
      auto engine = new_core_engine({.data_dir = dir.path(),
                                     .credential_store = std::make_shared<MemoryCredentialStore>(),
                                     .runtime = {},
                                     .debug_server_port = 0,
                                     .demo_broker_port = 0})
                        .value();
      const DemoBrokerAddress demo = demo_mqtt_broker_start(*local_server(engine, kDemoMqttBrokerId)).value();
      RequestTabState mqtt_tab;
      mqtt_tab.id = "m1";
      mqtt_tab.protocol = RequestProtocol::Mqtt;
      mqtt_tab.url = fmt::format("mqtt://127.0.0.1:{}", demo.port);
      mqtt_tab.mqtt.subscriptions = {{"s1", "corvanite/demo/#", 0, true}};
      auto mqtt = testing::run_on(*engine.runtime,
                                  mqtt_connect_core(engine, mqtt_tab, holding(std::move(mqtt_token), mqtt_log.sink())));
      ASSERT_TRUE(mqtt) << mqtt.error().message;
      ASSERT_TRUE(mqtt_log.wait_entry(
          [](const LiveEntry& e) { return e.direction == LiveDirection::Received && e.kind == "publish"; }));

      RequestTabState ws_tab;
      ws_tab.id = "w1";
      ws_tab.protocol = RequestProtocol::Websocket;
      ws_tab.url = "corvanite://debug/ws-echo";
      auto ws = testing::run_on(*engine.runtime,
                                ws_connect_core(ws_tab, engine, holding(std::move(ws_token), ws_log.sink())));
      ASSERT_TRUE(ws) << ws.error().message;
      ASSERT_TRUE(testing::run_on(*engine.runtime,
                                  ws_send("w1", WsPayloadFormat::Text, "hello", std::nullopt, engine)));
      ASSERT_TRUE(ws_log.wait_frame(
          [](const WsFrame& f) { return f.direction == WsDirection::Received && f.data == "hello"; }));
      if (runtime_first) engine.runtime->shutdown();
    }
    // Each ended as when its tab is closed, and said so.
    auto mqtt_closed = mqtt_log.wait_closed();
    ASSERT_TRUE(mqtt_closed);
    EXPECT_EQ(mqtt_closed->kind, LiveCloseKind::ClientClosed);
    EXPECT_EQ(mqtt_closed->message, "Disconnected (tab closed)");
    auto ws_closed = ws_log.wait_closed();
    ASSERT_TRUE(ws_closed);
    EXPECT_EQ(ws_closed->kind, WsCloseKind::ClientClosed);
    EXPECT_EQ(ws_closed->code, 1001);
    EXPECT_TRUE(mqtt_held.expired()) << "the MQTT session still holds its sink";
    EXPECT_TRUE(ws_held.expired()) << "the WebSocket session still holds its sink";
  }
}

}  // namespace
}  // namespace corvanite
