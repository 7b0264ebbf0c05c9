#pragma once
// What the corrupt fault does to an answer's body, and the JSON text routines beside it:
// the structure offsets it may overwrite, and the layout of a JSON text for display.
// Mock servers and the capture proxy apply the same two body operations; each works on a
// value owned by one request and draws from the caller's generator.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/chaos/chaos_action.h"
#include "core/chaos/chaos_policy.h"
#include "core/chaos/chaos_random.h"

namespace corvanite {

//! The first bytes that remain of a cut body: a body of fewer than 2 bytes becomes
//! empty; otherwise 10–90 % of it (a percentage drawn whole), at least 1 byte kept and at
//! least 1 cut.
std::string truncate_body(std::string_view body, ChaosRandom& random);

struct CorruptedBody {
  std::string body;
  std::uint32_t count = 0;  //!< bytes damaged, at least 1
};

//! A damaged copy of the body. Empty: "#". A body that opens (after ASCII white space)
//! with `{` or `[` and holds structure characters: up to 32 of them (one per 50, at
//! least one) picked at random become `#`, so it keeps its length and its strings and no
//! longer parses. Any other body: up to 64 random bytes (one per 200, at least one) become
//! random visible ASCII characters.
CorruptedBody corrupt_body(std::string_view body, ChaosRandom& random);

//! A rolled body fault applied to an answer's body, as mock servers and the proxy apply
//! it: an empty body, or any answer to a HEAD request, stays as it is and the fault is
//! recorded as skipped ("the response has no body"); otherwise the body is cut or
//! garbled and the action says how.
ChaosAction apply_body_fault(CorruptMode mode, std::string& body, bool head_request, ChaosRandom& random);

//! The byte offsets, in order, of `{ } [ ] : ,` outside JSON string literals (a literal
//! starts at a quotation mark outside one and ends at the next one no backslash escapes).
//! Works on any bytes.
std::vector<std::size_t> json_structure_offsets(std::string_view body);

//! A JSON text laid out for display, one member or element per line, two blanks per
//! level, ": " after keys, empty containers kept as `{}` and `[]`, strings and numbers as
//! written. The response body preview's layout (reindent_json), without its size bound.
std::string pretty_json_text(std::string_view text);

}  // namespace corvanite
