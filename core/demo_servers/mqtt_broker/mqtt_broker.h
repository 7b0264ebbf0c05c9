#pragma once
// The demo MQTT broker: a small MQTT 3.1.1 broker on 127.0.0.1, started on demand at most
// once per engine, with retained sensor readings published every 2 seconds and one
// refusal of each common kind to try against.

#include <cstdint>
#include <memory>

#include "core/error.h"
#include "core/servers/limits/connection_limiter.h"
#include "core/servers/local_server_address.h"

namespace corvanite {

class LocalServer;
class Runtime;

//! Where the demo broker listens once started.
using DemoBrokerAddress = LocalServerAddress;

//! The broker's limits: open connections beyond 1024 close the oldest one still waiting
//! for its CONNECT, which must arrive within `protocol.mqtt_connect` of the accept.
inline constexpr ServerLimits kDemoMqttBrokerLimits{.max_connections = 1024};

//! The broker's slot: it binds `port` (0: a free one) at its first start. Each start
//! publishes its own readings; stopping it closes every client connection.
std::shared_ptr<LocalServer> new_demo_mqtt_broker_slot(std::shared_ptr<Runtime> runtime, std::uint16_t port);

//! Starts the broker's slot unless it runs and returns its bound address. Concurrent
//! callers wait for one start; a failed start stores nothing, so a later call tries again.
Result<DemoBrokerAddress> demo_mqtt_broker_start(LocalServer& slot);

}  // namespace corvanite
