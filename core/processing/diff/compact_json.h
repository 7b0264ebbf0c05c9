#pragma once
// A compact, read-mostly JSON value model for the bodies of a comparison. A general DOM
// can take more than ten times a body's size; here strings live in one arena, every value
// is one 16-byte node, and the members and elements of containers are 12-byte entries.
// The arena and the nodes are shared and never change; the entries and container spans
// are the document's own, so a copy (for ignore paths and key sorting) copies only them.
// Members stay in document order; numbers keep their kind (unsigned, signed, float).

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace corvanite {

enum class JsonKind : std::uint8_t { Null, False, True, UInt, Int, Float, String, Array, Object };

struct JsonNode {
  JsonKind kind = JsonKind::Null;
  std::uint32_t a = 0;  //!< String: byte length; Array and Object: container index
  std::uint64_t b = 0;  //!< String: arena offset; numbers: their bits
};

//! A member (with its name) or an element (key_size 0, unused) of a container.
struct JsonEntry {
  std::uint32_t node = 0;
  std::uint32_t key_offset = 0;
  std::uint32_t key_size = 0;
};

//! Where a container's entries stand in the entry list, and how many remain.
struct JsonEntryRange {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

struct JsonFrozen {
  std::string arena;
  std::vector<JsonNode> nodes;
};

class CompactJson {
 public:
  //! One JSON value with white space around it, nested at most 128 levels deep; strings
  //! must be valid UTF-8. A repeated member name keeps its first place and its last
  //! value. The error text ends in " at line L column C".
  static std::expected<CompactJson, std::string> parse(std::string_view text);

  std::uint32_t root() const { return root_; }
  const JsonNode& node(std::uint32_t id) const { return frozen_->nodes[id]; }
  JsonKind kind(std::uint32_t id) const { return node(id).kind; }
  std::string_view string(std::uint32_t id) const;
  std::uint64_t uint_value(std::uint32_t id) const { return node(id).b; }
  std::int64_t int_value(std::uint32_t id) const { return static_cast<std::int64_t>(node(id).b); }
  double float_value(std::uint32_t id) const;
  bool is_container(std::uint32_t id) const {
    return kind(id) == JsonKind::Array || kind(id) == JsonKind::Object;
  }
  //! The container's entries as they stand now (after removals and sorting).
  std::span<JsonEntry> entries(std::uint32_t id) {
    const JsonEntryRange& s = spans_[node(id).a];
    return {entries_.data() + s.first, s.count};
  }
  std::span<const JsonEntry> entries(std::uint32_t id) const {
    const JsonEntryRange& s = spans_[node(id).a];
    return {entries_.data() + s.first, s.count};
  }
  std::string_view key(const JsonEntry& e) const { return {frozen_->arena.data() + e.key_offset, e.key_size}; }
  //! Keeps the first `count` entries of a container (the caller moved the kept ones there).
  void shrink(std::uint32_t id, std::uint32_t count) { spans_[node(id).a].count = count; }

  //! JSON equality: same kind and value; objects with the same names and equal values in
  //! any order; an unsigned and a signed integer of the same value are equal, an integer
  //! and a float never.
  bool equal(std::uint32_t left, const CompactJson& other, std::uint32_t right) const;

  //! Compact JSON text (no white space between tokens).
  void write_compact(std::uint32_t id, std::string& out) const;
  //! Two spaces per level, one member or element per line, `[]`/`{}` when empty. Stops
  //! early once `out` holds more than `limit` bytes (the text is cut later anyway).
  void write_pretty(std::uint32_t id, std::string& out, std::uint32_t depth = 0,
                    std::size_t limit = std::string::npos) const;
  //! Members of every object ordered by the UTF-8 bytes of their names (stable).
  void sort_keys();

 private:
  std::shared_ptr<const JsonFrozen> frozen_;
  std::vector<JsonEntry> entries_;
  std::vector<JsonEntryRange> spans_;
  std::uint32_t root_ = 0;

  friend class CompactJsonParser;
};

//! A string as JSON text: quotation marks, `\"`, `\\` and control characters escaped.
void append_json_string(std::string& out, std::string_view text);
//! The number as JSON text: integers in decimal, floats as nlohmann writes them.
void append_json_number(std::string& out, const CompactJson& doc, std::uint32_t id);

//! `pretty_json_text`: the pretty form with one line feed at the end. With a limit, the
//! text ends soon after `limit` bytes: enough for a cut at that limit.
std::string pretty_json_text(const CompactJson& doc, std::size_t limit = std::string::npos);

}  // namespace corvanite
