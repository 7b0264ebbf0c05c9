#pragma once
// Command bodies that need the engine as a whole, not one of its stores.

#include <string_view>

#include "core/engine.h"
#include "core/engine_health.h"

namespace corvanite {

//! Makes `env_id` the only active environment, then reports the engine's health (the
//! status bar shows the new active environment from it).
Result<EngineHealthReport> set_active_environment(const CoreEngine& engine, std::string_view env_id);

}  // namespace corvanite
