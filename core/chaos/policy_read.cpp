#include "core/chaos/policy_read.h"

#include <utility>

#include "core/chaos/chaos_engine.h"
#include "core/runtime/blocking.h"

namespace corvanite {

boost::asio::awaitable<ChaosPolicy> read_active_chaos_policy(std::shared_ptr<ChaosEngine> engine,
                                                             boost::asio::thread_pool& blocking) {
  if (chaos_policy_loaded(*engine)) co_return current_chaos_policy(*engine);
  // Named before the co_await: GCC 12 destroys temporaries of the expression twice.
  auto read = [engine]() -> Result<ChaosPolicy> { return current_chaos_policy(*engine); };
  auto policy = co_await spawn_blocking(blocking, std::move(read));
  co_return policy ? std::move(*policy) : ChaosPolicy{};
}

}  // namespace corvanite
