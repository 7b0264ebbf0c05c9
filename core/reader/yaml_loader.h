#pragma once
// The YAML front end of the record readers: the first document of a YAML text as a value
// tree (core/reader/value.h), built from libyaml's event parser.
//
// - Scalars keep their text as written, their style and their resolved tag; mapping keys
//   keep their text and position (an alias or collection used as a key is kept as a node).
// - Anchors and aliases stay references: an alias node points at the anchored node, which
//   is never copied. An alias to an anchor not defined before it stops the loading with
//   "unknown anchor".
// - Positions count lines and columns (characters) from 1.
// - A text with no document reads as one empty plain scalar at line 1, column 1.
// - A syntax error stops the loading: the nodes loaded so far stay, those left open are
//   marked `truncated`, and the error is kept for the reader to return.
// - Only what a reader can reach is kept: a container nested deeper than the readers'
//   depth budget (counted from the root or from the nearest anchored node) keeps its kind
//   and place but not its content, so a deep value costs a few bytes per level.
// - Containers nested more than kMaxYamlNesting deep stop the loading with "recursion
//   limit exceeded": libyaml's scanner does work in proportion to the nesting depth for
//   every token, so unbounded nesting makes a small file take minutes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/reader/record_reader.h"
#include "core/reader/value.h"

namespace corvanite::reader {

//! Nesting of mappings and sequences that a reader may enter (its depth budget).
inline constexpr std::size_t kYamlDepthBudget = 128;
//! Open mappings and sequences the loader accepts (well past the depth budget, so that
//! unknown keys may hold deep values; far below where the scanner's cost would show).
inline constexpr std::size_t kMaxYamlNesting = 1024;

class YamlDocument {
 public:
  YamlDocument();
  ~YamlDocument();  //!< takes the tree apart without recursion, whatever its depth
  YamlDocument(YamlDocument&&) noexcept;
  YamlDocument& operator=(YamlDocument&&) noexcept;

  //! The document's root node; nullptr when the loading stopped before it.
  const Value* root() const { return root_.get(); }
  //! The syntax error or "unknown anchor" that stopped the loading, if any.
  const std::optional<ReadFailure>& load_error() const { return load_error_; }
  //! Whether anything follows the first document (another document, or a syntax error).
  bool more_documents() const { return more_documents_; }
  //! Scalars, aliases, and starts and ends of sequences and mappings in the first document.
  std::uint64_t event_count() const { return event_count_; }

 private:
  friend YamlDocument load_yaml(std::string_view text);
  std::unique_ptr<Value> root_;
  //! Anchored nodes whose place in the tree lies beyond the readers' reach; aliases may
  //! still point at them.
  std::vector<std::unique_ptr<Value>> detached_;
  std::optional<ReadFailure> load_error_;
  bool more_documents_ = false;
  std::uint64_t event_count_ = 0;
};

YamlDocument load_yaml(std::string_view text);

}  // namespace corvanite::reader
