// The check a flow passes before it runs: every rule's sentence on the node or wire it
// concerns, the prepared graph of a sound flow, verdicts against python3-networkx over
// random graphs, and flows far too large for recursion.

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/runner/flow/flow_graph.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

using Json = nlohmann::ordered_json;

// Gives each kind the least settings a node of it can carry. The cases expect no finding about the
// values themselves, such as a default FlowHttpConfig, so the check judges keys, ids and wires
// rather than settings. The switch has no default label, which lets a compiler warn when a new
// kind is added but not handled; the return after it covers a value outside the enum.
FlowNodeConfig config_of(FlowNodeKind kind) {
  switch (kind) {
    case FlowNodeKind::Start: return {FlowStartSettings{}};
    case FlowNodeKind::Http: return {FlowHttpConfig{}};
    case FlowNodeKind::Condition: return {FlowConditionSettings{"true"}};
    case FlowNodeKind::Loop: return {FlowLoopSettings{"$.items"}};
    case FlowNodeKind::Delay: return {FlowDelaySettings{5}};
    case FlowNodeKind::Transform: return {FlowTransformSettings{}};
  }
  return {};
}

// The label comes last and may be left out, although FlowNode stores it third, after id and key.
// Leaving it out changes the sentences a finding uses: a node without a label is named by its kind
// and key, as in "Delay (wait1)".
FlowNode node(std::string id, std::string key, FlowNodeKind kind, std::string label = "") {
  return {std::move(id), std::move(key), std::move(label), 0, 0, config_of(kind)};
}

// Source and target are node ids, not keys, and nothing here checks that they exist, so a case can
// build a wire to a missing node or from a port its source does not have.
FlowEdge wire(std::string id, std::string source, std::string port, std::string target) {
  return {std::move(id), std::move(source), std::move(port), std::move(target)};
}

// Keeps nodes and wires in the order given. The prepared graph refers to both by their index in
// these lists, so moving an entry in a case changes the numbers expected of it.
FlowDocument flow(std::vector<FlowNode> nodes, std::vector<FlowEdge> edges = {}) {
  FlowDocument doc;
  doc.nodes = std::move(nodes);
  doc.edges = std::move(edges);
  doc.viewport = {0, 0, 1};
  return doc;
}

// An issue carries a node id or an edge id, never both from these two helpers. One that concerns
// the flow as a whole, such as the missing Start node, has neither and is written out in its case.
FlowIssue on_node(std::string id, std::string message) { return {std::move(id), std::nullopt, std::move(message)}; }
FlowIssue on_wire(std::string id, std::string message) { return {std::nullopt, std::move(id), std::move(message)}; }

// Takes the display name, not the id: the label if there is one, otherwise kind and key.
std::string loop_sentence(const std::string& name) {
  return name + " is part of a loop of wires. Flows run top to bottom; use a For Each node to repeat steps.";
}
// Takes the key as stored, with its spaces: " x-y" is quoted with the leading blank, although
// uniqueness and reserved names are judged on the trimmed key.
std::string key_sentence(const std::string& key) {
  return "'" + key + "' cannot be used as a node key: use letters, digits and _ (not starting with a digit), e.g. "
                     "node1 or login.";
}

// Placed first in the flows that use it, so the Start node has index 0 there. It has no label,
// hence "Start (start)" in the sentence about a wire from outside a loop.
const FlowNode kStart = node("s", "start", FlowNodeKind::Start);

// The issues are compared as a whole list, so their order is part of what a case expects.
struct GraphCase {
  std::string name;
  FlowDocument document;
  std::vector<FlowIssue> issues;  //!< empty: runnable
};

