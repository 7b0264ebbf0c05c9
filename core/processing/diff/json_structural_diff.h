#pragma once
// The structural walk over two compact JSON values: every added, removed or modified
// member or element, with a path that can be pasted back as an ignore path and short
// previews of both values. Members are matched by name, elements by position.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/processing/diff/compact_json.h"
#include "core/processing/diff/diff_types.h"

namespace corvanite {

struct StructuralDiffCollector {
  std::vector<StructuralChange> changes;  //!< at most kMaxListedChanges
  DiffCounts counts;                      //!< `ignored` is the caller's
};

//! Walks the two values; `path` names the place at hand and is restored on return.
void diff_json_values(const CompactJson& left, std::uint32_t l, const CompactJson& right, std::uint32_t r,
                      std::string& path, StructuralDiffCollector& collector);

//! Compact JSON, or "[…] N items" / "{…} N keys" for larger or nested containers; at most
//! 120 characters, the last one "…" when cut.
std::string preview_json_value(const CompactJson& doc, std::uint32_t id);

//! Whether the name can follow a dot in a path: not empty, not `*`, no quotation mark,
//! dot, bracket or white space.
bool is_plain_member_name(std::string_view name);

//! The path segment of a member: `.name`, or `['name']` with `'` written `\'`.
void append_member_segment(std::string& path, std::string_view name);

}  // namespace corvanite
