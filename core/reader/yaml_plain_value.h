#pragma once
// A YAML document as the plain value model that JSON gives: mappings become objects,
// sequences arrays, and scalars a text, number, boolean or null by the YAML 1.2 core
// schema (quoted and block scalars, and scalars tagged `!!str`, stay texts). Aliases are
// expanded into copies of their anchored node.
//
// Expanding aliases is where a small text becomes a huge tree (nested aliases double the
// size at every level), so the expanded tree is measured before anything is copied: more
// than kMaxYamlExpandedNodes nodes, or nesting deeper than kMaxValueDepth, fails without
// building it.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/reader/value.h"

namespace corvanite::reader {

//! Nodes (scalars, sequences and mappings) that one expanded document may hold.
inline constexpr std::uint64_t kMaxYamlExpandedNodes = 10'000'000;

//! The first and only document of `text`. Failures are SerializationError sentences that
//! end in " at line L column C" where a place is known: the parser's syntax error,
//! "recursion limit exceeded", a key that is not a text ("mapping key is not a text"),
//! "more than one document", or "more than 10000000 nodes once its aliases are expanded".
//! Repeated keys keep their first place and their last value, as JSON's command form does.
Result<Value> yaml_plain_value(std::string_view text);

//! Where yaml_plain_value stopped. Parse: the text is not one YAML document (a syntax
//! error, an alias of an unknown anchor, no document or more than one). Conversion: it is
//! one, but its tree has no plain form (a key that is not a text, nesting past
//! kMaxValueDepth, more than kMaxYamlExpandedNodes nodes once aliases are expanded).
enum class YamlPlainStage { Parse, Conversion };

struct YamlPlainFailure {
  YamlPlainStage stage;
  CoreError error;  //!< as yaml_plain_value gives it
};

//! yaml_plain_value, telling a text that is not YAML from a document without a plain form.
std::expected<Value, YamlPlainFailure> yaml_plain_value_with_stage(std::string_view text);

}  // namespace corvanite::reader
