#pragma once
// What the bindings say of the error every command can answer: its documentation and the
// texts of the kinds that carry one. The error's own table (core/error.h) gives the kinds
// and their order; the schema and the TypeScript type of the bindings read the texts here.

#include <string_view>

#include "core/error.h"

namespace corvanite::desktop {

inline constexpr std::string_view kCoreErrorDoc = "Unified typed domain error for `corvanite-core`.";

struct CoreErrorKindDoc {
  CoreErrorKind kind;
  std::string_view doc;
};

//! The kinds with a text; every other kind has none.
inline constexpr CoreErrorKindDoc kCoreErrorKindDocs[] = {
    {CoreErrorKind::ScriptError, "A pre-request script failed or skipped the request (QRX-302)."},
};

//! The kind's text, empty when it has none.
constexpr std::string_view core_error_kind_doc(CoreErrorKind kind) {
  for (const auto& entry : kCoreErrorKindDocs) {
    if (entry.kind == kind) return entry.doc;
  }
  return {};
}

}  // namespace corvanite::desktop
