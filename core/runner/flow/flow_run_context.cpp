/*
 * Builds and updates the per-node results of a flow run. A run starts with one idle result per
 * node and an index from node id to position; both follow document order, so they must be built
 * from the same document. Updates are then masked, merged into the results under their lock and
 * passed on as events. Values leave as indented JSON text of limited size, and times as
 * milliseconds rounded to tenths.
 */
#include "core/runner/flow/flow_run_context.h"

#include <cmath>
#include <utility>

#include <fmt/format.h>

namespace corvanite {

namespace {

constexpr std::size_t kCappedJsonBytes = 65536;

}  // namespace

double flow_elapsed_ms(std::chrono::steady_clock::time_point since, std::chrono::steady_clock::time_point now) {
  if (now <= since) return 0.0;
  // 12,345,678 ns is 123.45678 tenths, which rounds to 123 and gives 12.3 ms.
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now - since).count();
  // Tenths of a millisecond, halves away from zero (std::round), then milliseconds.
  return std::round(static_cast<double>(nanoseconds) / 100000.0) / 10.0;
}

std::vector<FlowNodeResult> initial_flow_results(const FlowDocument& document) {
  std::vector<FlowNodeResult> results;
  results.reserve(document.nodes.size());
  for (const FlowNode& node : document.nodes) {
    FlowNodeResult result;
    result.node_id = node.id;
    result.key = node.key;
    result.title = node_display_name(node);
    result.kind = std::string(flow_node_kind_name(node.config.kind()));
    results.push_back(std::move(result));
  }
  return results;
}

std::unordered_map<std::string, std::size_t> flow_node_index(const FlowDocument& document) {
  std::unordered_map<std::string, std::size_t> index;
  index.reserve(document.nodes.size());
  for (std::size_t i = 0; i < document.nodes.size(); ++i) index[document.nodes[i].id] = i;
  return index;
}

void record_node_update(FlowRunContext& run, FlowNodeUpdate update) {
  // Masking comes first because both the stored result and the event sent below are taken from
  // this update.
  run.record_mask.mask(update);
  if (auto it = run.node_index.find(update.node_id); it != run.node_index.end()) {
    std::lock_guard lock(run.results_mutex);
    FlowNodeResult& result = run.results[it->second];
    // A start keeps the output, port and error of earlier executions; the count raised here lets
    // the Skipped branch below recognise a node that has run.
    if (update.state == FlowNodeState::Running) {
      ++result.executions;
      result.state = FlowNodeState::Running;
      result.detail = update.detail;
    } else if (update.state == FlowNodeState::Skipped && result.executions > 0 &&
               result.state != FlowNodeState::Running) {
      // What the node's executions gave it stays.
    } else {
      const bool keeps_failure =
          update.state == FlowNodeState::Success && update.iteration && result.state == FlowNodeState::Failed;
      if (!keeps_failure) result.state = update.state;
      result.detail = update.detail;
      // An update without output leaves the earlier text and its truncation flag together.
      if (update.output) {
        result.output = update.output;
        result.output_truncated = update.output_truncated;
      }
      if (update.error) result.error = update.error;
      else if (result.state != FlowNodeState::Failed) result.error.reset();
      if (update.port) result.port = update.port;
      if (update.duration_ms) result.duration_ms += *update.duration_ms;
      if (update.execution_id) result.execution_id = update.execution_id;
    }
  }
  if (run.emit) run.emit(FlowNodeEvent{run.run_id, run.flow_id, std::move(update)});
}

CappedJsonText pretty_json_capped(const nlohmann::ordered_json& value) {
  std::string text;
  try {
    text = value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
  } catch (const std::exception&) {
    // Strict dumping throws on invalid UTF-8, and the caller then gets an empty text that is not
    // marked as truncated.
    return {};
  }
  if (text.size() <= kCappedJsonBytes) return {std::move(text), false};
  // If a three-byte character starts at byte 65,535, keep steps back from 65,536 to 65,535 and the
  // whole character is dropped.
  std::size_t keep = kCappedJsonBytes;
  // Back to the start of the character that byte 65,536 falls in (a continuation byte is
  // 10xxxxxx), so that no character is cut in two.
  while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  text.resize(keep);
  text += fmt::format("\n… (cut at {} KB)", kCappedJsonBytes / 1024);
  return {std::move(text), true};
}

}  // namespace corvanite
