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
  //! When not valid, "Line L, column C: why", counted in the compacted body; for a valid
  //! body whose layout was left out (past its budget), why (layout_left_out_text).
  std::optional<std::string> error;
};

CORV_DECLARE_RECORD(FormattedBody);

}  // namespace corvanite
