#pragma once
// `diff_responses`: two loaded sides and their prepared bodies compared under one set of
// options: status, headers, timing, body (structurally for two JSON bodies, by digest for
// two binary ones, line by line wherever there is text), suggestions and the time taken.
// Nothing here fails: bad ignore paths and body troubles become errors and notes.

#include <chrono>
#include <string>

#include "core/processing/diff/diff_types.h"
#include "core/processing/diff/prepare_body.h"

namespace corvanite {

struct DiffResult {
  ResponseDiffReport report;  //!< without `diff_id` and `revision`
  std::string left_text;      //!< the text view, as the report's offsets count it
  std::string right_text;
};

//! `line_budget` is the time the line diff may take (3 s; tests force a short one).
DiffResult diff_responses(const DiffSide& left, const DiffSide& right, const PreparedDiffBody& left_body,
                          const PreparedDiffBody& right_body, const DiffOptions& options,
                          std::chrono::steady_clock::duration line_budget = std::chrono::seconds(3));

}  // namespace corvanite
