#pragma once
// What the format passes of the body toggles share: the set of unticked paths, the edits
// they produce, and the toggleable members (sites) they find.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace corvanite::body_toggles {

//! Hashes a path once whatever form it is looked up in (a text or a view of a buffer).
struct PathHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view path) const noexcept { return std::hash<std::string_view>{}(path); }
};

//! The unticked paths that take part: not empty, beginning with "/". Matched byte for byte.
using PathSet = std::unordered_set<std::string, PathHash, std::equal_to<>>;

//! The length of the longest path of the set: no longer path can match.
inline std::size_t longest_path(const PathSet& paths) {
  std::size_t longest = 0;
  for (const auto& path : paths) longest = std::max(longest, path.size());
  return longest;
}

//! One change to the text. Offsets are bytes of the UTF-8 text, on character boundaries;
//! `start == end` is an insertion.
struct TextEdit {
  std::string_view replacement;  //!< "", " {}" or " []" (static texts)
  std::size_t start = 0;
  std::size_t end = 0;
};

//! A member that can be unticked: its path and the bytes it covers (an object member from
//! its key, an array element or YAML entry from its first byte, an element from its "<").
struct ToggleSite {
  std::string path;
  std::size_t start = 0;
  std::size_t end = 0;  //!< exclusive

  bool operator==(const ToggleSite&) const = default;
};

//! A key as one token of a JSON Pointer: "~" written "~0", then "/" written "~1".
inline void append_pointer_token(std::string& out, std::string_view key) {
  for (char c : key) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
}

}  // namespace corvanite::body_toggles
