#include "core/http/secret_scrub.h"

#include <algorithm>
#include <deque>
#include <utility>

namespace corvanite {

namespace {

int scrub_trie_child(const std::vector<std::pair<unsigned char, int>>& next, unsigned char byte) {
  auto it = std::lower_bound(next.begin(), next.end(), byte,
                             [](const std::pair<unsigned char, int>& edge, unsigned char b) { return edge.first < b; });
  return it != next.end() && it->first == byte ? it->second : -1;
}

}  // namespace

SecretScrubber::SecretScrubber(const std::vector<std::string>& secrets) { build(secrets); }

SecretScrubber SecretScrubber::of_views(const std::vector<std::string_view>& secrets) {
  SecretScrubber scrubber;
  scrubber.build(secrets);
  return scrubber;
}

template <class Secrets>
void SecretScrubber::build(const Secrets& secrets) {
  // A trie of the secrets (Aho-Corasick): node 0 is the root, whose edges are a table.
  nodes_.emplace_back();
  std::fill(std::begin(root_), std::end(root_), 0);
  for (const std::string_view secret : secrets) {
    if (secret.empty()) continue;
    int state = 0;
    for (const char c : secret) {
      const auto byte = static_cast<unsigned char>(c);
      int next = state == 0 ? (root_[byte] ? root_[byte] : -1) : scrub_trie_child(nodes_[state].next, byte);
      if (next < 0) {
        next = static_cast<int>(nodes_.size());
        nodes_.emplace_back();
        if (state == 0) {
          root_[byte] = next;
        } else {
          auto& edges = nodes_[state].next;
          edges.insert(std::upper_bound(edges.begin(), edges.end(), std::make_pair(byte, -1)), {byte, next});
        }
      }
      state = next;
    }
    nodes_[state].longest = secret.size();
  }
  // Failure links, breadth first: a node's link is the longest proper suffix of its text
  // that is in the trie, and it inherits the longest secret ending there.
  std::deque<int> queue;
  for (int byte = 0; byte < 256; ++byte) {
    if (root_[byte]) queue.push_back(root_[byte]);
  }
  while (!queue.empty()) {
    const int state = queue.front();
    queue.pop_front();
    for (const auto& [byte, child] : nodes_[state].next) {
      const int fail = step(nodes_[state].fail, byte);
      nodes_[child].fail = fail;
      nodes_[child].longest = std::max(nodes_[child].longest, nodes_[fail].longest);
      queue.push_back(child);
    }
  }
}

int SecretScrubber::step(int state, unsigned char byte) const {
  while (state != 0) {
    const int next = scrub_trie_child(nodes_[state].next, byte);
    if (next >= 0) return next;
    state = nodes_[state].fail;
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
  int state = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (state == 0) {
      // Most bytes start nothing: skip them without leaving the root.
      while (i < text.size() && root_[static_cast<unsigned char>(text[i])] == 0) ++i;
      if (i == text.size()) break;
      state = root_[static_cast<unsigned char>(text[i])];
    } else {
      state = step(state, static_cast<unsigned char>(text[i]));
    }
    const std::size_t longest = nodes_[state].longest;
    // Every secret's length is a multiple of `unit`: one that ends at a multiple starts at one.
    if (longest == 0 || (unit > 1 && (i + 1) % unit != 0)) continue;
    std::size_t start = i + 1 - longest;
    while (runs.size() > own && runs.back().second > start) {
      start = std::min(start, runs.back().first);
      runs.pop_back();
    }
    runs.emplace_back(start, i + 1);
  }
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
