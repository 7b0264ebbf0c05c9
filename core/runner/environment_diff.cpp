#include "core/runner/environment_diff.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "core/runner/run_context.h"
#include "core/http/engine.h"
#include "core/pipeline/execute.h"
#include "core/processing/diff/diff_side.h"
#include "core/processing/diff/diff_store.h"
#include "core/runtime/blocking.h"
#include "core/storage/environments.h"

namespace corvanite {

std::string environment_diff_key(std::string_view tab_id, std::string_view side) {
  return fmt::format("{}::env-diff-{}", tab_id, side);
}

Result<DiffSide> load_environment_diff_side(const RunContext& engine, std::string_view execution_id,
                                            std::string_view label) {
  DiffSource source{DiffSourceKind::Execution, std::string(execution_id), std::string(label)};
  DiffSide side = CORV_TRY(load_diff_side(engine.storage, *engine.http.recent, source));
  side.summary.environment_name = std::string(label);
  return side;
}

boost::asio::awaitable<Result<ResponseDiffReport>> run_environment_diff(RunContext engine, Runtime& runtime,
                                                                        RequestTabState tab, std::string left_env_id,
                                                                        std::string right_env_id, DiffOptions options) {
  using Environments = std::pair<EnvironmentDetail, EnvironmentDetail>;
  auto lookup = [storage = engine.storage, left_env_id, right_env_id]() -> Result<Environments> {
    EnvironmentDetail left = CORV_TRY(get_environment_for_diff(storage, left_env_id));
    EnvironmentDetail right = CORV_TRY(get_environment_for_diff(storage, right_env_id));
    return Environments{std::move(left), std::move(right)};
  };
  auto found = co_await spawn_blocking(blocking_pool(runtime), std::move(lookup));
  if (!found) co_return std::unexpected(std::move(found).error());
  const auto& [left_env, right_env] = *found;

  ExecScope left_scope;
  left_scope.environment_id = left_env.id;
  left_scope.cancel_key = environment_diff_key(tab.id, "left");
  ExecScope right_scope;
  right_scope.environment_id = right_env.id;
  right_scope.cancel_key = environment_diff_key(tab.id, "right");

  using namespace boost::asio::experimental::awaitable_operators;
  auto sends = pipeline::run_request_boxed(engine, std::move(left_scope), tab) &&
               pipeline::run_request_boxed(engine, std::move(right_scope), tab);
  auto [left_run, right_run] = co_await std::move(sends);
  if (!left_run) co_return std::unexpected(with_error_context(std::move(left_run).error(), left_env.name));
  if (!right_run) co_return std::unexpected(with_error_context(std::move(right_run).error(), right_env.name));

  auto left = load_environment_diff_side(engine, left_run->execution_id, left_env.name);
  if (!left) co_return std::unexpected(std::move(left).error());
  auto right = load_environment_diff_side(engine, right_run->execution_id, right_env.name);
  if (!right) co_return std::unexpected(std::move(right).error());
  auto session = register_response_diff(*engine.diffs, std::move(*left), std::move(*right));
  auto compute = [session, options = std::move(options)]() -> Result<ResponseDiffReport> {
    return compute_diff_revision(*session, options);
  };
  co_return co_await spawn_blocking(blocking_pool(runtime), std::move(compute));
}

bool cancel_environment_diff(RunContext& engine, std::string_view tab_id) {
  const bool left = cancel_in_flight_request(engine.http, environment_diff_key(tab_id, "left"));
  const bool right = cancel_in_flight_request(engine.http, environment_diff_key(tab_id, "right"));
  return left || right;
}

}  // namespace corvanite
