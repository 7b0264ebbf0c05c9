#include "core/loadtest/start.h"

#include <boost/asio/strand.hpp>

#include <charconv>
#include <chrono>
#include <fmt/format.h>
#include <memory>
#include <mutex>
#include <optional>

#include "core/runner/run_context.h"
#include "core/loadtest/profile.h"
#include "core/loadtest/run/finish.h"
#include "core/loadtest/run/running_slot.h"
#include "core/loadtest/targets.h"
#include "core/runtime/runtime.h"
#include "core/util/text.h"
#include "core/util/time_format.h"
#include "core/util/uuid.h"

namespace corvanite {

namespace asio = boost::asio;

namespace {

//! An unsigned decimal code of at most 65535 with an optional leading '+'.
std::optional<std::uint16_t> parse_status_code_text(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint16_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

//! One piece's range, or none for a bad piece.
std::optional<std::pair<std::uint16_t, std::uint16_t>> success_status_piece(std::string_view piece) {
  if (piece.size() == 3 && piece.substr(1) == "xx") {
    if (piece[0] < '0' || piece[0] > '9') return std::nullopt;
    const auto hundreds = static_cast<std::uint16_t>((piece[0] - '0') * 100);
    return std::pair{hundreds, static_cast<std::uint16_t>(hundreds + 99)};
  }
  std::string_view low_text = piece;
  std::string_view high_text = piece;
  if (const auto dash = piece.find('-'); dash != std::string_view::npos) {
    low_text = trim_unicode_whitespace(piece.substr(0, dash));
    high_text = trim_unicode_whitespace(piece.substr(dash + 1));
  }
  const auto low = parse_status_code_text(low_text);
  const auto high = parse_status_code_text(high_text);
  if (!low || !high || *low < 100 || *low > 999 || *high < 100 || *high > 999 || *low > *high) return std::nullopt;
  return std::pair{*low, *high};
}

}  // namespace

std::expected<LoadSuccessRanges, std::string> parse_success_statuses(std::string_view text) {
  LoadSuccessRanges ranges;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find_first_of(" ,;", at), text.size());
    const std::string_view piece = trim_unicode_whitespace(text.substr(at, end - at));
    at = end + 1;
    if (piece.empty()) continue;
    auto range = success_status_piece(piece);
    if (!range) return std::unexpected(fmt::format("'{}' is not a status code or range (e.g. 200-299, 304)", piece));
    ranges.push_back(*range);
  }
  if (ranges.empty()) ranges.emplace_back(100, 399);
  return ranges;
}

std::function<asio::any_io_executor()> load_user_lanes(const std::shared_ptr<Runtime>& runtime) {
  struct UserLanes {
    std::weak_ptr<Runtime> runtime;
    std::mutex mutex;
    std::size_t placed = 0;
    std::optional<asio::any_io_executor> lane;
  };
  auto lanes = std::make_shared<UserLanes>();
  lanes->runtime = runtime;
  return [lanes]() -> asio::any_io_executor {
    std::lock_guard lock(lanes->mutex);
    if (!lanes->lane || lanes->placed % kLoadUsersPerLane == 0) {
      auto runtime = lanes->runtime.lock();
      lanes->lane = runtime->send_lane().get_executor();
    }
    ++lanes->placed;
    return *lanes->lane;
  };
}

std::string load_display_name(std::string_view name, std::string_view target_label) {
  const std::string_view trimmed = trim_unicode_whitespace(name);
  return std::string(trimmed.empty() ? target_label : trimmed);
}

std::string load_protocol_label(const std::vector<std::unique_ptr<LoadEndpoint>>& endpoints) {
  bool http1 = false;
  bool http2 = false;
  for (const auto& endpoint : endpoints) (endpoint->http2 ? http2 : http1) = true;
  if (http1 && http2) return "HTTP/1.1 + HTTP/2";
  if (http2) return "HTTP/2";
  return "HTTP/1.1";
}

asio::awaitable<Result<std::string>> start_load_test(RunContext engine, LoadTestConfig config,
                                                     std::function<bool(const LoadTestEvent&)> send_event) {
  // 1., 2. The plan and the success ranges; a bad configuration never looks at the slot.
  auto plan = build_load_plan(config.profile);
  if (!plan) co_return std::unexpected(std::move(plan).error());
  auto ranges = parse_success_statuses(config.success_statuses);
  if (!ranges) co_return make_error(CoreErrorKind::InvalidConfig, std::move(ranges).error());

  // 3.–5. The run's id, claimed in the slot.
  const std::string run_id = uuid_v4();
  const std::shared_ptr<ActiveLoadTest> slot = engine.active_load_test;
  if (auto claimed = slot->claim(run_id); !claimed) co_return std::unexpected(std::move(claimed).error());

  // 6. The target; a failure frees the slot again.
  auto prepared = co_await prepare_load_targets(engine, config, *plan);
  if (!prepared) {
    slot->release();
    co_return std::unexpected(std::move(prepared).error());
  }
  LoadTargets targets = std::move(*prepared);

  // 7.–9. The texts, announced.
  LoadRunTexts texts;
  texts.run_id = run_id;
  texts.name = load_display_name(config.name, targets.target_label);
  texts.target_label = targets.target_label;
  texts.protocol = load_protocol_label(targets.endpoints);
  texts.started_at = now_rfc3339_utc();
  LoadTestStartedEvent started;
  started.run_id = texts.run_id;
  started.name = texts.name;
  started.target_label = texts.target_label;
  started.profile_label = profile_label(*plan);
  started.protocol = texts.protocol;
  started.planned_duration_ms = static_cast<std::uint32_t>(plan->duration_ms);
  started.max_vus = plan_max_vus(*plan);
  started.target_rps = config.profile.rps;
  started.started_at = texts.started_at;
  started.warnings = targets.warnings;
  if (send_event) send_event(started);

  // 10. The run task, owned by the slot (a cancel is its cancellation); its users run on
  // the send lanes.
  LoadRunTask task;
  task.inputs.plan = *plan;
  task.inputs.max_requests = config.max_requests;
  task.inputs.timeout_ms = config.timeout_ms;
  task.inputs.think_time_ms = config.think_time_ms;
  task.inputs.run_id = run_id;
  task.inputs.warnings = std::move(targets.warnings);
  task.inputs.requests = std::move(targets.requests);
  task.inputs.endpoints = std::move(targets.endpoints);
  task.inputs.success_ranges = std::move(*ranges);
  task.inputs.send_event = send_event;
  task.inputs.user_executor = load_user_lanes(engine.runtime);
  task.texts = std::move(texts);
  task.storage = clone_storage(engine.storage);
  task.runtime = engine.runtime;
  task.slot = slot;
  task.config = std::move(config);
  const auto run_executor = asio::make_strand(engine.runtime->io());
  if (!slot->start(run_executor, finish_load_test(std::move(task)))) {
    // The engine is shutting down: no run task will free the slot.
    slot->release();
    co_return make_error(CoreErrorKind::Internal, "The engine is shutting down.");
  }

  // 11.
  co_return run_id;
}

}  // namespace corvanite
