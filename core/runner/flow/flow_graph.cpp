/*
 * Checks a flow document without running it and yields either a list of issues or a graph of node
 * and wire indexes. The stages share one state object: the first three fill the id map, the Start
 * list and the wire lists that later stages read, so their order matters. Issues end the check at
 * three points: after the first three stages together, after the search for loops of wires, and
 * after the check of For Each bodies. Nodes and wires are known by their position in the document,
 * so a graph fits only the document it was built from, unchanged.
 */
#include "core/runner/flow/flow_graph.h"

#include <algorithm>
#include <array>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/reader/record_table.h"
#include "core/util/text.h"

namespace corvanite {

const reader::RecordSpec<FlowIssue>& describe_record(reader::tag<FlowIssue>) {
  static constexpr std::array kFields{
      CORV_FIELD(FlowIssue, node_id, reader::Presence::Required),
      CORV_FIELD(FlowIssue, edge_id, reader::Presence::Required),
      CORV_FIELD(FlowIssue, message, reader::Presence::Required),
  };
  static constexpr reader::RecordSpec<FlowIssue> kSpec{"FlowIssue", kFields,
                                                       "Result of checking a flow without running it."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(FlowIssue)

namespace {

// Node outputs sit in the flow context by key, beside names such as `vars`, `item`, `index` and
// `loop`, and expressions add `input` and `jsonpath`; a node with such a key would clash with
// them. The array's size is written out and must change with the list, since too large a size
// leaves empty entries at the end.
constexpr std::array<std::string_view, 14> kReservedNodeNames{
    "and", "or", "not", "env", "vars", "item", "loop", "true", "false", "none", "null", "input", "index", "jsonpath"};

// An issue points at a node or a wire by id and leaves the other id empty; the issue for a missing
// Start node has neither, as it concerns the whole flow.
FlowIssue node_issue(const FlowNode& node, std::string message) { return {node.id, std::nullopt, std::move(message)}; }
FlowIssue wire_issue(const FlowEdge& edge, std::string message) { return {std::nullopt, edge.id, std::move(message)}; }

//! A wire's identity for finding repeats: source, port and target.
struct WireTriple {
  // These are views into the edge's own strings, so a triple is valid only while the document
  // stays in place and unchanged.
  std::string_view source;
  std::string_view port;
  std::string_view target;
  bool operator==(const WireTriple&) const = default;
};
struct WireTripleHash {
  std::size_t operator()(const WireTriple& t) const {
    const std::hash<std::string_view> h;
    // The running seed is mixed into each step, so the order of the three texts counts; triples
    // with equal hashes are still told apart by operator==.
    std::size_t seed = h(t.source);
    seed ^= h(t.port) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
    seed ^= h(t.target) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
    return seed;
  }
};

// The largest index value, which no node can have; it marks the ends of a wire that names a
// missing node.
constexpr std::size_t kNoNode = static_cast<std::size_t>(-1);

//! What the first three stages build on their way.
struct GraphCheckState {
  const FlowDocument& document;
  std::vector<FlowIssue> issues;
  std::unordered_map<std::string_view, std::size_t> position_of_id;  //!< the last node bearing an id
  std::vector<std::size_t> starts;
  FlowGraph graph;
};

// Ids and keys are checked apart, so one node can raise an issue for each. A key raises at most
// one: malformed and reserved keys never enter the set, so two nodes keyed `vars` are each told
// that the name is reserved, not that it is repeated.
void check_nodes(GraphCheckState& state) {
  std::unordered_set<std::string_view> keys;
  const auto& nodes = state.document.nodes;
  state.position_of_id.reserve(nodes.size());
  keys.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const FlowNode& node = nodes[i];
    if (state.position_of_id.contains(node.id)) {
      state.issues.push_back(node_issue(node, fmt::format("Two nodes have the id '{}'.", node.id)));
    }
    state.position_of_id[node.id] = i;
    const std::string_view key = trim_unicode_whitespace(node.key);
    if (!is_valid_key(key)) {
      state.issues.push_back(node_issue(
          node, fmt::format("'{}' cannot be used as a node key: use letters, digits and _ (not starting with a "
                            "digit), e.g. node1 or login.",
                            node.key)));
    } else if (is_reserved_node_name(key)) {
      state.issues.push_back(node_issue(node, fmt::format("'{}' is a reserved name; pick another node key.", key)));
    } else if (!keys.insert(key).second) {
      state.issues.push_back(node_issue(node, fmt::format("Two nodes use the key '{}'; keys must be unique.", key)));
    }
  }
}

void check_start(GraphCheckState& state) {
  const auto& nodes = state.document.nodes;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].config.kind() == FlowNodeKind::Start) state.starts.push_back(i);
  }
  if (state.starts.empty()) {
    state.issues.push_back({std::nullopt, std::nullopt, "Add a Start node: a run begins there."});
    return;
  }
  // The first Start node in document order is spared: with Start nodes at 0, 3 and 5, nodes 3 and
  // 5 are reported.
  for (std::size_t k = 1; k < state.starts.size(); ++k) {
    state.issues.push_back(node_issue(nodes[state.starts[k]], "A flow has one Start node; remove this one."));
  }
}

