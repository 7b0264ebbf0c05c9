#include "core/http/secret_scrub.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

namespace corvanite {

SecretScrubber::SecretScrubber(const std::vector<std::string>& secrets) { build(secrets, {}); }

SecretScrubber::SecretScrubber(const std::vector<std::string>& secrets, const std::vector<std::uint8_t>& kinds,
                               std::size_t kind_count) {
  kind_count_ = std::max<std::size_t>(1, kind_count);
  build(secrets, kinds);
}

SecretScrubber SecretScrubber::of_views(const std::vector<std::string_view>& secrets) {
  SecretScrubber scrubber;
  scrubber.build(secrets, {});
  return scrubber;
}

template <class Secrets>
void SecretScrubber::build(const Secrets& secrets, const std::vector<std::uint8_t>& kinds) {
  // A trie of the secrets (Aho-Corasick), built breadth first from the secrets in byte
  // order: each node's edges are one block of `edges_`, in byte order, and nodes are
  // numbered breadth first, so that a node's failure link always points to one numbered
  // before it. Node 0 is the root, whose edges are also a table.
  struct Item {
    std::string_view text;
    std::size_t kind;
  };
  std::vector<Item> items;
  items.reserve(secrets.size());
  std::size_t bytes = 0;
  for (std::size_t index = 0; index < secrets.size(); ++index) {
    const std::string_view secret = secrets[index];
    // A secret of 4 GiB or more is not looked for (its length would not fit a node).
    if (secret.empty() || secret.size() > UINT32_MAX) continue;
    const std::size_t kind = index < kinds.size() ? std::min<std::size_t>(kinds[index], kind_count_ - 1) : 0;
    items.push_back(Item{secret, kind});
    bytes += secret.size();
  }
  // A text sorts before the texts it begins (char_traits compares bytes unsigned).
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.text < b.text; });
  nodes_.clear();
  edges_.clear();
  nodes_.reserve(bytes + 1);
  edges_.reserve(bytes);
  longest_.assign(kind_count_, 0);
  longest_.reserve((bytes + 1) * kind_count_);
  std::fill(std::begin(root_), std::end(root_), 0);
  // Each node's secrets: items [lo, hi), which share its text of `depth` bytes.
  struct Span {
    std::uint32_t lo;
    std::uint32_t hi;
    std::uint32_t depth;
  };
  std::vector<Span> spans;
  spans.reserve(bytes + 1);
  nodes_.emplace_back();
  spans.push_back(Span{0, static_cast<std::uint32_t>(items.size()), 0});
  for (std::size_t node = 0; node < spans.size(); ++node) {
    const Span span = spans[node];
    std::size_t i = span.lo;
    for (; i < span.hi && items[i].text.size() == span.depth; ++i) {
      std::uint32_t& longest = longest_[node * kind_count_ + items[i].kind];
      longest = std::max(longest, span.depth);
    }
    nodes_[node].edges_begin = static_cast<std::uint32_t>(edges_.size());
    while (i < span.hi) {
      const auto byte = static_cast<unsigned char>(items[i].text[span.depth]);
      std::size_t j = i + 1;
      while (j < span.hi && static_cast<unsigned char>(items[j].text[span.depth]) == byte) ++j;
      const int child = static_cast<int>(nodes_.size());
      nodes_.emplace_back();
      longest_.resize(longest_.size() + kind_count_, 0);
      edges_.emplace_back(byte, child);
      spans.push_back(Span{static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), span.depth + 1});
      if (node == 0) root_[byte] = child;
      i = j;
    }
    nodes_[node].edge_count = static_cast<std::uint32_t>(edges_.size() - nodes_[node].edges_begin);
  }
  // Failure links, breadth first: a node's link is the longest proper suffix of its text
  // that is in the trie, and it inherits the longest secret of each kind ending there.
  for (std::size_t node = 0; node < nodes_.size(); ++node) {
    const Node& parent = nodes_[node];
    for (std::uint32_t e = parent.edges_begin; e < parent.edges_begin + parent.edge_count; ++e) {
      const auto [byte, child] = edges_[e];
      const int fail = node == 0 ? 0 : step(parent.fail, byte);
      nodes_[static_cast<std::size_t>(child)].fail = fail;
      for (std::size_t kind = 0; kind < kind_count_; ++kind) {
        std::uint32_t& longest = longest_[static_cast<std::size_t>(child) * kind_count_ + kind];
        longest = std::max(longest, longest_[static_cast<std::size_t>(fail) * kind_count_ + kind]);
      }
    }
  }
  ends_any_.assign(nodes_.size(), 0);
  for (std::size_t node = 0; node < nodes_.size(); ++node) {
    for (std::size_t kind = 0; kind < kind_count_; ++kind) {
      if (longest_[node * kind_count_ + kind] != 0) ends_any_[node] = 1;
    }
  }
  starting_pairs_.assign(65536 / 64, 0);
  const auto set_pair = [this](unsigned first, unsigned second) {
    const unsigned pair = first << 8 | second;
    starting_pairs_[pair >> 6] |= std::uint64_t{1} << (pair & 63);
  };
  for (unsigned first = 0; first < 256; ++first) {
    const int child = root_[first];
    if (child == 0) continue;
    if (ends_any(child)) {
      for (unsigned second = 0; second < 256; ++second) set_pair(first, second);
      continue;
    }
    const Node& node = nodes_[static_cast<std::size_t>(child)];
    for (std::uint32_t e = node.edges_begin; e < node.edges_begin + node.edge_count; ++e) set_pair(first, edges_[e].first);
  }
}

