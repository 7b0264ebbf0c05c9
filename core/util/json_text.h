#pragma once
// Small helpers around nlohmann-json: parsing with clean error texts, compact writing.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace corvanite {

//! Compact JSON; invalid UTF-8 in texts is replaced by U+FFFD instead of failing.
std::string dump_compact(const nlohmann::ordered_json& value);
std::string dump_compact(const nlohmann::json& value);

//! The same text as dump_compact, written with an explicit stack instead of one call per
//! nesting level: for values built from outside input, whose depth nothing bounds.
std::string dump_compact_any_depth(const nlohmann::ordered_json& value);

}  // namespace corvanite