void check_wires(GraphCheckState& state) {
  const auto& nodes = state.document.nodes;
  const auto& edges = state.document.edges;
  FlowGraph& graph = state.graph;
  graph.incoming.assign(nodes.size(), {});
  graph.outgoing.assign(nodes.size(), {});
  graph.wire_ends.assign(edges.size(), {kNoNode, kNoNode});
  std::unordered_set<WireTriple, WireTripleHash> kept;
  kept.reserve(edges.size());
  for (std::size_t w = 0; w < edges.size(); ++w) {
    const FlowEdge& edge = edges[w];
    const auto source = state.position_of_id.find(edge.source);
    const auto target = state.position_of_id.find(edge.target);
    if (source == state.position_of_id.end() || target == state.position_of_id.end()) {
      state.issues.push_back(wire_issue(edge, "This wire is connected to a node that no longer exists."));
      continue;
    }
    // The ends are recorded before the remaining tests, so valid ends do not mean that a wire is
    // kept; only `incoming` and `outgoing` tell that.
    graph.wire_ends[w] = {source->second, target->second};
    const FlowNode& from = nodes[source->second];
    const FlowNode& to = nodes[target->second];
    const auto ports = flow_node_ports(from.config.kind());
    if (std::find(ports.begin(), ports.end(), edge.source_port) == ports.end()) {
      state.issues.push_back(
          wire_issue(edge, fmt::format("{} has no '{}' output.", node_display_name(from), edge.source_port)));
      continue;
    }
    if (source->second == target->second) {
      state.issues.push_back(wire_issue(edge, fmt::format("{} is wired to itself.", node_display_name(from))));
      continue;
    }
    if (to.config.kind() == FlowNodeKind::Start) {
      state.issues.push_back(wire_issue(edge, "Nothing can be wired into the Start node."));
      continue;
    }
    // A repeat is dropped without an issue, so the lists hold each connection once. The same two
    // nodes joined through another port make a different triple, which stays.
    if (!kept.insert({edge.source, edge.source_port, edge.target}).second) continue;
    graph.outgoing[source->second].push_back(w);
    graph.incoming[target->second].push_back(w);
  }
}

//! Kahn's pass over the kept wires; the nodes left with incoming wires are on a loop or
//! fed by one.
void check_loops(GraphCheckState& state) {
  const auto& nodes = state.document.nodes;
  const FlowGraph& graph = state.graph;
  std::vector<std::size_t> waiting(nodes.size());
  std::deque<std::size_t> queue;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    waiting[i] = graph.incoming[i].size();
    // Nodes that nothing is wired into all start the pass, not just the Start node; otherwise an
    // unconnected node would be taken for part of a loop.
    if (waiting[i] == 0) queue.push_back(i);
  }
  std::size_t taken = 0;
  while (!queue.empty()) {
    const std::size_t node = queue.front();
    queue.pop_front();
    ++taken;
    for (std::size_t w : graph.outgoing[node]) {
      const std::size_t target = graph.wire_ends[w].target;
      // With wires A to B, B to C and C to B, B waits for 2 and C for 1. Taking A lowers B to 1,
      // the queue runs dry with one of three nodes taken, and B and C are reported.
      if (--waiting[target] == 0) queue.push_back(target);
    }
  }
  if (taken == nodes.size()) return;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (waiting[i] == 0) continue;
    state.issues.push_back(node_issue(
        nodes[i], fmt::format("{} is part of a loop of wires. Flows run top to bottom; use a For Each node to "
                              "repeat steps.",
                              node_display_name(nodes[i]))));
  }
}

