#pragma once
// Masking many secrets in one pass: every place where any of them occurs in a text is
// replaced by the mask, however many secrets there are and however large the text. The
// bytes of overlapping or adjoining-in-one-match occurrences are hidden together.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanite {

class SecretScrubber {
 public:
  SecretScrubber() = default;
  //! Empty secrets and repeats are left out.
  explicit SecretScrubber(const std::vector<std::string>& secrets);

  bool empty() const { return nodes_.size() <= 1; }
  //! `text` with each run of bytes covered by occurrences replaced by `mask` once; none
  //! when no secret occurs in it (the caller keeps its own bytes, uncopied).
  std::optional<std::string> scrub(std::string_view text, std::string_view mask) const;

 private:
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
