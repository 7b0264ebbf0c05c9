#pragma once
// The chaos probe aimed at one of the user's mock servers: the server found by id, its
// bound port asked for, then the burst of core/chaos/probe.h on the loopback address.

#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/chaos/probe.h"
#include "core/error.h"

namespace corvanite {

struct MockRegistry;
class Runtime;

//! NotFound "Mock server '<id>' does not exist (it may have been deleted)" for an unknown
//! id, InvalidConfig "Start the mock server '<name>' first" for a stopped server (nothing
//! is sent then); otherwise the probe's result.
boost::asio::awaitable<Result<ChaosProbeResult>> chaos_probe(MockRegistry& registry, Runtime& runtime,
                                                             std::string server_id, std::string path,
                                                             std::uint32_t count);

}  // namespace corvanite