// A body is everything reachable from the targets of the each port. With L's each port wired to A,
// and A to B, the body is A and B; a node wired only to L's done port stays outside. The wires
// must be free of loops by now, or a body could contain its own For Each node.
void check_loop_bodies(GraphCheckState& state) {
  const auto& nodes = state.document.nodes;
  const auto& edges = state.document.edges;
  FlowGraph& graph = state.graph;
  for (std::size_t loop = 0; loop < nodes.size(); ++loop) {
    if (nodes[loop].config.kind() != FlowNodeKind::Loop) continue;
    std::vector<std::size_t> entry_targets;
    std::unordered_set<std::size_t> entries;
    for (std::size_t w : graph.outgoing[loop]) {
      if (edges[w].source_port != kPortEach) continue;
      entries.insert(w);
      entry_targets.push_back(graph.wire_ends[w].target);
    }
    std::vector<std::size_t> body = graph.reachable_from(entry_targets);
    std::vector<bool> in_body(nodes.size(), false);
    for (std::size_t b : body) in_body[b] = true;
    for (std::size_t b : body) {
      for (std::size_t w : graph.incoming[b]) {
        const std::size_t source = graph.wire_ends[w].source;
        // A body node may be fed only from inside the body or by an each wire of this loop.
        // Sources that the Start node does not reach count as outside too.
        if (in_body[source] || entries.contains(w)) continue;
        if (source == loop) {
          state.issues.push_back(node_issue(
              nodes[b], fmt::format("{} runs once per item ({}'s each port) and again after the loop (its done "
                                    "port). Wire it to one of them.",
                                    node_display_name(nodes[b]), node_display_name(nodes[loop]))));
        } else {
          // The format call halves the doubled braces, so a source keyed `login` is shown as
          // {{login.body}}.
          state.issues.push_back(node_issue(
              nodes[b], fmt::format("{} runs once per item of {}, but it is also wired from {}, which is outside "
                                    "the loop. Remove that wire and read the value with a template such as "
                                    "{{{{{}.body}}}}.",
                                    node_display_name(nodes[b]), node_display_name(nodes[loop]),
                                    node_display_name(nodes[source]), nodes[source].key)));
        }
      }
    }
    // A For Each node with nothing on its each port still gets an entry, with an empty body.
    graph.loop_bodies.emplace(loop, std::move(body));
  }
}

}  // namespace

std::vector<std::size_t> FlowGraph::reachable_from(const std::vector<std::size_t>& seeds) const {
  std::vector<bool> seen(outgoing.size(), false);
  std::deque<std::size_t> queue(seeds.begin(), seeds.end());
  std::vector<std::size_t> out;
  while (!queue.empty()) {
    const std::size_t node = queue.front();
    queue.pop_front();
    // Skips seeds out of range and nodes queued again before their first visit, so repeated seeds
    // do no harm.
    if (node >= seen.size() || seen[node]) continue;
    seen[node] = true;
    out.push_back(node);
    for (std::size_t w : outgoing[node]) {
      // A target is queued only once: a fan-in of many wires does not fill the queue.
      if (!seen[wire_ends[w].target]) queue.push_back(wire_ends[w].target);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

FlowCheck check_flow_graph(const FlowDocument& document) {
  GraphCheckState state{document, {}, {}, {}, {}};
  check_nodes(state);
  check_start(state);
  check_wires(state);
  // The first three stages report together, so the user sees their issues at once. Past this point
  // a Start node exists and every wire has two valid ends, which the later stages index by without
  // checking.
  if (!state.issues.empty()) return std::move(state.issues);
  check_loops(state);
  if (!state.issues.empty()) return std::move(state.issues);
  FlowGraph& graph = state.graph;
  graph.start = state.starts.front();
  const std::vector<std::size_t> reached = graph.reachable_from({graph.start});
  std::vector<bool> is_reached(document.nodes.size(), false);
  for (std::size_t r : reached) is_reached[r] = true;
  for (std::size_t i = 0; i < document.nodes.size(); ++i) {
    // An unreachable node is recorded in the graph and is not an issue by itself.
    if (!is_reached[i]) graph.unreachable.push_back(i);
  }
  check_loop_bodies(state);
  if (!state.issues.empty()) return std::move(state.issues);
  return std::move(state.graph);
}

std::vector<FlowIssue> flow_issues(const FlowDocument& document) {
  FlowCheck check = check_flow_graph(document);
  if (auto* issues = std::get_if<std::vector<FlowIssue>>(&check)) return std::move(*issues);
  return {};
}

std::string node_display_name(const FlowNode& node) {
  const std::string_view label = trim_unicode_whitespace(node.label);
  if (!label.empty()) return std::string(label);
  return fmt::format("{} ({})", flow_node_kind_title(node.config.kind()), node.key);
}

// Only ASCII letters, digits and `_` pass: `node1` is valid, while `1node` and `log-in` are not.
// The test for an empty name must come before front().
bool is_valid_key(std::string_view name) {
  if (name.empty()) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(name.front())) return false;
  return std::all_of(name.begin() + 1, name.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

bool is_reserved_node_name(std::string_view key) {
  return std::find(kReservedNodeNames.begin(), kReservedNodeNames.end(), key) != kReservedNodeNames.end();
}

}  // namespace corvanite