int SecretScrubber::child(int state, unsigned char byte) const {
  const Node& node = nodes_[static_cast<std::size_t>(state)];
  const auto begin = edges_.begin() + node.edges_begin;
  const auto end = begin + node.edge_count;
  const auto it = std::lower_bound(begin, end, byte, [](const std::pair<unsigned char, int>& edge, unsigned char b) {
    return edge.first < b;
  });
  return it != end && it->first == byte ? it->second : -1;
}

int SecretScrubber::step(int state, unsigned char byte) const {
  while (state != 0) {
    const int next = child(state, byte);
    if (next >= 0) return next;
    state = nodes_[static_cast<std::size_t>(state)].fail;
  }
  return root_[byte];
}

std::optional<std::string> SecretScrubber::scrub(std::string_view text, std::string_view mask) const {
  if (empty()) return std::nullopt;
  std::vector<Run> runs;
  cover(text, runs);
  if (runs.empty()) return std::nullopt;
  return masked(text, runs, mask);
}

void SecretScrubber::cover(std::string_view text, std::vector<Run>& runs, std::size_t unit) const {
  if (empty()) return;
  // The runs covered by occurrences (the longest one ending at each byte), merged where
  // they overlap. They come in order of their ends; a longer one may start before the
  // runs already noted (but never before those that were there when this call began:
  // only this text's runs are merged).
  const std::size_t own = runs.size();
  walk(text, [&](std::size_t i, int state) {
    const std::size_t longest = this->longest(state, 0);
    // Every secret's length is a multiple of `unit`: one that ends at a multiple starts at one.
    if (longest == 0 || (unit > 1 && (i + 1) % unit != 0)) return;
    std::size_t start = i + 1 - longest;
    while (runs.size() > own && runs.back().second > start) {
      start = std::min(start, runs.back().first);
      runs.pop_back();
    }
    runs.emplace_back(start, i + 1);
  });
}

std::string SecretScrubber::masked(std::string_view text, const std::vector<Run>& runs, std::string_view mask) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (const auto& [start, end] : runs) {
    out.append(text.substr(at, start - at));
    out.append(mask);
    at = end;
  }
  out.append(text.substr(at));
  return out;
}

std::string SecretScrubber::masked_overlapping(std::string_view text, std::vector<Run> runs, std::string_view mask) {
  std::sort(runs.begin(), runs.end());
  std::vector<Run> merged;
  merged.reserve(runs.size());
  for (const Run& run : runs) {
    if (!merged.empty() && run.first < merged.back().second) {
      merged.back().second = std::max(merged.back().second, run.second);
    } else {
      merged.push_back(run);
    }
  }
  return masked(text, merged, mask);
}

}  // namespace corvanite