// The cases also settle which rule speaks first. A missing Start node is reported before broken
// wires, and a repeated id before the repeated key of the same node. Loops of wires are looked for
// only once nodes and wires are sound: in "a bad key hides a loop" the wires e2 and e3 form a ring
// between a and b, yet the one finding is the key '1a'.
TEST(FlowGraphCheck, EveryRuleSaysWhatIsWrongAndWhere) {
  // Has a label, so the sentences say "Check" and not "Condition (check)".
  const FlowNode check = node("c", "check", FlowNodeKind::Condition, "Check");
  // Some cases turn on small differences. In "a wire to itself, and one on a missing port", e3
  // breaks both rules, since it leaves c by 'out' and returns to c, and just the port is reported.
  // Port names are case-sensitive: 'True' is refused where 'true' passes. In "a loop and what it
  // feeds", c lies on no ring but can never start, because it waits for b; z hangs on Start alone
  // and is not reported.
  const std::vector<GraphCase> cases{
      {"an empty flow", flow({}), {{std::nullopt, std::nullopt, "Add a Start node: a run begins there."}}},
      {"no nodes but wires",
       flow({}, {wire("e1", "a", "out", "b"), wire("e2", "b", "out", "c")}),
       {{std::nullopt, std::nullopt, "Add a Start node: a run begins there."},
        on_wire("e1", "This wire is connected to a node that no longer exists."),
        on_wire("e2", "This wire is connected to a node that no longer exists.")}},
      {"a reserved key after trimming", flow({kStart, node("a", " item ", FlowNodeKind::Delay)}),
       {on_node("a", "'item' is a reserved name; pick another node key.")}},
      {"keys are case-sensitive: Item is no reserved name", flow({kStart, node("a", "Item", FlowNodeKind::Delay)}), {}},
      {"keys that break the name rule, quoted as stored",
       flow({kStart, node("a", "1st", FlowNodeKind::Delay), node("b", "caf\xC3\xA9", FlowNodeKind::Delay),
             node("c", "", FlowNodeKind::Delay), node("d", " x-y", FlowNodeKind::Delay)}),
       {on_node("a", key_sentence("1st")), on_node("b", key_sentence("caf\xC3\xA9")), on_node("c", key_sentence("")),
        on_node("d", key_sentence(" x-y"))}},
      {"keys a and ' a' collide", flow({kStart, node("a", "a", FlowNodeKind::Delay), node("b", " a", FlowNodeKind::Delay)}),
       {on_node("b", "Two nodes use the key 'a'; keys must be unique.")}},
      {"a repeated id, then its key",
       flow({kStart, node("x", "one", FlowNodeKind::Delay), node("x", "one", FlowNodeKind::Delay)}),
       {on_node("x", "Two nodes have the id 'x'."), on_node("x", "Two nodes use the key 'one'; keys must be unique.")}},
      {"a second Start node",
       flow({kStart, node("t", "again", FlowNodeKind::Start), node("u", "third", FlowNodeKind::Start)}),
       {on_node("t", "A flow has one Start node; remove this one."),
        on_node("u", "A flow has one Start node; remove this one.")}},
      {"ports of a Condition",
       flow({kStart, check, node("d", "d", FlowNodeKind::Delay)},
            {wire("e1", "s", "out", "c"), wire("e2", "c", "out", "d"), wire("e3", "c", "True", "d"),
             wire("e4", "c", "true", "d")}),
       {on_wire("e2", "Check has no 'out' output."), on_wire("e3", "Check has no 'True' output.")}},
      {"a wire to itself, and one on a missing port",
       flow({kStart, check}, {wire("e1", "s", "out", "c"), wire("e2", "c", "true", "c"), wire("e3", "c", "out", "c")}),
       {on_wire("e2", "Check is wired to itself."), on_wire("e3", "Check has no 'out' output.")}},
      {"nothing into the Start node",
       flow({kStart, node("d", "d", FlowNodeKind::Delay)}, {wire("e1", "s", "out", "d"), wire("e2", "d", "out", "s")}),
       {on_wire("e2", "Nothing can be wired into the Start node.")}},
      {"a blank label names the kind and the key as stored",
       flow({kStart, node("w", "wait1", FlowNodeKind::Delay, "   ")}, {wire("e1", "w", "each", "s")}),
       {on_wire("e1", "Delay (wait1) has no 'each' output.")}},
      {"a bad key hides a loop",
       flow({kStart, node("a", "1a", FlowNodeKind::Delay), node("b", "b", FlowNodeKind::Delay)},
            {wire("e1", "s", "out", "a"), wire("e2", "a", "out", "b"), wire("e3", "b", "out", "a")}),
       {on_node("a", key_sentence("1a"))}},
      {"a loop and what it feeds",
       flow({kStart, node("a", "a", FlowNodeKind::Delay, "A"), node("b", "b", FlowNodeKind::Delay, "B"),
             node("c", "c", FlowNodeKind::Delay, "C"), node("z", "z", FlowNodeKind::Delay, "Z")},
            {wire("e1", "s", "out", "a"), wire("e2", "a", "out", "b"), wire("e3", "b", "out", "a"),
             wire("e4", "b", "out", "c"), wire("e5", "s", "out", "z")}),
       {on_node("a", loop_sentence("A")), on_node("b", loop_sentence("B")), on_node("c", loop_sentence("C"))}},
      {"a body node fed by both ports of its loop",
       flow({kStart, node("u", "users", FlowNodeKind::Loop, "Users"), node("f", "fetch", FlowNodeKind::Http, "Fetch")},
            {wire("e1", "s", "out", "u"), wire("e2", "u", "each", "f"), wire("e3", "u", "done", "f")}),
       {on_node("f", "Fetch runs once per item (Users's each port) and again after the loop (its done port). Wire it "
                     "to one of them.")}},
      {"a body node fed from outside the loop",
       flow({kStart, node("u", "users", FlowNodeKind::Loop, "Users"), node("f", "fetch", FlowNodeKind::Http, "Fetch")},
            {wire("e1", "s", "out", "u"), wire("e2", "u", "each", "f"), wire("e3", "s", "out", "f")}),
       {on_node("f", "Fetch runs once per item of Users, but it is also wired from Start (start), which is outside "
                     "the loop. Remove that wire and read the value with a template such as {{start.body}}.")}},
      {"an unconnected node is no finding", flow({kStart, node("lone", "lone", FlowNodeKind::Transform)}), {}},
      {"repeated wires are no finding",
       flow({kStart, node("d", "d", FlowNodeKind::Delay)}, {wire("e1", "s", "out", "d"), wire("e2", "s", "out", "d")}),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both entry points are asked about the same document: flow_issues for the findings,
    // check_flow_graph for the verdict. They must agree, with a graph exactly when the list is
    // empty.
    EXPECT_EQ(flow_issues(c.document), c.issues);
    const FlowCheck check = check_flow_graph(c.document);
    EXPECT_EQ(std::holds_alternative<FlowGraph>(check), c.issues.empty());
  }
}

// Numbers below are indexes into the document: nodes s=0, l=1, a=2, b=3, c=4, d=5, l2=6, and wires
// e0 to e6 as 0 to 6. Inserting a node or wire anywhere but at the end shifts them.
TEST(FlowGraphCheck, TheGraphOfASoundFlow) {
  // Start -> L; L each -> A (twice), A -> B; L done -> C; D alone.
  const FlowDocument doc = flow(
      {kStart, node("l", "l", FlowNodeKind::Loop), node("a", "a", FlowNodeKind::Http), node("b", "b", FlowNodeKind::Delay),
       node("c", "c", FlowNodeKind::Condition), node("d", "d", FlowNodeKind::Delay),
       node("l2", "l2", FlowNodeKind::Loop)},
      {wire("e0", "s", "out", "l"), wire("e1", "l", "each", "a"), wire("e2", "l", "each", "a"),
       wire("e3", "a", "out", "b"), wire("e4", "l", "done", "c"), wire("e5", "a", "error", "b"),
       wire("e6", "s", "out", "l2")});
  const FlowCheck check = check_flow_graph(doc);
  // Must stop the test on failure, as std::get on the other alternative would throw.
  ASSERT_TRUE(std::holds_alternative<FlowGraph>(check));
  const auto& graph = std::get<FlowGraph>(check);
  EXPECT_EQ(graph.start, 0u);
  using List = std::vector<std::size_t>;
  // The lists hold wire indexes, not node indexes: 1 is e1 on the each port and 4 is e4 on the
  // done port. A wire counts as repeated when source, port and target all match, which is why e3
  // and e5 into b both stay.
  EXPECT_EQ(graph.outgoing[1], (List{1, 4}));  // the repeated e2 is not kept
  EXPECT_EQ(graph.incoming[2], (List{1}));
  EXPECT_EQ(graph.incoming[3], (List{3, 5}));  // another port makes another wire
  // wire_ends still has an entry for the dropped e2, so it can be indexed by any wire of the
  // document.
  EXPECT_EQ(graph.wire_ends[2].source, 1u);
  EXPECT_EQ(graph.wire_ends[2].target, 2u);
  EXPECT_EQ(graph.loop_bodies.size(), 2u);
  // The body of l is what its each port leads to, directly or further on: a by e1, then b by e3.
  // Node c hangs on the done port and stays out. The second loop has no each wire but still gets
  // an entry, an empty one; at() would throw if it were absent.
  EXPECT_EQ(graph.loop_bodies.at(1), (List{2, 3}));
  EXPECT_EQ(graph.loop_bodies.at(6), List{});
  // Node d has no wire from Start. That is recorded in the graph and is not a finding.
  EXPECT_EQ(graph.unreachable, (List{5}));
  // The starting nodes belong to the result, which comes back in ascending order whatever order
  // they were given in: from 4 and 2, node 3 is added through a's wires.
  EXPECT_EQ(graph.reachable_from({4, 2}), (List{2, 3, 4}));
}

// A label is trimmed and used if anything is left of it. Otherwise the name is the kind's title
// with the key in brackets, and the key is not trimmed: " wait1 " gives "Delay ( wait1 )".
TEST(FlowGraphCheck, NamesAndKeys) {
  EXPECT_EQ(node_display_name(node("s", "start", FlowNodeKind::Start)), "Start (start)");
  EXPECT_EQ(node_display_name(node("w", " wait1 ", FlowNodeKind::Delay, " \t")), "Delay ( wait1 )");
  EXPECT_EQ(node_display_name(node("h", "h", FlowNodeKind::Http, "  Login  ")), "Login");
  EXPECT_EQ(node_display_name(node("t", "t", FlowNodeKind::Transform)), "Set Variables (t)");
  EXPECT_EQ(node_display_name(node("l", "l", FlowNodeKind::Loop)), "For Each (l)");
  // The key is streamed into the message because these loops set no trace; without it a failure
  // would not tell which key was judged wrongly.
  for (std::string_view key : {"a", "_", "node1", "A_b9", "_1"}) EXPECT_TRUE(is_valid_key(key)) << key;
  for (std::string_view key : {"", "1a", "a-b", "a b", "\xC3\xA9", "a.b", "$a"}) EXPECT_FALSE(is_valid_key(key)) << key;
  for (std::string_view key : {"and", "or", "not", "env", "vars", "item", "loop", "true", "false", "none", "null",
                               "input", "index", "jsonpath"}) {
    EXPECT_TRUE(is_reserved_node_name(key)) << key;
  }
  EXPECT_FALSE(is_reserved_node_name("Item"));
  // Absent ids are written as null rather than left out, so a reader of the JSON finds the same
  // three members in an issue of any sort.
  EXPECT_EQ(reader::to_json_text(FlowIssue{std::nullopt, std::nullopt, "m"}),
            R"({"node_id":null,"edge_id":null,"message":"m"})");
}

// ---- random graphs against networkx ----

struct RandomGraph {
  // Nodes are numbered from 0, and 0 becomes the Start node.
  std::size_t nodes = 0;
  // Pairs of source and target. A pair may occur more than once; the generator leaves out
  // self-wires and wires into node 0.
  std::vector<std::pair<std::size_t, std::size_t>> wires;
};

// Node i gets the id and key "n<i>" and stands at index i, so numbers from networkx, indexes in
// the graph and ids in the findings translate directly. Using just Delay nodes and the out port
// keeps the For Each rules out of play, which leaves loops of wires as the one thing that can be
// found.
FlowDocument document_of(const RandomGraph& g) {
  std::vector<FlowNode> nodes{node("n0", "n0", FlowNodeKind::Start)};
  for (std::size_t i = 1; i < g.nodes; ++i) {
    const std::string id = "n" + std::to_string(i);
    nodes.push_back(node(id, id, FlowNodeKind::Delay));
  }
  std::vector<FlowEdge> edges;
  for (const auto& [a, b] : g.wires) {
    edges.push_back(wire("e" + std::to_string(edges.size()), "n" + std::to_string(a), "out", "n" + std::to_string(b)));
  }
  return flow(std::move(nodes), std::move(edges));
}

TEST(FlowGraphCheck, VerdictsAgreeWithNetworkx) {
  // The standard fixes the output of mt19937 for a given seed, and the code takes remainders
  // instead of a library distribution, whose results may differ between implementations.
  std::mt19937 random(1228);
  std::vector<RandomGraph> graphs;
  for (int k = 0; k < 150; ++k) {
    RandomGraph g;
    g.nodes = 1 + random() % 300;
    // Every third graph, 50 of the 150, is built without loops.
    const bool acyclic = k % 3 == 0;
    // A graph of one node gets no wires: the remainder by nodes - 1 below would divide by zero.
    const std::size_t wires = g.nodes == 1 ? 0 : random() % (2 * g.nodes);
    for (std::size_t w = 0; w < wires; ++w) {
      std::size_t a = random() % g.nodes;
      std::size_t b = 1 + random() % (g.nodes - 1);  // nothing into Start
      // A wire to itself is a different finding, and the script counts components of more than one
      // node, so it would not see one as a loop.
      if (a == b) continue;
      // Pointing each wire from the lower number to the higher rules out loops, since numbers rise
      // along any path: 7 to 3 becomes 3 to 7. The target stays at 1 or above after the swap, so
      // Start still gets no incoming wire.
      if (acyclic && a > b) std::swap(a, b);
      if (acyclic && a == 0 && b == 0) continue;
      g.wires.emplace_back(a, b);
    }
    graphs.push_back(std::move(g));
  }
  Json input = Json::array();
  for (const auto& g : graphs) {
    Json wires = Json::array();
    // Two numbers in braces become a JSON array [a, b], which the script turns into a tuple. Pairs
    // that begin with a string, as in the object below, become members.
    for (const auto& [a, b] : g.wires) wires.push_back({a, b});
    input.push_back({{"nodes", g.nodes}, {"wires", wires}});
  }
  testing::TempDir dir;
  const auto path = dir / "graphs.json";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const std::string text = input.dump();
  std::fwrite(text.data(), 1, text.size(), f);
  // Must come before the script runs: part of the text may still sit in the stdio buffer until the
  // file is closed.
  std::fclose(f);
  // A node counts as looped if it is in a strongly connected component of two or more nodes or is
  // a descendant of one, matching the rule that what a loop feeds is reported too. Nodes are added
  // explicitly so that unwired ones appear among the unreachable. The lists are sorted because the
  // check reports in document order, which is number order here.
  const std::string script =
      "import json,sys\n"
      "import networkx as nx\n"
      "out=[]\n"
      "for g in json.load(open(sys.argv[1])):\n"
      "    G=nx.DiGraph()\n"
      "    G.add_nodes_from(range(g['nodes']))\n"
      "    G.add_edges_from(tuple(w) for w in g['wires'])\n"
      "    cyclic=set()\n"
      "    for comp in nx.strongly_connected_components(G):\n"
      "        if len(comp)>1:\n"
      "            for n in comp:\n"
      "                cyclic.add(n); cyclic|=nx.descendants(G,n)\n"
      "    reach=nx.descendants(G,0)|{0}\n"
      "    out.append({'loop':sorted(cyclic),'unreachable':sorted(set(G.nodes)-reach),"
      "'acyclic':nx.is_directed_acyclic_graph(G)})\n"
      "print(json.dumps(out))\n";
  const Json verdicts = Json::parse(testing::shell_output("python3 -c " + testing::shell_quote(script) + " " +
                                                          testing::shell_quote(path.string())));
  // Guards the indexing by k below, which pairs each verdict with its graph by position.
  ASSERT_EQ(verdicts.size(), graphs.size());
  std::size_t with_loops = 0;
  for (std::size_t k = 0; k < graphs.size(); ++k) {
    SCOPED_TRACE(k);
    const FlowDocument doc = document_of(graphs[k]);
    const FlowCheck check = check_flow_graph(doc);
    std::vector<std::size_t> expected_loop = verdicts[k]["loop"].get<std::vector<std::size_t>>();
    // Checks the generator, not the flow check: the graphs meant to be free of loops must be so
    // for networkx too.
    if (k % 3 == 0) {
      EXPECT_TRUE(verdicts[k]["acyclic"].get<bool>());
    }
    if (expected_loop.empty()) {
      ASSERT_TRUE(std::holds_alternative<FlowGraph>(check));
      EXPECT_EQ(std::get<FlowGraph>(check).unreachable, verdicts[k]["unreachable"].get<std::vector<std::size_t>>());
      continue;
    }
    ++with_loops;
    ASSERT_TRUE(std::holds_alternative<std::vector<FlowIssue>>(check));
    std::vector<std::size_t> looped;
    for (const auto& issue : std::get<std::vector<FlowIssue>>(check)) {
      // Each finding must be about a node and be the loop sentence, so a finding of another rule
      // fails here instead of passing as a number.
      ASSERT_TRUE(issue.node_id.has_value());
      EXPECT_EQ(issue.message, loop_sentence("Delay (" + *issue.node_id + ")"));
      // Drops the leading "n" of the id: "n17" gives 17.
      looped.push_back(std::stoul(issue.node_id->substr(1)));
    }
    EXPECT_EQ(looped, expected_loop);
  }
  // Without a single looped graph the second half of the loop above would never run and the test
  // would still pass.
  EXPECT_GT(with_loops, 0u);
}

// ---- flows far too large for recursion ----

TEST(FlowGraphCheck, LongChainsAndWideFanOutsNeedNoDeepStack) {
  constexpr std::size_t kNodes = 100'000;
  // A chain: Start -> n1 -> ... -> n99999, through a For Each whose body is the chain.
  {
    // The loop node has index 1, the key under which its body is looked up.
    std::vector<FlowNode> nodes{kStart, node("l", "l", FlowNodeKind::Loop)};
    std::vector<FlowEdge> edges{wire("e", "s", "out", "l")};
    std::string previous = "l";
    for (std::size_t i = 0; i < kNodes; ++i) {
      const std::string id = "n" + std::to_string(i);
      nodes.push_back(node(id, id, FlowNodeKind::Delay));
      // The first wire leaves the loop by its each port, which makes the whole chain its body; the
      // others leave Delay nodes by out.
      edges.push_back(wire("w" + std::to_string(i), previous, i == 0 ? "each" : "out", id));
      previous = id;
    }
    // Passes copies, as both lists are extended and used again for the ring.
    const FlowCheck check = check_flow_graph(flow(nodes, edges));
    ASSERT_TRUE(std::holds_alternative<FlowGraph>(check));
    EXPECT_EQ(std::get<FlowGraph>(check).loop_bodies.at(1).size(), kNodes);
    // Closing the chain into a ring puts every node of the ring on a loop.
    edges.push_back(wire("back", previous, "out", "n0"));
    const FlowCheck ring = check_flow_graph(flow(nodes, edges));
    ASSERT_TRUE(std::holds_alternative<std::vector<FlowIssue>>(ring));
    // One finding for each chain node. Start and the For Each feed the ring but are not fed by it,
    // so they are not counted.
    EXPECT_EQ(std::get<std::vector<FlowIssue>>(ring).size(), kNodes);
  }
  // A fan-out: Start -> d, and d -> each of the others, then all of them into one.
  {
    std::vector<FlowNode> nodes{kStart, node("d", "d", FlowNodeKind::Delay), node("z", "z", FlowNodeKind::Delay)};
    std::vector<FlowEdge> edges{wire("e", "s", "out", "d")};
    for (std::size_t i = 0; i < kNodes; ++i) {
      const std::string id = "n" + std::to_string(i);
      nodes.push_back(node(id, id, FlowNodeKind::Delay));
      edges.push_back(wire("a" + std::to_string(i), "d", "out", id));
      edges.push_back(wire("b" + std::to_string(i), id, "out", "z"));
    }
    const FlowCheck check = check_flow_graph(flow(nodes, edges));
    ASSERT_TRUE(std::holds_alternative<FlowGraph>(check));
    EXPECT_TRUE(std::get<FlowGraph>(check).unreachable.empty());
    // Node z has index 2, and each of the 100,000 middle nodes adds one wire into it.
    EXPECT_EQ(std::get<FlowGraph>(check).incoming[2].size(), kNodes);
  }
}

}  // namespace
}  // namespace corvanite
