#pragma once
// Ignore paths: the small path language of `ignore_paths` (`$.a[0].b`, `a`, `..id`,
// `['user id']`, `[*]`), and its application to a compact JSON value. Member names match
// in full Unicode lower case, so `Date` and `date` are one name here.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/processing/diff/compact_json.h"

namespace corvanite {

enum class PathSegmentKind : std::uint8_t { Key, Index, Wildcard, Descendant };

struct PathSegment {
  PathSegmentKind kind = PathSegmentKind::Key;
  std::string name;         //!< Key: the name in full lower case
  std::uint64_t index = 0;  //!< Index

  bool operator==(const PathSegment&) const = default;
};

struct IgnorePath {
  std::string text;  //!< the trimmed entry
  std::vector<PathSegment> segments;
};

//! One trimmed, non-empty entry; the error is the message alone ("missing `]`").
std::expected<IgnorePath, std::string> parse_ignore_path(std::string_view entry);

//! Removes what the segments name from the value at `id`; returns how many values went.
std::uint32_t apply_ignore_path(CompactJson& doc, std::uint32_t id, std::span<const PathSegment> segments);

struct NormalizedJson {
  CompactJson value;
  std::vector<std::uint32_t> removed;  //!< per path, in the order given
};

//! A copy with the paths applied in order, then the keys sorted when asked.
NormalizedJson normalize_json_body(const CompactJson& value, const std::vector<IgnorePath>& paths, bool sort_keys);

//! Full Unicode lower case (ICU, root locale); ASCII text takes a fast path.
std::string unicode_lower(std::string_view text);

}  // namespace corvanite
