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

}  // namespace corvanite
