#pragma once
// The re-indented JSON body and whether it reads as JSON: the "Beautify" result.

#include <optional>
#include <string>

#include "core/reader/record_reader.h"

namespace corvanite {

//! A JSON body laid out again, templates and line comments kept.
struct FormattedBody {
  std::string text;  //!< the laid-out body; a blank input comes back unchanged
  //! True when the body, each `{{template}}` read as a value and comments removed, is one
  //! JSON value (also for a blank input).
  bool valid_json = true;
  //! "Line L, column C: why", counted in the compacted body; set only when not valid.
  std::optional<std::string> error;
};

CORV_DECLARE_RECORD(FormattedBody);

}  // namespace corvanite
