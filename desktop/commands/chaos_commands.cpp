// The chaos engine's commands: the Mock & Chaos feed, the policy, the presets and the live
// log. The policy's bodies may read or write the database and run on the blocking pool.

#include "desktop/commands/chaos_commands.h"

#include <cstdint>
#include <string>
#include <vector>

#include "core/chaos/chaos_engine.h"
#include "core/chaos/chaos_log.h"
#include "core/chaos/chaos_presets.h"
#include "core/engine.h"
#include "core/mock/mock_probe.h"
#include "desktop/bridge/arg_readers.h"
#include "desktop/bridge/binder.h"
#include "desktop/commands/on_blocking_pool.h"

namespace corvanite::desktop {

namespace {

// The channel is sent on from whichever thread broadcasts; a page that is gone makes the
// send fail, and the broadcast then drops the subscriber.
std::uint32_t mock_subscribe(Channel<MockEvent> on_event, const CoreEngine& engine) {
  const std::uint64_t id = subscribe_mock_events(
      *engine.chaos, [channel = std::move(on_event)](MockEvent event) { return channel.send(event); });
  return static_cast<std::uint32_t>(id);
}

void mock_unsubscribe(std::uint32_t subscription_id, const CoreEngine& engine) {
  unsubscribe_mock_events(*engine.chaos, subscription_id);
}

Result<ChaosPolicy> chaos_get_policy_body(const CoreEngine& engine) { return current_chaos_policy(*engine.chaos); }

Result<ChaosPolicy> chaos_set_policy_body(const CoreEngine& engine, ChaosPolicy policy) {
  return set_chaos_policy(*engine.chaos, std::move(policy));
}

std::vector<ChaosPreset> chaos_presets_listed(const CoreEngine&) { return chaos_presets(); }

std::vector<ChaosLogEntry> chaos_log_rows(std::uint32_t limit, const CoreEngine& engine) {
  return chaos_log(*engine.chaos, limit);
}

Result<ChaosLogDetail> chaos_log_row_detail(std::string entry_id, const CoreEngine& engine) {
  return chaos_log_detail(*engine.chaos, entry_id);
}

void chaos_clear_log_rows(const CoreEngine& engine) { chaos_clear_log(*engine.chaos); }

ChaosStats chaos_counters(const CoreEngine& engine) { return chaos_stats(*engine.chaos); }

//! Saves of the policy land in the order they were called.
constexpr char kChaosPolicyWrites[] = "chaos policy";

boost::asio::awaitable<Result<ChaosProbeResult>> chaos_probe_burst(const CoreEngine& engine, Runtime& runtime,
                                                                   std::string server_id, std::string path,
                                                                   std::uint32_t count) {
  co_return co_await chaos_probe(*engine.mocks, runtime, std::move(server_id), std::move(path), count);
}

//! What each command did not save when the database stayed held (held_refusal.h).
constexpr char kChaosPolicyNotSaved[] = "the chaos policy was not saved";

}  // namespace

std::vector<CommandRow> mock_feed_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<&mock_subscribe>(
      "mock_subscribe", {"onEvent"},
      "Live log rows, server list and policy changes over a `Channel`. Returns the subscription id."));
  rows.push_back(bind_command<&mock_unsubscribe>("mock_unsubscribe", {"subscriptionId"}, ""));
  return rows;
}

std::vector<CommandRow> chaos_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<on_blocking_pool<&chaos_get_policy_body>>(
      "chaos_get_policy", {}, "The chaos policy (Chaos Mode switch, targets, fault probabilities)."));
  rows.push_back(bind_command<writes_in_call_order<&chaos_set_policy_body, kChaosPolicyWrites, kChaosPolicyNotSaved>>(
      "chaos_set_policy", {"policy"}, "Save and apply a chaos policy (values are clamped); returns what was applied."));
  rows.push_back(bind_command<&chaos_presets_listed>(
      "chaos_presets", {}, "Ready-made chaos scenarios (Slow server, Server outage, Rate limited, ...)."));
  rows.push_back(bind_command<&chaos_log_rows>(
      "chaos_log", {"limit"}, "Newest live log rows first (mock requests and chaos interventions)."));
  rows.push_back(bind_command<&chaos_log_row_detail>("chaos_log_detail", {"entryId"}, ""));
  rows.push_back(bind_command<&chaos_clear_log_rows>("chaos_clear_log", {},
                                                     "Clear the live log and the chaos counters."));
  rows.push_back(bind_command<&chaos_counters>(
      "chaos_stats", {}, "Chaos counters (every target) since Corvanite started or the log was cleared."));
  rows.push_back(bind_command<&chaos_probe_burst>(
      "chaos_probe", {"serverId", "path", "count"},
      "Send `count` requests at once to `path` on a running mock server to see what chaos does."));
  return rows;
}

}  // namespace corvanite::desktop
