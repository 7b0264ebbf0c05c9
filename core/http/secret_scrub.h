#pragma once
// Masking many secrets in one pass: every place where any of them occurs in a text is
// replaced by the mask, however many secrets there are and however large the text. The
// bytes of overlapping or adjoining-in-one-match occurrences are hidden together.

#include <cstddef>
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
  //! The same over texts that live elsewhere.
  static SecretScrubber of_views(const std::vector<std::string_view>& secrets);

  bool empty() const { return nodes_.size() <= 1; }
  //! `text` with each run of bytes covered by occurrences replaced by `mask` once; none
  //! when no secret occurs in it (the caller keeps its own bytes, uncopied).
  std::optional<std::string> scrub(std::string_view text, std::string_view mask) const;
  //! Appends the runs of `text` that occurrences cover, in order: occurrences that overlap
  //! make one run, runs that only adjoin stay two. The runs of several scrubbers over one
  //! text, merged where they overlap, are those of one scrubber over all their secrets.
  //! With a `unit` (bytes of a code unit, when every secret's length is a multiple of it)
  //! only occurrences that start at a multiple of it count: those in the text's own code
  //! units.
  void cover(std::string_view text, std::vector<Run>& runs, std::size_t unit = 1) const;
  //! `text` with each of `runs` (in order, none overlapping) replaced by `mask`.
  static std::string masked(std::string_view text, const std::vector<Run>& runs, std::string_view mask);
  //! The same for runs in any order that may overlap: those that overlap are masked
  //! together, those that only adjoin stay two.
  static std::string masked_overlapping(std::string_view text, std::vector<Run> runs, std::string_view mask);

 private:
  template <class Secrets>
  void build(const Secrets& secrets);
  struct Node {
    std::vector<std::pair<unsigned char, int>> next;  //!< sorted by byte; the root uses `root_`
    int fail = 0;
    std::size_t longest = 0;  //!< the longest secret that ends here (this node or a suffix), 0 for none
  };
  int step(int state, unsigned char byte) const;

  std::vector<Node> nodes_;
  int root_[256] = {};
};

}  // namespace corvanite
