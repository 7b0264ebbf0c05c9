#pragma once
// Masking many secrets in one pass: every place where any of them occurs in a text is
// replaced by the mask, however many secrets there are and however large the text. The
// bytes of overlapping or adjoining-in-one-match occurrences are hidden together.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanite {

class SecretScrubber {
 public:
  //! Bytes [first, second) of a text.
  using Run = std::pair<std::size_t, std::size_t>;

  SecretScrubber() = default;
  //! Empty secrets and repeats are left out.
  explicit SecretScrubber(const std::vector<std::string>& secrets);
  //! Secrets of `kind_count` kinds (the kinds of a text: its bytes in UTF-8, in UTF-16 of
  //! each byte order), `kinds[i]` the kind of `secrets[i]`: one pass over a text finds, at
  //! each of its bytes, the longest secret of each kind that ends there (each_longest).
  SecretScrubber(const std::vector<std::string>& secrets, const std::vector<std::uint8_t>& kinds,
                 std::size_t kind_count);
  //! The same over texts that live elsewhere.
  static SecretScrubber of_views(const std::vector<std::string_view>& secrets);

  bool empty() const { return nodes_.size() <= 1; }
  //! `text` with each run of bytes covered by occurrences replaced by `mask` once; none
  //! when no secret occurs in it (the caller keeps its own bytes, uncopied).
  std::optional<std::string> scrub(std::string_view text, std::string_view mask) const;
  //! Appends the runs of `text` that occurrences (of the first kind's secrets) cover, in
  //! order: occurrences that overlap make one run, runs that only adjoin stay two. The runs of several scrubbers over one
  //! text, merged where they overlap, are those of one scrubber over all their secrets.
  //! With a `unit` (bytes of a code unit, when every secret's length is a multiple of it)
  //! only occurrences that start at a multiple of it count: those in the text's own code
  //! units.
  void cover(std::string_view text, std::vector<Run>& runs, std::size_t unit = 1) const;
  //! Calls `found(kind, start, end)` for each byte of `text` and each kind of which a secret
  //! ends there, with the longest such secret's place [start, end), in order of `end`.
  template <class Found>
  void each_longest(std::string_view text, Found&& found) const;
  std::size_t kind_count() const { return kind_count_; }
  //! `text` with each of `runs` (in order, none overlapping) replaced by `mask`.
  static std::string masked(std::string_view text, const std::vector<Run>& runs, std::string_view mask);
  //! The same for runs in any order that may overlap: those that overlap are masked
  //! together, those that only adjoin stay two.
  static std::string masked_overlapping(std::string_view text, std::vector<Run> runs, std::string_view mask);

 private:
  template <class Secrets>
  void build(const Secrets& secrets, const std::vector<std::uint8_t>& kinds);
  struct Node {
    std::uint32_t edges_begin = 0;  //!< its edges: edges_[edges_begin, + edge_count), by byte
    std::uint32_t edge_count = 0;
    int fail = 0;
  };
  //! The child of `state` by `byte`; -1 for none.
  int child(int state, unsigned char byte) const;
  int step(int state, unsigned char byte) const;
  //! Runs the automaton over `text`, calling `at(i, state)` with the state after each byte
  //! `i` it reads (bytes that start nothing at the root are skipped unread).
  template <class AtState>
  void walk(std::string_view text, AtState&& at) const;
  //! Of each kind, the longest secret that ends at a node (the node or a suffix of it), 0
  //! for none: `kind_count_` entries a node.
  std::size_t longest(int state, std::size_t kind) const {
    return longest_[static_cast<std::size_t>(state) * kind_count_ + kind];
  }
  bool ends_any(int state) const { return ends_any_[static_cast<std::size_t>(state)] != 0; }
  //! The first byte at or after `at` where a secret may start: its first two bytes begin
  //! one, or it is a secret of one byte (the last byte of the text: it begins one).
  std::size_t next_start(std::string_view text, std::size_t at) const {
    for (; at + 1 < text.size(); ++at) {
      const unsigned pair = static_cast<unsigned char>(text[at]) << 8 | static_cast<unsigned char>(text[at + 1]);
      if ((starting_pairs_[pair >> 6] >> (pair & 63)) & 1) return at;
    }
    if (at < text.size() && root_[static_cast<unsigned char>(text[at])] != 0) return at;
    return text.size();
  }

  std::vector<Node> nodes_;
  std::vector<std::pair<unsigned char, int>> edges_;  //!< every node's, a block each
  std::vector<std::uint32_t> longest_;
  std::vector<std::uint8_t> ends_any_;  //!< a node where a secret of any kind ends
  //! A bit for each pair of bytes a secret may start with (every pair after a secret of one
  //! byte): 65,536 bits.
  std::vector<std::uint64_t> starting_pairs_;
  std::size_t kind_count_ = 1;
  int root_[256] = {};
};

template <class AtState>
void SecretScrubber::walk(std::string_view text, AtState&& at) const {
  int state = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (state == 0) {
      // Most bytes start nothing: skip them without leaving the root.
      i = next_start(text, i);
      if (i == text.size()) break;
      state = root_[static_cast<unsigned char>(text[i])];
    } else {
      state = step(state, static_cast<unsigned char>(text[i]));
    }
    at(i, state);
  }
}

template <class Found>
void SecretScrubber::each_longest(std::string_view text, Found&& found) const {
  if (empty()) return;
  walk(text, [&](std::size_t i, int state) {
    if (!ends_any(state)) return;
    for (std::size_t kind = 0; kind < kind_count_; ++kind) {
      if (const std::size_t length = longest(state, kind); length != 0) found(kind, i + 1 - length, i + 1);
    }
  });
}

}  // namespace corvanite
