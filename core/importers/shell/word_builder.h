#pragma once
// The scanning state the three shell splitters share: the current word's bytes, whether a
// word has begun, and the finished words and variables.

#include <algorithm>
#include <string>
#include <string_view>

#include "core/importers/shell/shell_split.h"
#include "core/util/utf8.h"

namespace corvanite::importers::shell_detail {

inline bool is_split_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
//! Variable names in all capitals are read as environment references.
inline bool has_lower_case(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

struct WordBuilder {
  ShellSplit split;
  std::string word;           //!< bytes; made text (invalid UTF-8 to U+FFFD) when finished
  bool in_word = false;       //!< set by any added byte and by every opening quote
  bool discard_next = false;  //!< POSIX: the next finished word is a redirection target

  void add(char c) {
    word += c;
    in_word = true;
  }
  void add(std::string_view bytes) {
    word += bytes;
    in_word = true;
  }
  void finish_word() {
    if (!in_word) return;
    if (discard_next) {
      discard_next = false;
    } else {
      split.words.push_back(utf8_lossy(word));
    }
    word.clear();
    in_word = false;
  }
  void add_variable_reference(std::string_view name) {
    word += "{{";
    word += name;
    word += "}}";
    in_word = true;
    if (std::find(split.variables.begin(), split.variables.end(), name) == split.variables.end()) {
      split.variables.emplace_back(name);
    }
  }
};

//! The length of the run of name characters at `at`.
inline std::size_t name_length(std::string_view text, std::size_t at) {
  std::size_t n = 0;
  while (at + n < text.size() && is_name_char(text[at + n])) ++n;
  return n;
}

}  // namespace corvanite::importers::shell_detail
