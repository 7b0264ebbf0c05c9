#pragma once
// Small helpers around nlohmann-json: parsing with clean error texts, compact writing.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace corvanite {

//! Parses one JSON value (white space around it allowed, nothing else). The error is
//! SerializationError with the parser's text, which names the line and column.
//! Repeated object members: the last one wins.
Result<nlohmann::json> parse_json_text(std::string_view text);

//! The library's exception text without its "[json.exception.…] " tag.
std::string json_error_text(const std::exception& error);

//! Compact JSON; invalid UTF-8 in texts is replaced by U+FFFD instead of failing.
std::string dump_compact(const nlohmann::ordered_json& value);
std::string dump_compact(const nlohmann::json& value);

//! "integer `5`", "string \"a\"", "map", "sequence", "null", "boolean `true`", "floating point `1.5`".
std::string json_kind_text(const nlohmann::json& value);

}  // namespace corvanite
