#include "core/commands/active_environment.h"

#include "core/storage/environments.h"

namespace corvanite {

Result<EngineHealthReport> set_active_environment(const CoreEngine& engine, std::string_view env_id) {
  CORV_TRY(activate_environment(engine.storage, env_id));
  return build_engine_health_report(engine);
}

}  // namespace corvanite
